#include "BBMgr_1000_Logical_Block_Skip.h"

#include "MarkOffsetSetting.h"

BBMGR_REGISTER_SCHEME(LogicalBlockSkip1000, 21, "1000 Logical Block Skip", kBBMgr_1000_Logical_Block_SkipClass.file,
                      &BBMgr_1000_Logical_Block_Skip::Construct)

BBMgr_1000_Logical_Block_Skip::BBMgr_1000_Logical_Block_Skip(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk,
                                                             u32 blk_bad_max, u32 page_size, u32 spare_sz,
                                                             FlashProgAPI* prog_api_p, u8 dev_width,
                                                             u32 die_area_start, u32 die_image_start,
                                                             u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                                                             u32 bbmark_offset)
    : ZoneSkipScheme(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                     die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset) {
    m_zone_count = static_cast<u16>(dev_blocks / bbm_skip::kZoneBlocks);
    MarkOffsetFromSetting(*this, 0x35, __LINE__, kBBMgr_1000_Logical_Block_SkipClass.file);
}
