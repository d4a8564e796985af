#include "BBMgr_Skip_MLC4.h"

#include "BBMgrPlatform.h"
#include "MlcBlock0Pages.h"
#include "SkipTranslate.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_MLC4";
}

BBMGR_REGISTER_SCHEME(SkipMLC4, 176, "Skip bad blocks MLC4", kFile, &BBMgr_Skip_MLC4::Construct)

BadBlockMgr* BBMgr_Skip_MLC4::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Skip_MLC4>(params);
}

void BBMgr_Skip_MLC4::BlockNumTranslate(u32 log, u32* phys) { BlockNumTranslate(log, phys, 0); }

BadBlockMgr::u32 BBMgr_Skip_MLC4::NumBlocksProgGet() { return bbm_skip::SkipLogicalBlocks(*this); }

BadBlockMgr::u32 BBMgr_Skip_MLC4::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_Skip_MLC4::BlockNumTranslate(u32 log, u32* phys, u32 start) {
    bbm_skip::SkipTranslate(*this, log, phys, start, kFile);
}

void BBMgr_Skip_MLC4::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    mode = DATA_MODE_GANG;
    bbm_skip::LeaveOutBlock0Pages(blk, page, bbm_skip::kMlc2Block0Pages, data);
}

BBMgr_Skip_MLC4::~BBMgr_Skip_MLC4() { bbmgr_platform::DebugText("BBMgr_Skip_MLC4: dtor\n"); }
