// "Datalight FlashFX Pro 3.0": what the FlashFX Pro 3.0 flash layer expects on
// a NAND device. The image fills the user area block for block from block 0;
// the last (D x 24) / 1024 blocks are the reserve area, where each socket's bad
// blocks are replaced from the top down (lowest bad block first) and two
// adjacent good blocks, found from the top, hold the two map copies (page 0
// each, the rest of the block 0xFF). On a 16-bit device the map pages are
// byte-pair exchanged and the engine's bad block scan compares the low byte of
// spare words 0 and 2. Base of the FlashFX Pro 4.1 schemes, which add their
// spare-area fields to the map pages.
#pragma once

#include "ftl/FlashFX3Scheme.h"

class BBMgrDatalight_v3 : public ftl::FlashFX3Scheme {
public:
    BBMgrDatalight_v3(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
                      FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start,
                      u32 die_area_end, u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgrDatalight_v3() override;

    /// The software ECC of the FlashFX 4.1 map pages (see Hamming512.h).
    static u32 DclEccGenerate(const u8* data, u32 count);

    /// The scheme's record: the 3.0 layer's reserve rule and walk, the 16-bit
    /// mark pattern, map pages with an all-FF spare area.
    static ftl::Fx3Variant Variant(const char* file);

protected:
    /// For the 4.1 schemes: the 3.0 layout with their own record.
    BBMgrDatalight_v3(const ftl::Fx3Variant& variant, u32 dev_blocks, u32 img_blocks, u32 pages_per_blk,
                      u32 blk_bad_max, u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width,
                      u32 die_area_start, u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                      u32 bbmark_offset);
};
