// "HYUNDAI" (218): a reserved area of 20 blocks per 1024 below two table
// blocks at the device's end (D - 2, D - 1); each bad block at or below the
// RBA start goes to the highest free RBA block, and page 0 of both table
// blocks carries the 16-bit table (0x817E, count, {bad, replacement} pairs,
// 0xFF fill) with its 3-byte Hamming code at spare bytes 6 to 8. The table
// blocks' other pages are the image's. No host settings.
#pragma once

#include "rba/ReplacementTable.h"

class BBMgrHYUNDAI : public rtable::Scheme {
public:
    BBMgrHYUNDAI(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
                 FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start, u32 die_area_end,
                 u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
};
