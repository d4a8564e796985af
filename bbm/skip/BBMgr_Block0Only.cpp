#include "BBMgr_Block0Only.h"

#include "BBMgrPlatform.h"
#include "BuildAnnouncement.h"

BBMGR_REGISTER_SCHEME(Block0Only, 209, "Block 0 Only", "..\\BBMgr_Block0Only", &BBMgr_Block0OnlyType::Construct)

BBMgr_Block0OnlyType::BBMgr_Block0OnlyType(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                                           u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width,
                                           u32 die_area_start, u32 die_image_start, u32 die_area_end,
                                           u32 die_image_end, u32 dev_area_size, u32 bbmark_offset)
    : BBMgr_Skip(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                 die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset) {
    bbmgr_platform::DebugText("BBMgr_Block0OnlyType: construct\n");
}

BadBlockMgr* BBMgr_Block0OnlyType::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Block0OnlyType>(params);
}

void BBMgr_Block0OnlyType::Initialize() {
    bbmgr::DebugBuildTime();
    BadBlockMgr::Initialize();
    m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, 0, true);
    // Blocks 1 to m_dev_blocks - 2 leave the selection; the last block keeps the
    // host's choice (and a device of one or two blocks has nothing to take out).
    for (u32 block = 1; block + 1 < m_dev_blocks; ++block) {
        m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, block, false);
    }
    m_prog_api_p->SectorSelectCommit();
}

// With 1024 device blocks, 1024 image blocks and 20 bad blocks allowed this answers 1024, where
// the inherited bound answers 1004.
BadBlockMgr::u32 BBMgr_Block0OnlyType::NumBlocksProgGet() { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }

BadBlockMgr::u32 BBMgr_Block0OnlyType::NumBlocksReadGet() { return NumBlocksProgGet(); }

BBMgr_Block0OnlyType::~BBMgr_Block0OnlyType() { bbmgr_platform::DebugText("BBMgr_Block0OnlyType: dtor\n"); }
