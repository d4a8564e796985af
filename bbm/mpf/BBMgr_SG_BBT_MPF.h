// "Skip_SG_BBT_MPF": the image partition by partition from the 16 "QMP
// Partition N Start/End/Length/Attribute" settings (blocks), each partition
// skipping each socket's bad blocks inside its own limits; only the partitions'
// data blocks and the two table blocks are programmed. The last two logical
// blocks go top-down onto each socket's two highest good blocks and carry its
// SG bad block table (SgBbtPage.h): the main copy on the highest (header in
// page 0, map in page 1), the mirror on the next one; their other pages are the
// image's. Devices with 2048 main-area words per page only; the engine's bad
// block mark moves to spare word 48.
//
// The partitions must end below the two table blocks, so that the tables of a
// device without bad blocks at its top never share a block with partition data;
// a socket whose bad blocks still bring a table block down onto its data fails.
// The table pages of all four sockets live in the host's work space (4 pages
// per socket, at least 0x8400 bytes).
#pragma once

#include "SgBbtPage.h"
#include "mpf/PartitionScheme.h"
#include "skip/BBMgr_Skip.h"

class BBMgr_SG_BBT_MPF : public mpf::PartitionScheme<BBMgr_Skip> {
public:
    BBMgr_SG_BBT_MPF(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
                     FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start,
                     u32 die_area_end, u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    /// Pages 0 and 1 of the last two logical blocks: each socket's table pages
    /// (DATA_MODE_SET); every other page the image's.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    /// The framework's reset of the lists, then the table pages reset.
    void NewDevicesNotify() override;
    /// The framework's checks, the partition maps, the table blocks, the table pages.
    int BadBlocksReadNotify() override;
    ~BBMgr_SG_BBT_MPF() override;

    bool IsPartitionUsed(u32 j) const { return j < m_table.capacity() && m_table[j].used(); }
    /// Socket s's four table pages (main header, main map, mirror header, mirror
    /// map); a view over nothing without the work space.
    sg_bbt::SGBbtPage Tables(unsigned s) const;

    /// Work space the table pages of four sockets need at the least.
    static constexpr u32 kMinWorkSpace = 0x8400;

private:
    // Byte counts of this device.
    u32 m_main_bytes;
    u32 m_spare_bytes;
    u32 m_page_bytes;
    bool m_geometry_ok;
    u8* m_work_space = nullptr;  ///< the host's work space; not freed
};
