// The FOTA pages of the MediaTek WCT layouts, which the FOTA updater reads
// from the block of partition 1 (feature set 3: its last page) or 2: the list
// page and the space page, and the 128-byte ex-header record that feature set
// 1 keeps in two blocks of its own and folds into the boot header. Each works
// on a page's main area as a byte stream of little-endian values.
//
// The partition view names, per partition index k (0 to 15): start, size,
// attribute and the fixed reservation (Max Blks), the code partition count NC,
// the feature set F (3, 2, 1), and block(x), the socket's block of logical
// block x as the page records it (a physical block, or a block-list index
// under FMD 5). Attribute bits: 0 MFlash (tag ENFB), 1 tag RESB, 2 first
// file-system partition, 3 the list page also carries the block at bytes
// 8..11, 4 U-image, 5 block table from page 1, 6 block table with rotated
// blocks, 7 B-image.
//
// The two generations differ in the image partitions they leave out:
//  - first generation: a U-image as the last code partition is left out of
//    the counts of feature set 1 and gets the U-image record of the space page;
//  - V306: a B-image as the last code partition is left out of feature set
//    1's counts and gets the B-image record; a U-image before it (index u) is
//    left out of the counts too, keeps its list record as the image's and gets
//    a zero space record and the U-image record. Its space page puts the two
//    image records at 128 and 144, the records 10 to 13 at 160 and the sum at
//    284.
#pragma once

#include <functional>

#include "MtkCommon.h"

namespace mtk {

inline constexpr u32 kWctPartitions = 16;
inline constexpr u32 kAttrMFlash = 0x01, kAttrResb = 0x02, kAttrFs = 0x04, kAttrListBlock = 0x08,
                     kAttrUImage = 0x10, kAttrTableFromPage1 = 0x20, kAttrRotated = 0x40, kAttrBImage = 0x80;

struct WctPartitionView {
    const u32* start = nullptr;
    const u32* size = nullptr;
    const u32* attr = nullptr;
    const u32* maxblk = nullptr;
    u32 nc = 0;
    u32 feature = 3;
    bool v306 = false;
    int uImage = -1;  ///< V306: the U-image before a B-image
    std::function<u32(u32)> block;

    u32 lastAttr() const { return nc > 0 && nc <= kWctPartitions ? attr[nc - 1] : 0; }
    bool used(u32 k) const { return k < nc && k < kWctPartitions && start[k] != kNoBlock && size[k] != 0; }
};

/// The list page's fields (records of 16 bytes from byte 0, the count at 160).
void PutWctListPage(u8* main, const WctPartitionView& v);
/// The space page's fields and sum (feature sets 2 and 1).
void PutWctSpacePage(u8* main, const WctPartitionView& v);

inline constexpr u32 kExHeaderBytes = 128;
/// Completes a 128-byte ex-header record: the blocks of partition 1's first
/// ten blocks at 32 + 8i, its last block at 108. `fromZero`: the record lists
/// from block 0 (the targets whose ex-header lives in block 0).
void FillExHeader(u8* record, const WctPartitionView& v, bool fromZero);
/// The exclusive-or of the record's 32 little-endian words.
u32 ExHeaderXor(const u8* record);

}  // namespace mtk
