// "Monahans with InternalECC V2": the relocation table of "Monahans BBM" for
// targets that read their first "OMAP ECC Block Cnt" blocks (1 when absent)
// without the device's on-chip ECC and every later block with it. The table
// page carries the 6-byte codes while block 0 is one of the first, else the
// erased bytes of "Monahans with InternalECC".
#pragma once

#include "rba/RelocationTable.h"

class BBMgr_Monahans_InternalECC_V2 : public rba::RelocationScheme {
public:
    BBMgr_Monahans_InternalECC_V2(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                                  u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                                  u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                                  u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_Monahans_InternalECC_V2() override;
};
