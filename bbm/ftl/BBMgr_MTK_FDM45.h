// "MTK NAND FDM 4.5": the MediaTek file-transfer layout (MtkFdmScheme.h) of
// the FDM 4.5 phones. Per partition "MRFlag" (1: block map and tag ENFB, 2:
// tag RESB) and "Max blocks" (code partition: the blocks reserved for it when
// chained; file-system partition: its block count). "Feature set" bit 0 set:
// code area skip-mapped from block 0 and the partition list; clear: partitions
// from the first with Max blocks on are chained by their reservations, and the
// block "MTK Partition 2 Start" carries the FOTA list header, space page and
// list page in pages 0 to 2. "Version" 2: spare layout 2 on every built page.
#pragma once

#include "ftl/MtkFdmScheme.h"

class BBMgr_MTK_FDM45 : public mtk::FdmScheme {
public:
    BBMgr_MTK_FDM45(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
                    FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start,
                    u32 die_area_end, u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_MTK_FDM45() override = default;
};
