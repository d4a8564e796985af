#include "BBMgr_Skip_MLC.h"

#include "BBMgrPlatform.h"
#include "MlcBlock0Pages.h"
#include "SkipTranslate.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_MLC";
}

BBMGR_REGISTER_SCHEME(SkipMLC, 98, "Skip Bad Blocks for MLC", kFile, &BBMgr_Skip_MLC::Construct)

BadBlockMgr* BBMgr_Skip_MLC::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Skip_MLC>(params);
}

void BBMgr_Skip_MLC::BlockNumTranslate(u32 log, u32* phys) { BlockNumTranslate(log, phys, 0); }

BadBlockMgr::u32 BBMgr_Skip_MLC::NumBlocksProgGet() { return bbm_skip::SkipLogicalBlocks(*this); }

BadBlockMgr::u32 BBMgr_Skip_MLC::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_Skip_MLC::BlockNumTranslate(u32 log, u32* phys, u32 start) {
    bbm_skip::SkipTranslate(*this, log, phys, start, kFile);
}

void BBMgr_Skip_MLC::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    mode = DATA_MODE_GANG;
    bbm_skip::LeaveOutBlock0Pages(blk, page, bbm_skip::kMlcBlock0Pages, data);
}

BBMgr_Skip_MLC::~BBMgr_Skip_MLC() { bbmgr_platform::DebugText("BBMgr_Skip_MLC: dtor\n"); }
