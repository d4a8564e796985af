// The partition template of the table-writing partition schemes: sixteen
// "QMP Partition N Start/End/Length" settings (or "SMP ..."), their checks, the
// job's program selection, the per-socket skip maps, the table blocks (at the
// top of the last partition, or among the device's last blocks) and the
// event-log report. A scheme states its form and its differences as a
// QmpTemplateForm record and calls the three steps; it writes no loop of its own.
//
// Usage:
//     class BBMgr_Foo : public mpf::QmpTemplateScheme<BBMgr_Qualcomm> { ... };
//     void BBMgr_Foo::Initialize() {
//         BadBlockMgr::Initialize();
//         SetUpTemplate(kFooForm, /*tablePartition=*/false);  // settings, checks, selection, maps, marks
//     }
//     int BBMgr_Foo::BadBlocksReadNotify() {
//         const int r = BadBlockMgr::BadBlocksReadNotify();
//         if (r != 0) return r;
//         MapTemplate();                          // skip maps, table partition, top tables
//         PostTemplateReport(true, true, level > 1);
//         return 0;
//     }
// tableBlock(s, k) answers where table k (0 = main, on logical m_dev_blocks - 1)
// went on socket s; partitions() is 1 + the highest used partition's index.
// A scheme whose partitions map differently replaces m_mapRules.walk or
// testsShortage after SetUpTemplate (isTablePartition(j) tells the one the
// template places itself); its own selections follow SetUpTemplate, with a commit.
//
// Contract:
//  - Settings: the form's sixteen triples (mandatory: a missing one raises 553
//    "Missing parameter: %s"), in blocks. Checks, each a 553 with the form's
//    words first (PartitionTexts): an end at or past the device, a start after
//    its end, a length above its partition's size, a partition not after the
//    one before it (also a used one after an unused one), no used partition at
//    all, and (reservedTop) a partition reaching the device's last reservedTop
//    blocks. A refused table deselects every block: nothing is programmed.
//  - Selection (program kind only): DataOnly deselects every block, then
//    selects the data blocks of the used partitions (the table partition's top
//    max(length, tables) blocks instead of its first ones) and the table blocks
//    at the device's top; Pads takes out the blocks before, between and after
//    the partitions' data (one commit per entry, the pads per entry answered)
//    and then selects the table blocks at the top. One commit at the end.
//  - Maps, rebuilt at every power-up for all four sockets: each used partition
//    (the table partition apart) skips its socket's bad blocks from its start;
//    a logical block that does not fit its partition has no block (kNoBlock),
//    and a socket whose bad blocks exceed a partition's reserve posts the
//    form's shortage text and fails (READ, its bit, address 0, data 1). The
//    table partition's top blocks go top-down on its highest good blocks
//    (logical end on the highest: the main table, end - 1 the mirror, ...); a
//    socket with too few fails as the form's tablePartitionShortage says and
//    keeps none. Top tables: logical m_dev_blocks - 1 - k on the k-th highest
//    good block of the device's last topArea blocks, the form's topShortage
//    applied when fewer than `topTables` are good.
//  - Nothing outside a partition or the table blocks is ever mapped.
#pragma once

#include <cstdio>
#include <vector>

#include "PartitionScheme.h"
#include "TablePlacement.h"

namespace mpf {

/// The template's "QMP Partition N Start/End/Length" form, N = 1..16, blocks,
/// all mandatory, a table without a used partition refused, the family's words
/// ("Partition End Address exceeds device size.", "Partition Start address
/// exceeds end address.", "Partition length exceeds partition size.",
/// "Partition overlap.").
PartitionForm QmpTemplatePartitions();
/// The same with "SMP Partition N Start/End/Length".
PartitionForm SmpTemplatePartitions();

struct QmpTemplateForm {
    enum class Selection : std::uint8_t {
        DataOnly,  ///< every block off, then the data (and the table blocks) on
        Pads,      ///< the blocks without data off, entry by entry, then the table blocks on
    };

    const char* file = "";     ///< the scheme's file name for its errors
    PartitionForm partitions = QmpTemplatePartitions();  ///< QmpTemplatePartitions() or SmpTemplatePartitions(), with the scheme's words
    /// Blocks at the device's top that no partition may reach (0: none), and the
    /// words of that refusal.
    u32 reservedTop = 0;
    const char* reservedTopText = "There are no enough blocks for BBTs.";
    Selection selection = Selection::DataOnly;
    /// printf text of a partition short of good blocks (partition index, socket number 4 - s).
    const char* shortageText = "Not enough blocks in partition %d on DUT%d \n";

