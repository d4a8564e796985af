// "Voicemate2" (unique ID 65, the display name of scheme 51 too), version
// 1.27 of the layout: from block 65 a single block, seven pairs and two runs
// of four (their first blocks 80 and 84 the table blocks, moved into the
// third block of their run), the gap block 128, skip regions from 129, 385 and
// 449, and "Voicemate2 - language cnt" (4 or 5) language groups that end at
// the device's last block (Voicemate2Layout.h). Needs at least 449 + 398 x the
// group count blocks.
#pragma once

#include "ftl/Voicemate2Layout.h"

class BBMgr_Voicemate2_1 : public Voicemate2Layout {
public:
    BBMgr_Voicemate2_1(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                       u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                       u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                       u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_Voicemate2_1() override;
};
