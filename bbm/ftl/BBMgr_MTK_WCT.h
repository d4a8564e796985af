// "MTK WCT/SE2/CS5 Style": the MediaTek WCT layout (MtkWctScheme.h): code
// partitions with the FOTA pages and, behind them, an FDM 4 or FDM 5 file
// system. Feature set 1 keeps a U-image only as the last code partition.
#pragma once

#include "ftl/MtkWctScheme.h"

class BBMgr_MTK_WCT : public mtk::WctScheme {
public:
    BBMgr_MTK_WCT(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
         FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start, u32 die_area_end,
         u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_MTK_WCT() override = default;
};
