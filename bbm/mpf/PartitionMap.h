// The per-socket partition maps of the multi-partition schemes: logical block
// -> physical block, one map per socket index, rebuilt at every power-up from
// that power-up's bad block lists.
//
// The partition toolkit, one component a file: settings and checks
// (PartitionTable), maps (PartitionMap), program selection and the refusal
// (ProgramSelection), table blocks (TablePlacement), table pages
// (TablePage over bbm/FlashBbt, UnitTablePage), read-back (TableReadBack).
//
// Contract:
//  - Units: block numbers. A map has one entry per device block (index =
//    logical block); kNoBlock (0xFFFFFFFF) means the logical block has no
//    physical block on that socket (gaps between partitions, and blocks that do
//    not fit into their partition).
//  - BuildMaps: per socket, every entry is first kNoBlock; then each used
//    partition's logical blocks start..end are laid onto the socket's good
//    blocks from start upward (its own bad blocks skipped). A block that would
//    land past the partition's end gets no block, so no two logical blocks ever
//    share a physical block and nothing is placed outside its partition.
//  - Shortage: a socket whose bad blocks in a partition exceed its reserve (so
//    its data no longer fit) gets the rules' event-log line (partition index from
//    0, socket number 4 - s) and a failure report (READ, its bit, address 0,
//    data 1); the report's answer is not used and the mapping goes on.
//  - A host that has no memory for the maps: error 553, no maps, and every
//    block translates to kNoBlock.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "HostArray.h"
#include "PartitionTable.h"

namespace mpf {

/// Map entry of a logical block without a physical block.
constexpr u32 kNoBlock = 0xFFFFFFFFu;

class PartitionMaps {
public:
    /// Takes the four maps of `blocks` entries from host memory (once; later
    /// calls keep them). False after error 553 when the host has no memory.
    bool allocate(BadBlockMgr& mgr, u32 blocks, const char* file);
    bool allocated() const { return static_cast<bool>(m_map[0]); }
    /// Entries per map.
    u32 blocks() const { return m_map[0].size(); }
    /// The map of socket index s; null before allocate.
    u32* socket(unsigned s) const { return m_map[s].data(); }
    /// phys[s] = map[s][log] for s = 0..3; kNoBlock past the maps or without maps.
    void translate(u32 log, u32* phys) const;

    /// Listed bad blocks of socket s inside partition j at the last build.
    u32 badCount(unsigned s, u32 j) const { return j < m_bad[s].size() ? m_bad[s][j] : 0; }
    void setBadCount(unsigned s, u32 j, u32 n);
    void clearBadCounts(unsigned s, u32 partitions) { m_bad[s].assign(partitions, 0); }

private:
    HostArray<u32> m_map[BadBlockMgr::MAX_SOCKET_NUM];
    std::vector<u32> m_bad[BadBlockMgr::MAX_SOCKET_NUM];
};

/// Listed bad blocks of socket s in [first, last].
u32 CountBad(const BadBlockMgr& mgr, unsigned s, u32 first, u32 last);
/// Whether `blk` is in socket s's bad block list.
bool IsListedBad(const BadBlockMgr& mgr, unsigned s, u32 blk);

/// One stretch of a socket's map: logical blocks logFirst..logLast onto the
/// good blocks from physFirst upward. Listed bad blocks below skipFrom are not
/// skipped (the partition's own bad blocks start there); a block that would land
/// above physLast gets kNoBlock.
struct SkipRun {
    u32 logFirst, logLast;
    u32 physFirst;
    u32 skipFrom;
    u32 physLast;
};
void MapSkipRun(const BadBlockMgr& mgr, unsigned s, const SkipRun& run, u32* map);

/// What differs between the schemes' map builders.
struct MapRules {
    /// printf text of a shortage: the partition index from 0, then the socket number 4 - s.
    const char* shortageText = "Not enough blocks in partition %d on SKT %d \n";
    /// Which partitions the shortage test covers (null: all).
    std::function<bool(u32 j, const Partition& p)> testsShortage;
    /// Lays one partition onto socket s's map (null: the skip run over the
    /// partition). It must write only entries start..end of the map and no
    /// value past the partition's end other than kNoBlock.
    std::function<void(unsigned s, u32 j, const Partition& p, u32* map)> walk;
    /// Blocks by which the image's data stand above their partition: logical
    /// blocks start .. start + dataShift - 1 hold no data and get no block, and
    /// start + dataShift .. end are laid onto the good blocks from start (the
    /// default walk). The partition's last data block is start + length - 1 +
    /// dataShift; one past its end has no place.
    u32 dataShift = 0;
};

/// Rebuilds all four maps (the map builder every partition scheme runs in
/// BadBlocksReadNotify). Every socket index is mapped, active or not.
void BuildMaps(BadBlockMgr& mgr, const PartitionTable& table, PartitionMaps& maps, const MapRules& rules,
               const char* file);

/// The last `tables` logical blocks of socket s's map (m_dev_blocks - 1 downward)
/// top-down onto the socket's highest good blocks, the last one onto the
/// highest (kNoBlock when none is left): the placer of TablePlacement.h over the
/// whole device, for maps that cover the whole device. Every other logical block of the map
/// that lay on or above the lowest of them gives its place up (kNoBlock). When
/// such a block is selected for programming, or a table has no block, an active
/// socket fails: `clashText` (printf, the socket number 4 - s) is posted and the
/// socket reported (READ, its bit, address 0, data 1).
void PlaceTopDown(BadBlockMgr& mgr, unsigned s, u32* map, u32 tables, const char* clashText);

/// The partition listing of the table-style schemes, for each active socket
/// from socket index 3 down: the header "Skt P StartB EndB Size BB", then one
/// line per used partition j below `partitions` with the socket number 4 - s, j,
/// start, end, length and socket s's bad block count.
void PostPartitionListing(BadBlockMgr& mgr, const PartitionTable& table, const PartitionMaps& maps, u32 partitions);
/// "SKT:%d, Blocks mapped %d --> %d" (4 - s, b, map[s][b]) for each listed bad
/// block b of socket s on the device. With `selfText`, a block that maps to
/// itself or to no block gets that text (4 - s, b) instead, posted only when `postSelf`.
void PostMappedBlocks(BadBlockMgr& mgr, const PartitionMaps& maps, unsigned s, const char* selfText = nullptr,
                      bool postSelf = false);

}  // namespace mpf
