// "RBALGE25" (275): the fixed LGE layout: the image in blocks 0 to 1975, two
// table copies in the window 1976 to 1983 (the lowest and the highest good
// block), the RBA from 1984 to the end; each bad block below 1984 goes to the
// highest free block from the top down. Page 0 of both copies carries the
// 32-bit big-endian table (0x8192A5A7, count, next free block, pairs), every
// other page of them the blank page (main 0x00), all with the Broadcom-style
// BCH code in each 16-byte spare chunk. Needs more than 1984 blocks: on a
// smaller device Initialize refuses it. No host settings.
#pragma once

#include "rba/ReplacementTable.h"

class BBMgrRBALGE25 : public rtable::Scheme {
public:
    BBMgrRBALGE25(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
                 FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start, u32 die_area_end,
                 u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

protected:
    /// The same scheme with another fixed layout (a derived scheme's record).
    BBMgrRBALGE25(const rtable::Record& record, u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
                 FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start, u32 die_area_end,
                 u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);
};
