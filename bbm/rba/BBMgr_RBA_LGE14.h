// "RBALGE14" (277): the small LGE layout: the user area from block 1
// (logical k on physical k + 1), one table copy on physical block 0 (logical
// block 959), the RBA from 960 to the end. The table is 32-bit little-endian
// (0x8192A5A6) in the data parts of four 528-byte sectors, each with its
// GF(2^10) Reed-Solomon code in spare bytes 6 to 15; the table block's other
// pages are the blank page. A bad block 0 fails the socket (the table's
// block). No host settings.
#pragma once

#include "rba/ReplacementTable.h"

class BBMgrRBALGE14 : public rtable::Scheme {
public:
    BBMgrRBALGE14(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
                 FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start, u32 die_area_end,
                 u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
};
