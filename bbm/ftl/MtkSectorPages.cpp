// The 528-byte sector pages of the MediaTek V310 targets (see MtkSectorPages.h).
#include "MtkSectorPages.h"

#include "BchMtkSector.h"

namespace mtk {

bool SectorsFit(u32 mainBytes, u32 spareBytes) {
    const u32 n = SectorCount(mainBytes + spareBytes);
    return n > 0 && u64{n} * kSectorMain <= mainBytes && u64{n} * kSectorSpare <= spareBytes;
}

void ConvertFormat(u8* device, const u8* image, u32 mainBytes, u32 spareBytes) {
    const u32 full = mainBytes + spareBytes, n = SectorCount(full);
    std::memset(device, 0xFF, full);
    for (u32 i = 0; i < n; ++i) {
        std::memcpy(device + kSectorBytes * i, image + kSectorMain * i, kSectorMain);
        std::memcpy(device + kSectorBytes * i + kSectorMain, image + mainBytes + kSectorSpare * i, kSectorSpare);
    }
}

void SealSectors(u8* device, u32 fullBytes, bool wide) {
    if (wide) SwapBuff(device, fullBytes);
    for (u32 i = 0; i < SectorCount(fullBytes); ++i) make_ecc_512_4bit_v31(device + kSectorBytes * i);
    if (wide) SwapBuff(device, fullBytes);
}

void PutRemarkPage(u8* device, u32 fullBytes, const char* text, u32 textLen, u16 bi, bool wide) {
    std::memset(device, 0xFF, fullBytes);
    if (textLen > kSectorMain - 1) textLen = kSectorMain - 1;
    if (fullBytes < kSectorMain + 2) return;
    std::memcpy(device, text, textLen);
    if (wide) {
        SwapBuff(device, kSectorMain);  // the text as the target's little-endian words hold it
        device[512] = static_cast<u8>(bi >> 8);
        device[513] = static_cast<u8>(bi);
    } else {
        StoreLE16(device + 512, bi);
    }
}

}  // namespace mtk
