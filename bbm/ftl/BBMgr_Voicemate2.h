// "Voicemate2" (unique ID 51): the Voicemate2 layout with seven pairs and a
// triple from block 65 (the triple's first block is the table block 79, its
// addresses moved into the triple's third block), the gap block 192, skip
// regions from 193, 449 and 513, three language groups from n - 1524 and a
// top region of the last 330 blocks (Voicemate2Layout.h). Needs at least 2037
// blocks.
#pragma once

#include "ftl/Voicemate2Layout.h"

class BBMgr_Voicemate2 : public Voicemate2Layout {
public:
    BBMgr_Voicemate2(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
                     FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start,
                     u32 die_area_end, u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_Voicemate2() override;
};
