// "FlashFX Pro 3.0 with MarvelECC": the FlashFX Pro 3.0 layout for Marvell
// PXA3xx ("Monahans") targets. The reserve area, logical layout, translation
// and map page are the 3.0 scheme's; the map copies and replacements come from
// the walk from the top (the map pair on the two highest adjacent good blocks,
// a good top block above a bad one given up; the replacements downwards from
// below the pair), and the spare area of each map page carries the 6-byte
// Monahans code of every 512-byte sector at spare byte 40 + 6k (each pair of
// code bytes swapped in the buffer on a 16-bit device). A device whose spare
// area cannot take the codes of its sectors is refused at Initialize.
#pragma once

#include "ftl/FlashFX3Scheme.h"

class BBMgrDatalight_v3MVECC : public ftl::FlashFX3Scheme {
public:
    BBMgrDatalight_v3MVECC(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                           u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                           u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                           u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    ~BBMgrDatalight_v3MVECC() override;

    /// The scheme's record: the 3.0 reserve rule, the walk from the top, the
    /// 16-bit mark pattern and the sector codes from spare byte 40.
    static ftl::Fx3Variant Variant();
};
