// Scheme "None": the image is placed block for block on every socket, whatever
// the socket's bad blocks are.
#pragma once

#include "BadBlockMgr.h"

class BBMgr_None : public BadBlockMgr {
public:
    BBMgr_None(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
               FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start, u32 die_area_end,
               u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void BlockNumTranslate(u32 log, u32* phys) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    int BadBlocksReadNotify() override;
    ~BBMgr_None() override;
};
