#include "BBMgr_Skip_MLC3.h"

#include "AllFFPageSkip.h"
#include "BBMgrPlatform.h"
#include "SkipTranslate.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_MLC3";
}

BBMGR_REGISTER_SCHEME(SkipMLC3, 139, "Skip bad blocks MLC3", kFile, &BBMgr_Skip_MLC3::Construct)

BadBlockMgr* BBMgr_Skip_MLC3::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Skip_MLC3>(params);
}

void BBMgr_Skip_MLC3::BlockNumTranslate(u32 log, u32* phys) { BlockNumTranslate(log, phys, 0); }

BadBlockMgr::u32 BBMgr_Skip_MLC3::NumBlocksProgGet() { return bbm_skip::SkipLogicalBlocks(*this); }

BadBlockMgr::u32 BBMgr_Skip_MLC3::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_Skip_MLC3::BlockNumTranslate(u32 log, u32* phys, u32 start) {
    bbm_skip::SkipTranslate(*this, log, phys, start, kFile);
}

void BBMgr_Skip_MLC3::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    mode = DATA_MODE_GANG;
    bbm_skip::SkipAllFFPage(*m_prog_api_p, blk, page, m_page_sz_bytes, data);
}

BBMgr_Skip_MLC3::~BBMgr_Skip_MLC3() { bbmgr_platform::DebugText("BBMgr_Skip_MLC3: dtor\n"); }
