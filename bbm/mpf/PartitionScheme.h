// The common body of the multi-partition schemes, over whichever framework
// class a scheme derives from (BBMgr_Skip, BBMgr_Qualcomm, BadBlockMgr): the
// partition table, the four per-socket maps and the special mark table, with the
// operations that every such scheme answers the same way.
//
// The partition toolkit, one component a file: settings and checks
// (PartitionTable), maps (PartitionMap), program selection and the refusal
// (ProgramSelection), table blocks (TablePlacement), table pages
// (TablePage over bbm/FlashBbt, UnitTablePage), read-back (TableReadBack).
//
// Contract:
//  - BlockNumTranslate(log, phys): phys[s] = map[s][log]; kNoBlock for gaps,
//    for blocks that do not fit their partition on that socket, and before the
//    maps exist.
//  - NumBlocksProgGet / NumBlocksReadGet: m_dev_blocks.
//  - BadBlocksReadNotify: the framework's checks first; when they pass, the maps
//    are rebuilt (BuildMaps with m_mapRules); the checks' answer is returned.
//  - HasSpecialBBmark / GetSpecialBBmark: the mark table once it is built.
//  - A scheme's Initialize calls LoadTable (settings, checks; a refused table
//    deselects every block and commits), then its selection form, then
//    AllocateMaps and its mark table. Every host buffer is returned when the
//    object is destroyed (the maps first, then the mark table).
#pragma once

#include <vector>

#include "MarkTable.h"
#include "PartitionMap.h"
#include "PartitionTable.h"
#include "ProgramSelection.h"

namespace mpf {

template <class Base>
class PartitionScheme : public Base {
public:
    using Base::Base;
    using typename BadBlockMgr::u16;
    using typename BadBlockMgr::u32;

    using BadBlockMgr::BlockNumTranslate;
    void BlockNumTranslate(u32 log, u32* phys) override { m_maps.translate(log, phys); }
    u32 NumBlocksProgGet() override { return this->m_dev_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    int BadBlocksReadNotify() override {
        const int result = BadBlockMgr::BadBlocksReadNotify();
        if (result == 0) MapBlocks();
        return result;
    }
    bool HasSpecialBBmark() override { return m_mark.built(); }
    u16* GetSpecialBBmark() override { return m_mark.codes(); }

    const PartitionTable& table() const { return m_table; }
    const PartitionMaps& maps() const { return m_maps; }

protected:
    /// Reads and checks the table; a refused one takes every block out of the
    /// program selection (nothing may be programmed from it). True when usable.
    bool LoadTable(const PartitionForm& form, const char* file) {
        return LoadPartitions(*this, form, m_table, file, [this] { DeselectAll(*this); });
    }
    bool AllocateMaps(const char* file) { return m_maps.allocate(*this, this->m_dev_blocks, file); }
    /// The QMP set-up of "Qualcomm Multiple Partition style" and the schemes laid
    /// out as it is: the "QMP Partition N" table, the blocks without image data
    /// out of the program selection, the maps. Answers the deselected-block
    /// counts per partition (empty for a refused table).
    std::vector<u32> SetUpQmp(const char* file) {
        m_file = file;
        std::vector<u32> deselected;
        // A table without a used partition would program nothing and pass.
        PartitionForm form = QmpForm();
        form.refuseEmpty = true;
        if (LoadTable(form, file)) deselected = SelectGapsAndTail(*this, m_table);
        AllocateMaps(file);
        return deselected;
    }
    /// The SMP set-up shared by the schemes that read partitions in pages: the
    /// SMP table of `capacity` entries; the reserves of the entries from `lowest`
    /// up and, with `gaps`, every block outside the partitions out of the program
    /// selection; one commit; then the maps. True when the table is usable.
    bool SetUpSmp(u32 capacity, const char* file, u32 lowest, bool gaps) {
        m_file = file;
        m_mapRules.shortageText = "Not enough blocks in partition %d on DUT%d \n";
        const bool usable = LoadTable(SmpForm(capacity), file);
        if (usable) {
            DeselectReserves(*this, m_table, lowest);
            if (gaps) DeselectGaps(*this, m_table);
            this->m_prog_api_p->SectorSelectCommit();
        }
        AllocateMaps(file);
        return usable;
    }
    /// After the framework's PageDataGet (one page for all sockets): a socket
    /// whose map has no block for `blk` gets no page (DATA_MODE_SET, null), the
    /// others the page; nothing changes when every socket has a block.
    void LeaveOutUnmapped(u32 blk, typename BadBlockMgr::DATA_MODE_E& mode, typename BadBlockMgr::u8** data) const {
        u32 phys[BadBlockMgr::MAX_SOCKET_NUM];
        m_maps.translate(blk, phys);
        bool all = true;
        for (u32 s = 0; s < BadBlockMgr::MAX_SOCKET_NUM; ++s) all = all && phys[s] != kNoBlock;
        if (all) return;
        typename BadBlockMgr::u8* const page = data[0];
        mode = BadBlockMgr::DATA_MODE_SET;
        for (u32 s = 0; s < BadBlockMgr::MAX_SOCKET_NUM; ++s) data[s] = phys[s] == kNoBlock ? nullptr : page;
    }
    /// Rebuilds the maps from this power-up's bad block lists.
    void MapBlocks() { BuildMaps(*this, m_table, m_maps, m_mapRules, m_file); }

    const char* m_file = "";  ///< the scheme's file name for the errors the maps raise
    PartitionTable m_table;
    MapRules m_mapRules;
    MarkTable m_mark;
    PartitionMaps m_maps;
};

}  // namespace mpf
