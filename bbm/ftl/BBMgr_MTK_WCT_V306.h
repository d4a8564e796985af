// "MTK WCT/SE2/CS5 Style V306": the MediaTek WCT layout (MtkWctScheme.h) of
// the V306 FOTA generation: a B-image (attribute bit 7) may only be the last
// code partition, and then a U-image may sit before it (left out of the FOTA
// counts, with records of their own in the space page); attribute bit 6 asks
// for a block table and, under FDM 5, the partition's blocks rotated by one;
// each ex-header block completes the record its own pages hold.
#pragma once

#include "ftl/MtkWctScheme.h"

class BBMgr_MTK_WCT_V306 : public mtk::WctScheme {
public:
    BBMgr_MTK_WCT_V306(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
         FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start, u32 die_area_end,
         u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_MTK_WCT_V306() override = default;
};
