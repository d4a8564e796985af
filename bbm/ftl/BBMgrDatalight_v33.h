// "Datalight FlashFX Pro 3.3": the image block for block; B = "BB: max allowed"
// (below the device's blocks, else (D x 24) / 1024) blocks at the top are the
// operator's reserved area, and the dBBM header (DbbmHeader.h) describes the
// top B + 2 blocks. Each socket's header replaces the main area of page 0 of
// the image's second-to-last logical block, on the good block below the
// socket's highest good block; its bad blocks at or below D - B take the next
// good blocks from the top down. The header pages' spare areas are the image's.
// Base of the BCM5892 variant.
#pragma once

#include "ftl/FlashFX33Scheme.h"

class BBMgrDatalight_v33 : public ftl::FlashFX33Scheme {
public:
    BBMgrDatalight_v33(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                       u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start,
                       u32 die_area_end, u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgrDatalight_v33() override;

protected:
    /// For the variants: the 3.3 layout with errors under their own file name.
    BBMgrDatalight_v33(const char* file, u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                       u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                       u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                       u32 bbmark_offset);
};
