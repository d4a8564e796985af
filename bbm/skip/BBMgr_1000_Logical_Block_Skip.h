// "1000 Logical Block Skip": zones of 1024 physical blocks holding 1000 logical
// blocks each, bad blocks skipped inside a zone only; zone 0 holds one logical
// block more (logical 0 to 1000). A socket with more than 22 bad blocks in a
// zone is refused, so every logical block finds a good block in its own zone.
#pragma once

#include "ZoneSkip.h"

inline constexpr bbm_skip::SkipClass kBBMgr_1000_Logical_Block_SkipClass{"..\\BBMgr_1000_Logical_Block_Skip",
                                                                         "BBMgr_1000_Logical_Block_Skip: dtor\n"};
inline constexpr bbm_skip::ZoneForm kLogicalBlockSkipForm{true, 22};

class BBMgr_1000_Logical_Block_Skip
    : public bbm_skip::ZoneSkipScheme<BBMgr_1000_Logical_Block_Skip, kBBMgr_1000_Logical_Block_SkipClass,
                                      kLogicalBlockSkipForm> {
public:
    /// The base constructor, the zone count, then "Bad Block Marker Offset"
    /// (value 1 on 2048-word pages: mark offset 53).
    BBMgr_1000_Logical_Block_Skip(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                                  u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                                  u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                                  u32 bbmark_offset);
};
