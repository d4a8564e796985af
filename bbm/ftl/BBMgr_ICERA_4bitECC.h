// "BBM ICERA 4bit ECC": the ICERA layout (IceraScheme.h) for boot code that
// checks a 4-bit BCH code per 528-byte piece and reads the last block of the
// fourth boot code copy from header bytes 56..59.
#pragma once

#include "ftl/IceraScheme.h"

class BBMgr_ICERA_4bitECC : public ftl::IceraScheme {
public:
    BBMgr_ICERA_4bitECC(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
                FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start, u32 die_area_end,
                u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_ICERA_4bitECC() override;
};
