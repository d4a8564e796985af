// "Boot Rom": the relocation table of "Monahans BBM" with its pool from the
// framework's "RBA area: Number of blocks" (mandatory) and "RBA area: Start
// block", replacements counted down from the pool's top or, with "Reserved
// block direction" other than 1, up from its start, and the boot ROM's 30-byte
// BCH code of the table page (main area and spare bytes 0 to 31, the buffer as
// it stands) reversed into spare bytes 32 to 61.
#pragma once

#include "rba/RelocationTable.h"

class BBMgr_BootRom : public rba::RelocationScheme {
public:
    BBMgr_BootRom(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
                  FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start, u32 die_area_end,
                  u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_BootRom() override;
};
