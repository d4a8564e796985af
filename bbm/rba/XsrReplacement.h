// Where a socket's control blocks go in the reserved block area (RBA) and
// which RBA block replaces each bad block of the image area.
//
// Control blocks are taken upward from the RBA start (the unlocked side: two
// for the three-block layout, four for the six-block one) and downward from
// the top of the device (one or two), each the next block that is not listed
// bad. The frontiers then go on from there: a bad block of the locked area
// (below the unlocked area start, down to `replacedFrom`) takes the next good
// block downward, one of the unlocked area the next good block upward; a bad
// block inside the RBA keeps its own number; one below `replacedFrom` (a boot
// area that the image skips instead) is left as it is. When the last block
// taken upward reaches the last taken downward, the RBA is exhausted.
#pragma once

#include <cstdint>
#include <vector>

#include "BadBlockMgr.h"

namespace xsr {

struct ReplacementArea {
    std::uint32_t devBlocks;
    std::uint32_t rbaStart;
    std::uint32_t unlockedStart;
    std::uint32_t replacedFrom;  ///< lowest bad block that is replaced (0, or past a boot area)
    std::uint32_t upBlocks;      ///< control blocks taken upward from rbaStart (2 or 4)
    std::uint32_t downBlocks;    ///< control blocks taken downward from the top (1 or 2)
};

/// Fills up[0..upBlocks-1] and down[0..downBlocks-1] with the control blocks
/// and every entry's rep_blk (for the replaced and the RBA ones). The list
/// holds `count` entries. False when the RBA is exhausted (or a frontier would
/// leave the device); the blocks are then not to be used.
bool PlaceReplacements(const ReplacementArea& area, BadBlockMgr::BadBlkTable* list, std::uint32_t count,
                       std::uint32_t* up, std::uint32_t* down);

}  // namespace xsr
