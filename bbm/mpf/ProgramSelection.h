// The program-selection planner of the multi-partition schemes: which blocks of
// the job's program selection hold no image data and are taken out of it, once,
// when a scheme is initialised, and the one refusal of a set-up (RefuseTable):
// every scheme that finds its settings or the device unusable calls it, so that
// nothing is programmed from what it refused. The erase selection is never
// touched.
//
// The partition toolkit, one component a file: settings and checks
// (PartitionTable), maps (PartitionMap), program selection and the refusal
// (ProgramSelection), table blocks (TablePlacement), table pages
// (TablePage over bbm/FlashBbt, UnitTablePage), read-back (TableReadBack).
//
// Contract:
//  - Units: block numbers; every call touches only blocks below m_dev_blocks.
//  - Each form makes its SectorSelectSet calls in the order given here, and the
//    commits that its description names; nothing else.
//  - The table is expected checked (LoadPartitions): partitions in order, used
//    ones first, lengths within their sizes.
#pragma once

#include <vector>

#include "PartitionTable.h"

namespace mpf {

/// Deselects blocks first..last for programming, from the highest down; the
/// number deselected (none when first > last).
u32 DeselectDown(BadBlockMgr& mgr, u32 first, u32 last);

/// Gap-and-tail form: for each entry j from the last down to 0, the blocks
/// before a used partition j that hold no data (from the previous partition's
/// data end, or block 0 for the first) and, for the last used partition, every
/// block from its data end to the device's end are deselected (each range from
/// the top down); one SectorSelectCommit after each j, used or not. Blocks inside
/// the data keep the host's selection. Answers the count deselected per entry.
struct GapsAndTailOptions {
    bool lastEntryTail = true;  ///< a used last entry deselects the blocks after its data
    bool commit = true;         ///< one SectorSelectCommit after each entry
};
std::vector<u32> SelectGapsAndTail(BadBlockMgr& mgr, const PartitionTable& table, GapsAndTailOptions options = {});

/// All-off-then-data form: every block deselected (ascending), then the data
/// blocks of each used partition selected (ascending, or, for the entry named
/// `fromTheTop`, its end - l for l = 0 .. length - 1), then the `also` blocks in
/// their order, whatever the host had. One commit at the end when asked.
struct DataOnlyOptions {
    u32 entries = kUnused;     ///< entries 0 .. entries - 1 have their data selected (kUnused: every one)
    u32 fromTheTop = kUnused;  ///< the entry whose data lie at its top (kUnused: none)
    std::vector<u32> also;     ///< blocks selected after the data (table blocks)
    bool commit = false;       ///< one SectorSelectCommit at the end
};
void SelectDataOnly(BadBlockMgr& mgr, const PartitionTable& table, const DataOnlyOptions& options = {});

/// Reserves-from-the-top form, first half: for each entry from the last down to
/// `lowest`, its reserve blocks (data end .. end) deselected from its end down.
void DeselectReserves(BadBlockMgr& mgr, const PartitionTable& table, u32 lowest = 0);

/// Reserves-from-the-top form, second half: every block before the first
/// partition, between two partitions and after the last one deselected,
/// ascending; a table of no partitions deselects every block.
void DeselectGaps(BadBlockMgr& mgr, const PartitionTable& table);

/// Data-only form without selecting: every block outside the data of the used
/// partitions, shifted up by `shift` blocks (start + shift .. start + length - 1
/// + shift), deselected, ascending; the host's choice inside the data stays. No
/// commit.
void DeselectOutsideData(BadBlockMgr& mgr, const PartitionTable& table, u32 shift = 0);

/// For a refused table: every block deselected (ascending), then one commit.
void DeselectAll(BadBlockMgr& mgr);

/// The refusal of a scheme's set-up: `table` (when given) is emptied, every
/// block is taken out of the program selection (DeselectAll), then error `code`
/// (553 as a rule) is raised with the printf-formatted text (at most 255
/// characters) and the caller's line and file. In that order, so that a
/// host that returns from ErrorThrow leaves what one that ends the operation
/// leaves: nothing mapped, selected or programmed from what was refused. The
/// caller stops its step after the call.
void RefuseTable(BadBlockMgr& mgr, PartitionTable* table, u32 code, u16 line, const char* file, const char* format,
                 ...) __attribute__((format(printf, 6, 7)));
/// The same refusal raising the error without a text (for errors whose text is the host's).
void RefuseTable(BadBlockMgr& mgr, PartitionTable* table, u32 code, u16 line, const char* file);

}  // namespace mpf
