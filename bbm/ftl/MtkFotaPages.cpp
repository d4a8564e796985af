// The FOTA pages of the MediaTek WCT layouts (see MtkFotaPages.h).
#include "MtkFotaPages.h"

#include "MtkTablePages.h"

namespace mtk {

namespace {

struct Counts {
    u32 first;   ///< partition of record 0
    u32 limit;   ///< records of partitions from here on are empty
    u32 count;   ///< V
};

/// The records' partitions and the count of the list page (`space` false) or
/// the space page.
Counts CountsOf(const WctPartitionView& v, bool space) {
    const u32 nc = v.nc;
    Counts c{v.feature == 3 ? 1u : v.feature == 2 ? 2u : (space ? 3u : 2u), nc, 0};
    const u32 lead = v.feature == 3 ? 1u : v.feature == 2 ? 2u : (space ? 3u : 2u);
    c.count = nc - lead;
    if (v.feature == 1) {
        const bool excluded = v.v306 ? (v.lastAttr() & kAttrBImage) != 0 : (v.lastAttr() & kAttrUImage) != 0;
        if (excluded) {
            c.limit = nc - 1;
            c.count -= 1;
        }
        if (v.v306 && v.uImage > 0 && static_cast<u32>(v.uImage) < c.limit) c.count -= 1;
    }
    return c;
}

u32 Block(const WctPartitionView& v, u64 log) { return log < kNoBlock && v.block ? v.block(static_cast<u32>(log)) : kNoBlock; }

}  // namespace

void PutWctListPage(u8* main, const WctPartitionView& v) {
    const Counts c = CountsOf(v, false);
    for (u32 r = 0; r < 10; ++r) {
        const u32 k = c.first + r;
        u8* rec = main + 16 * r;
        if (v.v306 && v.uImage >= 0 && k == static_cast<u32>(v.uImage)) continue;  // the image's record
        const bool inUse = k < c.limit && v.used(k);
        const u32 blk = inUse ? Block(v, v.start[k]) : 0;
        StoreLE32(rec + 8, v.feature == 1 && k == 2 ? 0 : blk);
        const u32 a = k < kWctPartitions ? v.attr[k] : 0;
        PutTag(rec + 12, (a & kAttrMFlash) != 0, (a & kAttrResb) != 0);
        if (inUse && (a & kAttrListBlock) != 0) StoreLE32(main + 8, blk);
    }
    StoreLE32(main + 160, c.count);
}

void PutWctSpacePage(u8* main, const WctPartitionView& v) {
    const Counts c = CountsOf(v, true);
    StoreLE32(main + 4, c.count);
    for (u32 r = 0; r < 14; ++r) {
        const u32 k = c.first + r;
        u8* at = main + (r < 10 ? 8 + 12 * r : (v.v306 ? 160 : 144) + 12 * (r - 10));
        const bool uRecord = v.v306 && v.uImage >= 0 && k == static_cast<u32>(v.uImage);
        if (k < c.limit && v.used(k) && !uRecord) {
            const u32 first = Block(v, v.start[k]);
            const u32 last = Block(v, u64{v.start[k]} + v.size[k] - 1);
            PutSpaceRecord(at, {first, last, v.maxblk[k] != 0 ? first + v.maxblk[k] - 1 : last});
        } else {
            std::memset(at, 0, 12);
        }
    }
    auto imageRecord = [&](u8* at, bool present, u32 k) {
        std::memset(at, 0xFF, 16);
        if (!present || !v.used(k)) return;
        StoreLE32(at, Block(v, v.start[k]));
        StoreLE32(at + 4, Block(v, u64{v.start[k]} + v.size[k] - 1));
    };
    const u32 l = v.nc - 1;
    if (v.v306) {
        const bool u = v.feature == 1 && v.uImage > 0 && static_cast<u32>(v.uImage) < c.limit;
        imageRecord(main + 128, u, u ? static_cast<u32>(v.uImage) : 0);
        imageRecord(main + 144, v.nc > 0 && (v.lastAttr() & kAttrBImage) != 0, l);
        std::memset(main + 208, 0, 76);
        StoreLE32(main + 284, SumLE32(main, 67));
    } else {
        imageRecord(main + 128, v.nc > 0 && (v.lastAttr() & kAttrUImage) != 0, l);
        std::memset(main + 192, 0, 76);
        StoreLE32(main + 268, SumLE32(main, 67));
    }
}

void FillExHeader(u8* record, const WctPartitionView& v, bool fromZero) {
    if (v.nc < 2 || !v.used(1)) return;
    const u64 first = fromZero ? 0 : v.start[1];
    const u64 last = u64{v.start[1]} + v.size[1] - 1;
    for (u32 i = 0; i < 10; ++i)
        if (first + i <= last) StoreLE32(record + 32 + 8 * i, Block(v, first + i));
    StoreLE32(record + 108, Block(v, last));
}

u32 ExHeaderXor(const u8* record) {
    u32 x = 0;
    for (u32 w = 0; w < kExHeaderBytes / 4; ++w) x ^= LoadLE32(record + 4 * w);
    return x;
}

}  // namespace mtk
