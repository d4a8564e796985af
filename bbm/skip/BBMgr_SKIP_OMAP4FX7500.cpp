/*
 * Replaces only the three-argument translation of BBMgr_Skip. The engine's two-argument call still
 * arrives here, because the inherited form forwards virtually with start 0, and the block bounds
 * keep the inherited reserve.
 */
#include "BBMgr_SKIP_OMAP4FX7500.h"

#include "BBMgrPlatform.h"
#include "SkipTranslate.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_SKIP_OMAP4FX7500";
}

BBMGR_REGISTER_SCHEME(SkipOMAP4FX7500, 228, "SKIP OMAP4FX7500", kFile, &BBMgr_SKIP_OMAP4FX7500::Construct)

BadBlockMgr* BBMgr_SKIP_OMAP4FX7500::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_SKIP_OMAP4FX7500>(params);
}

void BBMgr_SKIP_OMAP4FX7500::BlockNumTranslate(u32 log, u32* phys, u32 start) {
    bbm_skip::SkipTranslateBlock0Fixed(*this, log, phys, start, kFile);
}

BBMgr_SKIP_OMAP4FX7500::~BBMgr_SKIP_OMAP4FX7500() { bbmgr_platform::DebugText("BBMgr_SKIP_OMAP4FX7500: dtor\n"); }