    /// The table partition (when a scheme asks for it): how many of its top blocks
    /// hold tables at least, and what a socket with fewer good blocks there gets.
    u32 partitionTables = 2;
    ShortageRule tablePartitionShortage =
        PartitionTableShortage("Too many bad (%d) blocks in partition %d on DUT%d", true);
    /// The table partition must end at the device's last block (where the tables are read back).
    bool tablePartitionAtTop = true;

    /// Tables at the device's top, outside every partition (0: none): logical
    /// blocks m_dev_blocks - 1 .. m_dev_blocks - topTables, on the highest good
    /// blocks of the last topArea blocks.
    u32 topTables = 0;
    u32 topArea = 0;
    ShortageRule topShortage{};

    /// Builds the special mark table (64 codes, ApplyMarkSettings); false: the scheme builds its own.
    bool marks = true;
};

/// The template's state and steps, over a scheme's table, maps and mark table.
class QmpTemplate {
public:
    /// Initialize's step: reads and checks the table, selects, allocates the
    /// maps and (form.marks) the mark table. `tablePartition`: the last used
    /// partition holds the tables. False when the table was refused.
    bool setUp(BadBlockMgr& mgr, const QmpTemplateForm& form, bool tablePartition, PartitionTable& table,
               PartitionMaps& maps, MapRules& rules, MarkTable& mark);
    /// BadBlocksReadNotify's step: the four maps and the table blocks.
    void map(BadBlockMgr& mgr, const PartitionTable& table, PartitionMaps& maps, const MapRules& rules);
    /// The partition listing (active sockets) and the mapped bad blocks (every
    /// socket; with postSelf, also those that keep their number or have no block).
    void report(BadBlockMgr& mgr, const PartitionTable& table, const PartitionMaps& maps, bool listing, bool mapped,
                bool postSelf) const;

    u32 partitions() const { return m_partitions; }
    /// Whether entry j is the table partition (placed by the template, not walked).
    bool isTablePartition(u32 j) const { return m_tablePartition && m_partitions > 0 && j == m_partitions - 1; }
    bool tablePartition() const { return m_tablePartition; }
    /// The last used partition's index (only when partitions() > 0).
    u32 last() const { return m_partitions - 1; }
    /// Table k's block on socket s at the last map (kNoBlock when none).
    u32 tableBlock(unsigned s, u32 k) const;
    /// Blocks deselected before each entry (Pads; empty otherwise).
    const std::vector<u32>& pads() const { return m_pads; }

private:
    void placePartitionTables(BadBlockMgr& mgr, unsigned s, const PartitionTable& table, PartitionMaps& maps);
    void placeTopTables(BadBlockMgr& mgr, unsigned s, PartitionMaps& maps);

    QmpTemplateForm m_form;
    u32 m_partitions = 0;
    bool m_tablePartition = false;
    std::vector<u32> m_pads;
    std::vector<u32> m_tables[BadBlockMgr::MAX_SOCKET_NUM];
};

/// A scheme on the template: PartitionScheme's table, maps and marks with the
/// template's steps.
template <class Base>
class QmpTemplateScheme : public PartitionScheme<Base> {
public:
    using PartitionScheme<Base>::PartitionScheme;
    using typename BadBlockMgr::u32;

    int BadBlocksReadNotify() override {
        const int result = BadBlockMgr::BadBlocksReadNotify();
        if (result == 0) MapTemplate();
        return result;
    }
    const QmpTemplate& qmp() const { return m_qmp; }

protected:
    bool SetUpTemplate(const QmpTemplateForm& form, bool tablePartition) {
        this->m_file = form.file;
        return m_qmp.setUp(*this, form, tablePartition, this->m_table, this->m_maps, this->m_mapRules, this->m_mark);
    }
    void MapTemplate() { m_qmp.map(*this, this->m_table, this->m_maps, this->m_mapRules); }
    void PostTemplateReport(bool listing, bool mapped, bool postSelf) {
        m_qmp.report(*this, this->m_table, this->m_maps, listing, mapped, postSelf);
    }

    QmpTemplate m_qmp;
};

}  // namespace mpf
