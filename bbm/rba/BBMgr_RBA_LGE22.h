// "RBALGE22" (280): the scheme of "RBALGE25" on a layout twice as large: the
// image in blocks 0 to 3951, the table copies in the window 3952 to 3967, the
// RBA from 3968 to the end. Needs more than 3968 blocks: on a smaller device
// Initialize refuses it. No host settings.
#pragma once

#include "rba/BBMgr_RBA_LGE25.h"

class BBMgrRBALGE22 : public BBMgrRBALGE25 {
public:
    BBMgrRBALGE22(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
                  FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start, u32 die_area_end,
                  u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
};
