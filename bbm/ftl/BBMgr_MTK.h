// "MTK File Trans format": the MediaTek file-transfer layout (MtkFdmScheme.h)
// with the partition flag "MFlag": 1 on a code partition gives it a block map
// and the ENFB tag in the partition list; on the file-system partition it is
// the number of file-system blocks. Code area skip-mapped from block 0,
// partition list in the last page of partition 2's first block, spare layout 1.
#pragma once

#include "ftl/MtkFdmScheme.h"

class BBMgr_MTK : public mtk::FdmScheme {
public:
    BBMgr_MTK(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
              FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start, u32 die_area_end,
              u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_MTK() override = default;
};
