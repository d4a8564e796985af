// "Monahans with AtmelECC": the relocation table of "Monahans BBM" whose table
// page carries, with "Spare area" set, the two 3-byte Atmel codes of each
// 512-byte sector at spare 40 + 6k; on 16-bit devices the bytes of each code
// word are swapped unless "ECC Byte Swap Enable" is set.
#pragma once

#include "rba/RelocationTable.h"

class BBMgr_Monahans_AtmelECC : public rba::RelocationScheme {
public:
    BBMgr_Monahans_AtmelECC(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                            u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                            u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                            u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_Monahans_AtmelECC() override;
};
