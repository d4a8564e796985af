// "BBM ICERA": the ICERA header and bad block bitmap layout (IceraScheme.h)
// with the 14-bit Hamming code of each 528-byte fragment in the spare area.
#pragma once

#include "ftl/IceraScheme.h"

class BBMgr_ICERA : public ftl::IceraScheme {
public:
    BBMgr_ICERA(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
                FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start, u32 die_area_end,
                u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_ICERA() override;
};
