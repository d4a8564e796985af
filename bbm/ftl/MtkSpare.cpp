// The MediaTek spare-area layouts (see MtkSpare.h).
#include "MtkSpare.h"

#include "BBMgrHelpers.h"
#include "MtkHamming.h"

namespace mtk {

namespace {
constexpr u32 kLargeMain = 2048;
constexpr u32 kSector = 512;

void StoreSum(u8* spare, u32 spareBytes) {
    u32 sum = 0;
    for (u32 i = 0; i + 1 < spareBytes - 2; i += 2) sum += spare[i] | (u32{spare[i + 1]} << 8);
    StoreLE16(spare + spareBytes - 2, static_cast<std::uint16_t>(sum));
}
}  // namespace

bool IsLargePage(u32 mainBytes) { return mainBytes == kLargeMain; }

bool LayoutFits(u32 mainBytes, u32 spareBytes) {
    return mainBytes >= kSector && spareBytes >= (IsLargePage(mainBytes) ? 64u : 16u);
}

void SetSpareAreaValues(const u8* main, u8* spare, u32 mainBytes, u32 spareBytes, bool fs, u32 value,
                        const SpareForm& form) {
    if (IsLargePage(mainBytes)) {
        if (fs) {
            for (u32 i = 0; i < form.fsSectors && i < 4; ++i) GetECCVal(main + kSector * i, spare + 8 + 16 * i);
            if (form.writeValue) StoreLE32(spare + 4, value);
        } else {
            for (u32 i = 0; i < 4; ++i) GetECCVal(main + kSector * i, spare + 44 + 4 * i);
            StoreSum(spare, spareBytes);
        }
        return;
    }
    if (fs) {
        GetECCVal(main, spare);
        if (form.writeValue) StoreLE32(spare + 12, value);
    } else {
        GetECCVal(main, spare + 8);
        StoreSum(spare, spareBytes);
    }
}

void SetSpareAreaValues_Ver2(const u8* main, u8* spare, u32 mainBytes, bool fs, const SpareForm& form) {
    const u32 sectors = !IsLargePage(mainBytes) ? 1 : fs ? (form.fsSectors < 4 ? form.fsSectors : 4) : 4;
    for (u32 i = 0; i < sectors; ++i) {
        const u8* sector = main + kSector * i;
        u8* at = spare + 16 * i;
        make_ecc_256_ECC2(at + 8, sector);
        make_ecc_256_ECC2(at + 11, sector + 256);
        if (fs) make_ecc_8_ECC2(at + 14, at);
    }
}

}  // namespace mtk
