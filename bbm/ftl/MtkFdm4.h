// The FDM 4 file-system area of the MediaTek targets: R regions of 256
// physical blocks each. Of a region's blocks 244 count as usable, so its
// capacity is 244 less its bad blocks. Its first good block is the pattern
// block (its page 0 records the bad blocks of the region); the file-system
// blocks that the image's logical number table assigns to the region take the
// following good blocks in table order.
//
// Placement of entry l with logical number V: the region r is the number of
// regions whose cumulative capacity C_j (the capacities of regions 0..j added)
// is at most V; within its region an entry takes the (c + 1)-th good block after
// the region's first good one, c counting the region's entries before it.
//
// Contract:
//  - The table is strictly ascending (CheckFdm4Table; the schemes refuse an
//    image whose table is not), so the regions of its entries never go down and
//    no region receives more entries than its capacity as long as the last value
//    is below the last cumulative capacity.
//  - PlaceFdm4 never places a block outside its region: an entry whose value
//    has no region on this socket, or that finds no good block left in its
//    region, ends the placement with `fits` false (the socket fails).
//  - Every region gets its pattern block (its first good block) whether an
//    entry names it or not; a region without a good block fails the socket.
#pragma once

#include <cstddef>
#include <vector>

#include "MtkCommon.h"

namespace mtk {

inline constexpr u32 kFdm4RegionBlocks = 256;
inline constexpr u32 kFdm4UsableBlocks = 244;

struct Fdm4Placement {
    std::vector<u32> data;     ///< per entry: its physical block (kNoBlock after a misfit)
    std::vector<u32> pattern;  ///< per region: its pattern block
    std::vector<u32> bad;      ///< per region: listed bad blocks
    bool fits = true;
    u32 misfit = 0;            ///< the first entry without a place when !fits
};

/// Places the table of logical numbers in the R regions from physStart.
Fdm4Placement PlaceFdm4(const GoodBlocks& good, u32 physStart, u32 regions, const std::vector<u32>& table);

/// Whether the table is strictly ascending; `at` receives the first index
/// that breaks the order.
bool CheckFdm4Table(const std::vector<u32>& table, u32* at);

/// The FDM 4 file-system area a socket's bad blocks must leave room in:
/// `regions` regions from `start` holding `logical` blocks.
struct Fdm4FsArea {
    u32 start;
    u32 regions;
    u32 logical;
};

/// Whether socket s has more bad blocks than the scheme allows: more than its
/// limit (m_blk_bad_max), or, with `fs` given, more inside that area than its
/// regions can spare. True with the event-log line written into `text`.
bool TooManyBadBlocks(const BadBlockMgr& mgr, unsigned s, const Fdm4FsArea* fs, char* text, std::size_t size);

}  // namespace mtk
