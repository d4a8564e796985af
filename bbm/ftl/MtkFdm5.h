// The FDM 5 file-system regions of the MediaTek targets. The image describes
// each region itself: page 0 of its first block starts with a 48-byte header
// of twelve little-endian 32-bit words, followed by the region table.
//
//   word 0  W                  leading blocks (never programmed)
//   word 1  GroupNum           reserve groups (1 to 8: the table ends with one
//                              16-bit next row per group in 16 bytes)
//   word 2  PhysicalBlkNum     entries of the region table
//   word 3  DataBlknum         data blocks of the region
//   word 5  RvdBlkStartAddr    first reserve entry
//   word 6  RvdBlkStartLogAddr (shown only)
//   word 7  mapping_table_size bytes of the region's mapping table
//
// Table entry = physical block << 8 | group. Entries 0 .. DataBlknum - 1 are
// the data blocks in order (the group of a data block names the reserve group
// that replaces it); the reserve entries from RvdBlkStartAddr on interleave
// the groups, row = index / GroupNum. In logical blocks a region starting at P
// has its W leading blocks, then `mapBlocks` map blocks holding the mapping
// table (one 16-bit row per data block from table byte 0, the next rows in
// its last 16 bytes), then the data blocks; the next region starts after them.
//
// Contract:
//  - CheckFdm5Region answers a text naming what is wrong with a header and
//    table against the device, or null: every value is then within bounds (no
//    group beyond GroupNum, no block past the device or named twice, reserve entries behind
//    the data entries, a mapping table that holds its rows and next rows in
//    the region's map blocks).
//  - PlaceFdm5Region replaces each bad data block by the next good reserve
//    entry of its group; every bad reserve entry passed over leaves a record
//    (as the target's remap list holds it). The map blocks take the highest
//    good group-0 entries above the group's reserve cursor. `fits` false: a
//    group or the map blocks ran out of entries (the socket fails).
#pragma once

#include <functional>
#include <vector>

#include "MtkCommon.h"

namespace mtk {

inline constexpr u32 kFdm5HeaderBytes = 48;
inline constexpr u32 kFdm5MaxGroups = 8;
inline constexpr u32 kFdm5NextRowBytes = 16;

struct Fdm5Header {
    u32 W = 0, GroupNum = 0, PhysicalBlkNum = 0, DataBlknum = 0, RvdBlkStartAddr = 0, RvdBlkStartLogAddr = 0;
    u32 mapping_table_size = 0;
};

/// The header from its 48 bytes (little-endian words).
Fdm5Header ParseFdm5Header(const u8* bytes);

/// Null when the region can be laid out, else what is wrong. `mapBlockBytes`
/// are the main bytes of the region's map blocks together.
const char* CheckFdm5Region(const Fdm5Header& h, const std::vector<u32>& table, u32 devBlocks, u32 mapBlockBytes);

struct Fdm5Remap {
    u32 u;      ///< data block index
    u32 group;
    u32 row;    ///< reserve row of the entry taken or passed over
};

struct Fdm5Placement {
    std::vector<u32> data;       ///< per data block: its physical block
    std::vector<u32> map;        ///< per map block: its physical block
    std::vector<Fdm5Remap> remaps;
    bool fits = true;
    bool mapFits = true;         ///< false: the map blocks found no entry
};

struct Fdm5Rules {
    u32 mapBlocks = 1;
    /// Every bad reserve entry taken on the way leaves a record too (else only
    /// the good entry that replaces the data block does).
    bool recordPassedOver = true;
    /// The map blocks may take the group-0 entry at the reserve cursor itself.
    bool mapAtCursor = false;
};

/// `bad` tells the blocks no entry may take (the socket's bad blocks and
/// whatever else the scheme keeps for itself).
Fdm5Placement PlaceFdm5Region(const std::function<bool(u32)>& bad, const Fdm5Header& h, const std::vector<u32>& table,
                              const Fdm5Rules& rules);

/// Writes the rows of `remaps` into the part of a mapping table of `tableBytes`
/// bytes that starts at table byte `from` and holds `len` bytes at `out`: row at
/// table byte 2u, row + 1 at tableBytes - 16 + 2g (the group's next row), each
/// as 16 bits little-endian where it lies inside [from, from + len).
void PutFdm5Rows(u8* out, u32 from, u32 len, u32 tableBytes, const std::vector<Fdm5Remap>& remaps);

}  // namespace mtk
