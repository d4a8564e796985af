/*
 * Registers the scheme and leaves its work to the shared skip helpers: translation starts at block
 * 0, and the block count is the image size, capped at what remains once the allowed bad blocks are
 * set aside. Reading uses the programming count.
 */
#include "BBMgr_Thales_Nav_Skip.h"

#include "BBMgrPlatform.h"
#include "SkipTranslate.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Thales_Nav_Skip";
}

BBMGR_REGISTER_SCHEME(ThalesNavSkip, 23, "Thales Navigation Skip", kFile, &BBMgr_Thales_Nav_Skip::Construct)

BadBlockMgr* BBMgr_Thales_Nav_Skip::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Thales_Nav_Skip>(params);
}

void BBMgr_Thales_Nav_Skip::BlockNumTranslate(u32 log, u32* phys) {
    bbm_skip::SkipTranslate(*this, log, phys, 0, kFile);
}

BadBlockMgr::u32 BBMgr_Thales_Nav_Skip::NumBlocksProgGet() { return bbm_skip::SkipLogicalBlocks(*this); }

BadBlockMgr::u32 BBMgr_Thales_Nav_Skip::NumBlocksReadGet() { return NumBlocksProgGet(); }

BBMgr_Thales_Nav_Skip::~BBMgr_Thales_Nav_Skip() { bbmgr_platform::DebugText("BBMgr_Thales_Nav_Skip: dtor\n"); }
