#include "Imx28BootPages.h"

#include <algorithm>
#include <cstring>

#include "BitErrorCorrector.h"

namespace imx28 {

u32 LoadLe32(const u8* p) { return u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16 | u32{p[3]} << 24; }

void StoreLe32(u8* p, u32 v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}

bool HasDbbtSignature(const u8* page) { return std::memcmp(page + kDbbtSigAt, "DBBT", 4) == 0; }

void FinishDbbtHeader(u8* page, u32 n, u32 chunks) {
    StoreLe32(page + kDbbtCountAt, n);
    StoreLe32(page + kDbbtPagesAt, 4 * n / 2048 + 1);
    StoreLe32(page + kDbbtChecksumAt, Checksum(page + kDbbtSigAt, kDbbtChecksummed));
    EncodeChunks(page, chunks);
}

void BuildDbbtList(u8* page, u32 bytes, u32 markAt, u32 markBytes, const u32* bad, u32 n, u32 chunks) {
    std::memset(page, 0x00, bytes);
    std::memset(page + 1, 0xFF, kMetaBytes - 1);
    for (u32 k = 0; k < markBytes && markAt + k < bytes; ++k) page[markAt + k] = 0xFF;
    StoreLe32(page + kListCountAt, n);
    for (u32 k = 0; k < n && k < kListRoom; ++k) StoreLe32(page + kListEntriesAt + 4 * k, bad[k]);
    EncodeChunks(page, chunks);
}

FcbVerdict CheckFcb(const u8* page) {
    FcbVerdict v;
    v.checksum = Checksum(page + kFcbChecksumAt + 4, kFcbChecksummed);
    v.checksumMatches = v.checksum == LoadLe32(page + kFcbChecksumAt);
    if (!v.checksumMatches) return v;
    for (u32 i = 0; i < kFcbCodedBytes; ++i) {
        const u8 want = FcbByteCode(page[kFcbCodedAt + i]);
        if (want != page[kFcbCodeAt + i]) {
            v.codeMismatch = static_cast<int>(i);
            v.stored = page[kFcbCodeAt + i];
            v.computed = want;
            break;
        }
    }
    return v;
}

bool BuildChipIdPage(u8* page, const u8* signature, u32 chunks) {
    if (signature != nullptr && !(signature[0] == 0xFF && signature[1] == 0xFF))
        std::memcpy(page, signature, kChipIdBytes);
    if (std::all_of(page, page + kChipIdBytes, [](u8 b) { return b == 0xFF; })) return false;
    std::memmove(page + kChipIdAt, page, kChipIdBytes);
    std::memset(page, 0xFF, kChipIdAt);
    EncodeChunks(page, chunks);
    return true;
}

int CorrectBootPage(u8* page, u32 chunks) {
    static const ecc::BitErrorCorrector first(kMetaBytes + kChunkBytes, kParityBytes, 2,
                                              [](const u8* m, u8* c) { Bch8Parity(m, kMetaBytes + kChunkBytes, c); });
    static const ecc::BitErrorCorrector other(kChunkBytes, kParityBytes, 2,
                                              [](const u8* m, u8* c) { Bch8Parity(m, kChunkBytes, c); });
    int corrected = 0;
    for (u32 j = 0; j < chunks; ++j) {
        const int bits = j == 0 ? first.Correct(page, page + ParityAt(0))
                                : other.Correct(page + ChunkAt(j), page + ParityAt(j));
        if (bits < 0) return -1;
        corrected += bits;
    }
    return corrected;
}

}  // namespace imx28
