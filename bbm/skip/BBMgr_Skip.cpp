/*
 * Implements plain skip placement as thin wrappers that pass the scheme object to the shared
 * bbm_skip helpers.
 */
#include "BBMgr_Skip.h"

#include "BBMgrPlatform.h"
#include "SkipTranslate.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip";
}

BBMGR_REGISTER_SCHEME(Skip, 1, "Skip Bad Blocks", kFile, &BBMgr_Skip::Construct)

BadBlockMgr* BBMgr_Skip::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip>(params); }

void BBMgr_Skip::BlockNumTranslate(u32 log, u32* phys) { BlockNumTranslate(log, phys, 0); }

BadBlockMgr::u32 BBMgr_Skip::NumBlocksProgGet() { return bbm_skip::SkipLogicalBlocks(*this); }

BadBlockMgr::u32 BBMgr_Skip::NumBlocksReadGet() { return NumBlocksProgGet(); }

// With start 0 and block 2 bad on a socket, logical blocks 1 and 2 land on physical 1 and 3 there.
void BBMgr_Skip::BlockNumTranslate(u32 log, u32* phys, u32 start) {
    bbm_skip::SkipTranslate(*this, log, phys, start, kFile);
}

BBMgr_Skip::~BBMgr_Skip() { bbmgr_platform::DebugText("BBMgr_Skip: dtor\n"); }
