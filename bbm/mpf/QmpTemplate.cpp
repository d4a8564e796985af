#include "QmpTemplate.h"

#include <algorithm>

#include "BBMgrPlatform.h"

namespace mpf {

namespace {

PartitionForm TemplateForm(const char* start, const char* end, const char* length) {
    PartitionForm f = QmpForm();
    f.startName = start;
    f.endName = end;
    f.lengthName = length;
    // A table without a used partition would program nothing and pass.
    f.refuseEmpty = true;
    f.texts.startAfterEnd = "Partition Start address exceeds end address.";
    f.texts.lengthAboveSize = "Partition length exceeds partition size.";
    f.texts.overlap = "Partition overlap.";
    // An unused entry may not stand before a used one: its end of 0xFFFFFFFF is
    // never below the next start.
    f.texts.usedAfterUnused = "Partition overlap.";
    return f;
}

}  // namespace

PartitionForm QmpTemplatePartitions() {
    return TemplateForm("QMP Partition %u Start", "QMP Partition %u End", "QMP Partition %u Length");
}

PartitionForm SmpTemplatePartitions() {
    return TemplateForm("SMP Partition %u Start", "SMP Partition %u End", "SMP Partition %u Length");
}

bool QmpTemplate::setUp(BadBlockMgr& mgr, const QmpTemplateForm& form, bool tablePartition, PartitionTable& table,
                        PartitionMaps& maps, MapRules& rules, MarkTable& mark) {
    m_form = form;
    m_partitions = 0;
    m_tablePartition = false;
    m_pads.clear();
    const char* file = form.file;
    const u32 blocks = mgr.m_dev_blocks;

    rules.shortageText = form.shortageText;
    // The table partition is laid out by the table placement alone.
    rules.testsShortage = [this](u32 j, const Partition&) { return !isTablePartition(j); };
    rules.walk = [this, &mgr](unsigned s, u32 j, const Partition& p, u32* map) {
        if (isTablePartition(j)) return;
        MapSkipRun(mgr, s, SkipRun{p.start, p.end, p.start, p.start, p.end}, map);
    };

    bool usable = LoadPartitions(mgr, form.partitions, table, file, [&mgr] { DeselectAll(mgr); });
    if (usable) {
        for (u32 j = 0; j < table.count(); ++j)
            if (table[j].used()) m_partitions = j + 1;
        const Partition& top = table[last()];
        if (form.reservedTop > 0 && (blocks <= form.reservedTop || top.end > blocks - 1 - form.reservedTop)) {
            m_partitions = 0;
            RefuseTable(mgr, &table, 553, __LINE__, file, "%s Partition %u ends at block %u; blocks %u to %u hold the tables",
                        form.reservedTopText, static_cast<unsigned>(last() + 1), static_cast<unsigned>(top.end),
                        static_cast<unsigned>(blocks > form.reservedTop ? blocks - form.reservedTop : 0),
                        static_cast<unsigned>(blocks - 1));
            usable = false;
        } else if (tablePartition && form.tablePartitionAtTop && top.end != blocks - 1) {
            const unsigned number = static_cast<unsigned>(last() + 1);
            m_partitions = 0;
            RefuseTable(mgr, &table, 553, __LINE__, file,
                        "Partition %u holds the tables and must end at the device's last block %u (it ends at %u): "
                        "the tables are read back there",
                        number, static_cast<unsigned>(blocks - 1), static_cast<unsigned>(top.end));
            usable = false;
        }
    }
    if (usable) {
        m_tablePartition = tablePartition;
        std::vector<u32> topBlocks;
        for (u32 k = 0; k < form.topTables && k < blocks; ++k) topBlocks.push_back(blocks - 1 - k);
        FlashProgAPI* api = mgr.m_prog_api_p;
        if (form.selection == QmpTemplateForm::Selection::DataOnly) {
            DataOnlyOptions select;
            select.entries = m_partitions;
            select.also = topBlocks;
            if (m_tablePartition) {
                // The table partition's data stand at its top, the tables among them.
                select.entries = m_partitions - 1;
                const Partition& p = table[last()];
                const u32 n = std::min(std::max(p.length, form.partitionTables), p.size);
                for (u32 k = 0; k < n; ++k) select.also.push_back(p.end - k);
            }
            select.commit = true;
            SelectDataOnly(mgr, table, select);
        } else {
            m_pads = SelectGapsAndTail(mgr, table);
            for (u32 b : topBlocks) api->SectorSelectSet(SECTOR_SEL_PROGRAM, b, true);
            api->SectorSelectCommit();
        }
    }
    maps.allocate(mgr, blocks, file);
    if (form.marks && !mark.built() && mark.create(mgr, 64, file)) ApplyMarkSettings(mgr, mark, file);
    return usable;
}

void QmpTemplate::map(BadBlockMgr& mgr, const PartitionTable& table, PartitionMaps& maps, const MapRules& rules) {
    for (auto& t : m_tables) t.clear();
    BuildMaps(mgr, table, maps, rules, m_form.file);
    if (!maps.allocated() || m_partitions == 0) return;
    for (unsigned s = 0; s < BadBlockMgr::MAX_SOCKET_NUM; ++s) {
        if (m_tablePartition) placePartitionTables(mgr, s, table, maps);
        if (m_form.topTables > 0) placeTopTables(mgr, s, maps);
    }
}

void QmpTemplate::placePartitionTables(BadBlockMgr& mgr, unsigned s, const PartitionTable& table,
                                       PartitionMaps& maps) {
    const u32 j = last();
    const Partition& p = table[j];
    u32* map = maps.socket(s);
    const u32 bad = CountBad(mgr, s, p.start, p.end);
    maps.setBadCount(s, j, bad);
    TableArea area;
    area.top = p.end;
    area.lowest = p.start;
    area.tables = std::min(std::max(p.length, m_form.partitionTables), p.size);
    const TablePlacement placed = PlaceTables(mgr, s, area, m_form.tablePartitionShortage, {bad, j});
    for (u32 k = 0; k < area.tables; ++k) map[p.end - k] = placed.blocks[k];
    m_tables[s] = placed.blocks;
}

void QmpTemplate::placeTopTables(BadBlockMgr& mgr, unsigned s, PartitionMaps& maps) {
    const u32 blocks = mgr.m_dev_blocks;
    u32* map = maps.socket(s);
    TableArea area;
    area.top = blocks - 1;
    area.lowest = blocks > m_form.topArea ? blocks - m_form.topArea : 0;
    area.tables = m_form.topTables;
    const u32 bad = CountBad(mgr, s, area.lowest, area.top);
    const TablePlacement placed = PlaceTables(mgr, s, area, m_form.topShortage, {bad, 0});
    for (u32 k = 0; k < area.tables && k < blocks; ++k) map[blocks - 1 - k] = placed.blocks[k];
    m_tables[s] = placed.blocks;
}

u32 QmpTemplate::tableBlock(unsigned s, u32 k) const {
    if (s >= BadBlockMgr::MAX_SOCKET_NUM || k >= m_tables[s].size()) return kNoBlock;
    return m_tables[s][k];
}

void QmpTemplate::report(BadBlockMgr& mgr, const PartitionTable& table, const PartitionMaps& maps, bool listing,
                         bool mapped, bool postSelf) const {
    if (listing) PostPartitionListing(mgr, table, maps, m_partitions);
    if (!mapped) return;
    for (unsigned s = BadBlockMgr::MAX_SOCKET_NUM; s-- > 0;)
        PostMappedBlocks(mgr, maps, s, "SKT:%d, Blocks mapped %d --> Not used", postSelf);
}

}  // namespace mpf
