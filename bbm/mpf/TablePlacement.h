// The table-block placer: where a scheme's bad block tables (or any blocks it
// keeps at the top of an area: boot copies, a table partition's blocks) go on
// one socket, and what a socket short of good blocks there gets. Every scheme
// that puts table blocks top-down states its area and its shortage rule as data
// and calls PlaceTables; none walks the bad block list itself.
//
// The partition toolkit, one component a file: settings and checks
// (PartitionTable), maps (PartitionMap), program selection and the refusal
// (ProgramSelection), table blocks (TablePlacement), table pages
// (TablePage over bbm/FlashBbt, UnitTablePage), read-back (TableReadBack).
//
// Contract:
//  - Units: block numbers. Table 0 goes on the highest good block at or below
//    the area's top, table 1 on the next good block below it, and so on; a good
//    block is one that socket s's bad block list does not hold (the list is
//    ascending, as the engine hands it over). No table goes below the area's
//    lowest block, so two tables never share a block and none lands outside
//    the area or on a bad block.
//  - maxMove: a table k whose good block lies more than maxMove blocks below its
//    own place (top - k) has none, nor have the tables after it.
//  - Shortage: fewer than `required` tables got a block. The rule says what that
//    does: the socket fails (its event-log line, then SocketFailReport(READ, its
//    bit, address, data)), or an error is raised, or nothing happens (the tables
//    without a block are left out); with `keepNone` a short socket keeps no
//    table at all. The rule is applied once per call.
//  - Nothing here reads host settings or writes a map: the scheme writes the
//    blocks it is given into its own map and posts its own lines about them.
#pragma once

#include <cstdint>
#include <vector>

#include "PartitionTable.h"

namespace mpf {

/// "No block" in a placement (the maps' kNoBlock).
constexpr u32 kNoTableBlock = 0xFFFFFFFFu;

/// Where one socket's tables may go.
struct TableArea {
    static constexpr u32 kAll = 0xFFFFFFFFu;
    static constexpr u32 kAnyMove = 0xFFFFFFFFu;

    u32 top = 0;               ///< the highest block a table may take
    u32 lowest = 0;            ///< the lowest block a table may take (above top: no room at all)
    u32 tables = 1;            ///< tables wanted, table 0 the highest
    u32 required = kAll;       ///< tables that must have a block (kAll: every one)
    u32 maxMove = kAnyMove;    ///< how far table k may lie below top - k
};

/// What a shortage does.
struct ShortageRule {
    enum class Action : std::uint8_t {
        LeaveOut,    ///< nothing: the tables without a block are left out
        FailSocket,  ///< the event-log line and a failure report for the socket
        Raise,       ///< error `code` with `text` (null: no text)
    };
    /// What the event-log line is filled with.
    enum class Text : std::uint8_t {
        Socket,                ///< the socket number 4 - s
        BadPartitionSocket,    ///< the bad block count, the partition index, the socket number 4 - s
        BadSocket,             ///< the bad block count, the socket number 4 - s
    };
    Action action = Action::FailSocket;
    const char* text = nullptr;
    Text args = Text::Socket;
    bool addressIsBadCount = false;  ///< the report's address: the bad block count (else `address`)
    u32 address = 0;                 ///< the report's address when it is not the bad block count
    AlgorithmTypes::DEV_OP_E op = AlgorithmTypes::READ;  ///< the report's operation
    u16 data = 1;                    ///< the report's data
    u32 code = 40;                   ///< the error of Action::Raise
    const char* file = nullptr;      ///< the scheme's file name for that error
    bool activeOnly = false;         ///< only an active socket fails or raises
    bool keepNone = false;           ///< a short socket keeps none of its tables
};

/// The rule of the partition schemes whose tables lie at the top of their last
/// partition: the socket fails with `text` (filled with the partition's bad
/// block count, its index and the socket number), address = that count, data
/// 0x4444; with `keepNone` a short socket keeps no table block.
ShortageRule PartitionTableShortage(const char* text, bool keepNone);

/// The values a shortage text may name.
struct ShortageValues {
    u32 badCount = 0;
    u32 partition = 0;
};

struct TablePlacement {
    std::vector<u32> blocks;  ///< table k's block, kNoTableBlock for none
    u32 placed = 0;           ///< tables with a block
    bool shortage = false;    ///< fewer than `required` placed
    /// The lowest block a table took (kNoTableBlock when none did).
    u32 lowestPlaced() const;
};

/// Places socket s's tables in `area` and applies the rule to a shortage.
TablePlacement PlaceTables(BadBlockMgr& mgr, unsigned s, const TableArea& area, const ShortageRule& rule,
                           const ShortageValues& values = {});

/// Table k's block in `area` on socket s (kNoTableBlock when it has none), with
/// no rule applied: the top-down counterpart of the skip translation.
u32 TableBlock(const BadBlockMgr& mgr, unsigned s, const TableArea& area, u32 k);

/// The top-down skip of a block number on socket s: `value` counted down from
/// the device's top block over the socket's good blocks, so that m_dev_blocks - d
/// gives the d-th highest good block (table d - 1 of the whole device).
/// kNoTableBlock when that runs below block 0; a value at or past the device's
/// end is answered unchanged (no bad block lies above it).
u32 TopDownBlock(const BadBlockMgr& mgr, unsigned s, u32 value);

/// Applies `rule` to socket s as a shortage does (for a shortage a scheme finds
/// itself, such as a data block selected inside the table area).
void ApplyShortage(BadBlockMgr& mgr, unsigned s, const ShortageRule& rule, const ShortageValues& values = {});

}  // namespace mpf
