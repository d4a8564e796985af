// "BCM Rererved Style" (193): an RBA of 32 blocks per 1024 at the device's
// end; two table copies below it, searched from block RBA - 32 upward (RBA -
// 16 on pages above 2048 bytes) and from RBA - 1 downward; each bad block at
// or below the first table block goes to the highest free block from the top
// down. Page 0 of both copies carries the 32-bit big-endian table
// (0x8192A5A7), main area 0x00, with a BCH code over GF(2^13) in each 16-byte
// spare chunk; the copies' other pages are the image's. An image block
// between the copies that has no good block of its own (bad, or taken by a
// moved copy) fails the socket. No host settings.
#pragma once

#include "rba/ReplacementTable.h"

class BBMgrRBA4BCM : public rtable::Scheme {
public:
    BBMgrRBA4BCM(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
                 FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start, u32 die_area_end,
                 u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
};
