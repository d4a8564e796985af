// "Monahans with BCH ECC": the relocation table and settings of "Monahans BBM"
// whose table page carries, with "Spare area" set, the boot ROM's 30-byte BCH
// code reversed into spare bytes 32 to 61, computed over the page in device
// byte order (a pair-swapped copy on 16-bit devices). Its debug lines are
// those of "Monahans BBM".
#pragma once

#include "rba/RelocationTable.h"

class BBMgr_Monahans_with_BCH_ECC : public rba::RelocationScheme {
public:
    BBMgr_Monahans_with_BCH_ECC(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                                u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                                u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                                u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_Monahans_with_BCH_ECC() override;
};
