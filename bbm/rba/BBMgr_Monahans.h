// "Monahans BBM": the relocation table of PXA3xx-class boot ROMs in the last
// page of block 0, every bad block sent to a block of the reserved pool at the
// device end (counted down from its top), and with "Spare area" set the 6-byte
// Hamming code of each 512-byte sector of the table page in spare bytes 40 to
// 63. Settings "MON: Number of Reserved blocks" (mandatory), "MON: Next Block
// of Reserved Area", "MON: Force filling FF to reserved bad block tables".
// The layout is in rba/RelocationTable.h.
#pragma once

#include "rba/RelocationTable.h"

class BBMgr_Monahans : public rba::RelocationScheme {
public:
    BBMgr_Monahans(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
                   FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start, u32 die_area_end,
                   u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_Monahans() override;
};
