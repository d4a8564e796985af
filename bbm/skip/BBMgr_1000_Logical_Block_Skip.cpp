#include "BBMgr_1000_Logical_Block_Skip.h"

#include "BBMgrPlatform.h"
#include "MarkOffsetSetting.h"
#include "ZoneSkip.h"

namespace {
constexpr bbm_skip::ZoneForm kForm{true, "..\\BBMgr_1000_Logical_Block_Skip"};
}

BBMGR_REGISTER_SCHEME(LogicalBlockSkip1000, 21, "1000 Logical Block Skip", kForm.file,
                      &BBMgr_1000_Logical_Block_Skip::Construct)

BBMgr_1000_Logical_Block_Skip::BBMgr_1000_Logical_Block_Skip(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk,
                                                             u32 blk_bad_max, u32 page_size, u32 spare_sz,
                                                             FlashProgAPI* prog_api_p, u8 dev_width,
                                                             u32 die_area_start, u32 die_image_start,
                                                             u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                                                             u32 bbmark_offset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset),
      m_zone_count(static_cast<u16>(dev_blocks / bbm_skip::kZoneBlocks)) {
    MarkOffsetFromSetting(*this, 0x35, __LINE__, kForm.file);
}

BadBlockMgr* BBMgr_1000_Logical_Block_Skip::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_1000_Logical_Block_Skip>(params);
}

void BBMgr_1000_Logical_Block_Skip::Initialize() {
    if (m_zone_count == 0) {
        m_prog_api_p->ErrorThrow(553, __LINE__, kForm.file,
                                 "Device does not contain the correct number of blocks for this method");
    }
    BadBlockMgr::Initialize();
}

void BBMgr_1000_Logical_Block_Skip::BlockNumTranslate(u32 log, u32* phys) {
    bbm_skip::ZoneTranslate(*this, log, phys, kForm);
}

BadBlockMgr::u32 BBMgr_1000_Logical_Block_Skip::NumBlocksProgGet() {
    return bbm_skip::ZoneLogicalBlocks(*this, m_zone_count, kForm);
}

BadBlockMgr::u32 BBMgr_1000_Logical_Block_Skip::NumBlocksReadGet() { return NumBlocksProgGet(); }

int BBMgr_1000_Logical_Block_Skip::BadBlocksReadNotify() {
    const int base = BadBlockMgr::BadBlocksReadNotify();
    if (base != 0) return base;
    return bbm_skip::ZoneCheck(*this, m_zone_count, kZoneBadLimit);
}

BBMgr_1000_Logical_Block_Skip::~BBMgr_1000_Logical_Block_Skip() {
    bbmgr_platform::DebugText("BBMgr_1000_Logical_Block_Skip: dtor\n");
}
