// "Skip_SG_BBT": the image skips each socket's bad blocks from block 0 over
// m_dev_blocks - m_blk_bad_max logical blocks, and the last two logical blocks
// go top-down onto each socket's two highest good blocks with its SG bad block
// table (SgBbtPage.h): the main copy on the highest (header in page 0, map in
// page 1), the mirror on the next one; their other pages are the image's.
// Devices with 2048 main-area words per page only; the engine's bad block mark
// moves to spare word 48.
//
// The logical blocks between the image and the tables have no block and are
// out of the program selection. A socket whose image reaches a table block
// (m - 1 or m bad blocks below its top) fails, and the image block gives its
// place up. The table pages of all four sockets live in the host's work space
// (4 pages per socket, at least 0x8400 bytes).
#pragma once

#include "SgBbtPage.h"
#include "SocketBuffers.h"
#include "skip/BBMgr_Skip.h"

class BBMgr_SG_BBT : public BBMgr_Skip {
public:
    BBMgr_SG_BBT(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
                 FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start, u32 die_area_end,
                 u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void NewDevicesNotify() override;
    int BadBlocksReadNotify() override;
    /// phys[s] = socket s's map entry (0xFFFFFFFF: no block).
    void BlockNumTranslate(u32 log, u32* phys) override;
    using BBMgr_Skip::BlockNumTranslate;
    /// m_dev_blocks.
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    u32 NumBlocksReadGet() override { return m_dev_blocks; }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    ~BBMgr_SG_BBT() override;

    /// Socket s's four table pages; a view over nothing without the work space.
    sg_bbt::SGBbtPage Tables(unsigned s) const;
    static constexpr u32 kMinWorkSpace = 0x8400;

private:
    u32 m_main_bytes;
    u32 m_spare_bytes;
    u32 m_page_bytes;
    bool m_geometry_ok;
    bool m_built = false;
    bbm_pages::SocketBuffers m_map_p{bbm_pages::SocketBuffers::From::Host};
    u8* m_ws_p = nullptr;  ///< the host's work space; not freed
};
