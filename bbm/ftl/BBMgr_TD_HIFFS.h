// "MTK_MTD_MP" (unique ID 214; the display name of another scheme too, told
// apart by the ID): what the HiFFS file system's bad block management expects.
// The image is placed block for block; the last B + 2 blocks (B = "BB: max
// allowed") are the reserve area F .. D - 1. Its first two good blocks are the
// map blocks (logical blocks b - 1 and b - 2, b = image blocks - B), page 0 of
// each carrying a HiFFS map sector (HiFFSMapSector.h: sector 0 in the first,
// 1 in the second; the rest of the page FF); each socket's user-area bad
// blocks are replaced from the top of the device down. The other reserve
// blocks are left out of programming, so that image data never lands on a
// replacement block. B is at most 118 (the sector's entries end at 119, and
// the zero bytes at 492 follow).
#pragma once

#include <vector>

#include "BadBlockMgr.h"

class BBMgr_TD_HIFFS : public BadBlockMgr {
public:
    BBMgr_TD_HIFFS(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
                   FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start, u32 die_area_end,
                   u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 log, u32* phys) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    /// The framework's checks, then each socket's map blocks, replacements and sectors.
    int BadBlocksReadNotify() override;
    ~BBMgr_TD_HIFFS() override;

    u32 m_map_log_blk_1 = 0;
    u32 m_map_log_blk_2 = 0;
    u32 m_reserve_start = 0;  ///< F
    u32 m_Map_PhyBlk_1[MAX_SOCKET_NUM] = {0, 0, 0, 0};
    u32 m_Map_PhyBlk_2[MAX_SOCKET_NUM] = {0, 0, 0, 0};
    /// Full pages whose first 512 bytes are the socket's sector of each map block.
    std::vector<u8> m_map_sector_1[MAX_SOCKET_NUM];
    std::vector<u8> m_map_sector_2[MAX_SOCKET_NUM];

    /// The most bad blocks whose entries fit a sector.
    static constexpr u32 kMaxAllowed = 118;

private:
    /// Builds socket s's sectors; false when its map blocks or replacements
    /// cannot be had in the reserve (after the failure report).
    bool BuildSocket(u32 s);

    bool m_refused = false;
    u8 m_built = 0;  ///< bit s: socket s's sectors stand
    bool m_stop = false;
};
