#include "rba/XsrPages.h"

#include <cstring>

#include "BBMgrHelpers.h"
#include "Hamming512.h"
#include "XsrHamming.h"

namespace xsr {

namespace {
constexpr u32 kPartitionVersion = 0x00011000u;

/// Signature (8 bytes), version, count and the entries of a partition page.
void PutPartitions(u8* page, const char* signature, const PartEntry* entries, u32 n) {
    if (n > kMaxPartitions) n = kMaxPartitions;
    std::memcpy(page, signature, 8);
    StoreLE32(page + 8, kPartitionVersion);
    StoreLE32(page + 12, n);
    for (u32 i = 0; i < n; ++i) {
        u8* e = page + 16 + 16 * i;
        StoreLE32(e, entries[i].id);
        StoreLE32(e + 4, entries[i].attribute);
        StoreLE32(e + 8, entries[i].start);
        StoreLE32(e + 12, entries[i].length);
    }
}
}  // namespace

void BuildPcbHeader(u8* page, const char* signature, u32 block) {
    std::memcpy(page, signature, 8);
    StoreLE16(page + 8, 1);
    StoreLE16(page + 10, static_cast<u16>(block));
    std::memset(page + 12, 0x00, 8);
}

u32 AreaEntries(const BadBlockMgr::BadBlkTable* list, u32 count, MapArea area) {
    u32 n = 0;
    for (u32 i = 0; i < count; ++i)
        if (list[i].bad_blk >= area.lo && list[i].bad_blk < area.hi) ++n;
    return n;
}

void BuildBlockMap(u8* page, u32 parts, u8 tag, const BadBlockMgr::BadBlkTable* list, u32 count, MapArea area,
                   u32 rbaStart) {
    for (u32 p = 0; p < parts; ++p) {
        u8* head = page + kSector * p;
        head[0] = 0xFE;
        head[1] = 0xFC;
        head[2] = tag;
        head[3] = 0x00;
    }
    u32 j = 0;
    for (u32 i = 0; i < count && j < parts * kMapEntriesPerPart; ++i) {
        const BadBlockMgr::BadBlkTable& e = list[i];
        if (e.bad_blk < area.lo || e.bad_blk >= area.hi) continue;
        u8* at = page + kSector * (j / kMapEntriesPerPart) + 4 + 4 * (j % kMapEntriesPerPart);
        StoreLE16(at, static_cast<u16>(e.bad_blk));
        StoreLE16(at + 2, static_cast<u16>(e.rep_blk - rbaStart));
        ++j;
    }
}

void BuildXsrPartitionPage(u8* page, const PartEntry* entries, u32 n) {
    std::memset(page, 0xFF, kSector);
    PutPartitions(page, "XSRPARTI", entries, n);
}

void BuildPartiPage(u8* page, u32 mainBytes, const PartEntry* entries, u32 n) {
    std::memset(page, 0x00, mainBytes);
    PutPartitions(page, "PARTI\0\0\0", entries, n);
}

void BuildEpiaPage(u8* page, u32 id, u32 size, const u8* info) {
    StoreLE32(page, id);
    StoreLE32(page + 4, size);
    std::memcpy(page + 8, info, 2 * kEpiaTextBytes);
}

void SmallPageSpare(const u8* page, u8* spare, u8 kind, u32 address) {
    if (kind == 1) return;
    u8 code[3];
    EccGen3(page, false);
    std::memcpy(code, ecc_gen, 3);
    std::memset(spare, 0xFF, 16);
    if (kind == 0 || kind == 2 || kind == 3) {
        StoreLE24(spare, address);
        spare[3] = 0xFE;
        std::memcpy(spare + 6, code, 3);
        spare[9] = spare[10] = 0x00;
    } else {
        spare[0] = 0xFE;
        std::memcpy(spare + 3, code, 3);
        spare[6] = spare[7] = 0x00;
    }
}

void SmallPageSpare16(u8* spare) {
    std::memset(spare, 0xFF, 32);
    spare[5] = 0xFE;
    spare[21] = 0xFE;
}

void LargePageSpare(const u8* page, u8* spare, LargeCode code, bool wordWide) {
    static constexpr u8 kHead[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF};
    std::memcpy(spare, kHead, sizeof kHead);
    if (code == LargeCode::Pia) PiaEcc(page, spare + 8);
    if (code == LargeCode::Adi) AdiEcc(page, spare + 8, wordWide);
}

}  // namespace xsr
