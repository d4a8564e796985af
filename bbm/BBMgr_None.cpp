#include "BBMgr_None.h"

#include "BBMgrPlatform.h"
#include "MarkOffsetSetting.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_None";
}

BBMGR_REGISTER_SCHEME(None, 0, "None", "..\\BBMgr_None", &BBMgr_None::Construct)

BBMgr_None::BBMgr_None(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                       u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                       u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                       u32 bbmark_offset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset) {
    MarkOffsetFromSetting(*this, 0x30, 108, kFile);
}

BadBlockMgr* BBMgr_None::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_None>(params); }

void BBMgr_None::BlockNumTranslate(u32 log, u32* phys) {
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = log;
}

// Programming is capped at the device: 1100 image blocks on 1024 device blocks give 1024.
BadBlockMgr::u32 BBMgr_None::NumBlocksProgGet() { return m_img_blocks < m_dev_blocks ? m_img_blocks : m_dev_blocks; }

BadBlockMgr::u32 BBMgr_None::NumBlocksReadGet() { return m_img_blocks; }

int BBMgr_None::BadBlocksReadNotify() { return 0; }

BBMgr_None::~BBMgr_None() { bbmgr_platform::DebugText("BBMgr_None: dtor\n"); }
