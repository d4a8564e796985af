// "Monahans with InternalECC": the relocation table of "Monahans BBM" for
// devices whose own on-chip ECC fills the spare area: every block is
// programmed with the device's on-chip ECC, and with "Spare area" set the
// table page leaves bytes 8 to 15 of each 16-byte spare group erased for it.
#pragma once

#include "rba/RelocationTable.h"

class BBMgr_Monahans_InternalECC : public rba::RelocationScheme {
public:
    BBMgr_Monahans_InternalECC(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                               u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                               u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                               u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_Monahans_InternalECC() override;
};
