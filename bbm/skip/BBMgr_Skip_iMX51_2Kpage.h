// "Skip_iMX51_2Kpage": for i.MX51 targets on devices with 2048-byte pages. The
// image is placed with the plain skip from block 0 over m_dev_blocks -
// m_blk_bad_max logical blocks; the operator's partitions, given in bytes over
// the main areas ("SMP Partition N Start/End/Length"), only decide which
// blocks are programmed. The last two logical blocks go top-down onto each
// socket's two highest good blocks and carry its flash bad block table in page
// 0: the mirror ("1tbB") in the next-to-last, the main table ("Bbt0") in the
// last, each in the i.MX51 unit of 528 bytes: the two-bit map in bytes 0 to
// 511, the signature block at 512 and the 8-byte BCH code over bytes 0 to 519
// at 520; the rest of the page 0xFF.
//
// Partitions must stay below the top m_blk_bad_max blocks (the tables and the
// room that bad blocks take); a socket whose image would reach its table
// blocks fails.
#pragma once

#include "BBMgr_Skip.h"
#include "mpf/HostArray.h"
#include "mpf/PartitionMap.h"
#include "mpf/PartitionTable.h"
#include "mpf/ProgramSelection.h"

class BBMgr_Skip_iMX51_2Kpage : public BBMgr_Skip {
public:
    BBMgr_Skip_iMX51_2Kpage(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                            u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                            u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                            u32 bbmark_offset);

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(u32 log, u32* phys) override { m_maps.translate(log, phys); }
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;
    ~BBMgr_Skip_iMX51_2Kpage() override;

    static constexpr u32 kTablePageBytes = 2112;
    /// Socket s's mirror (0) or main (1) table page; null without the table buffer.
    const u8* TablePage(unsigned s, u32 which) const {
        return m_tables ? m_tables.data() + (2 * s + which) * kTablePageBytes : nullptr;
    }
    const mpf::PartitionTable& table() const { return m_table; }

private:
    bool ReadPartitions();
    void SelectBlocks();
    void BuildTables(unsigned s);

    mpf::PartitionTable m_table;
    mpf::PartitionMaps m_maps;
    mpf::HostArray<u8> m_tables;  ///< per socket: the mirror page, then the main page
};
