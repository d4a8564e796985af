/*
 * Offers skip placement under ID 192, with translation and block bounds delegated to the shared
 * bbm_skip helpers. The two-argument translation forwards with start 0, and reading uses the same
 * bound as programming. No method defined here touches page data or computes an error correction
 * code.
 */
#include "BBMgr_Skip_Monahans_ECC.h"

#include "BBMgrPlatform.h"
#include "SkipTranslate.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_Monahans_ECC";
}

BBMGR_REGISTER_SCHEME(SkipMonahansECC, 192, "Skip With Monahans ECC", kFile, &BBMgr_Skip_Monahans_ECC::Construct)

BadBlockMgr* BBMgr_Skip_Monahans_ECC::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Skip_Monahans_ECC>(params);
}

void BBMgr_Skip_Monahans_ECC::BlockNumTranslate(u32 log, u32* phys) { BlockNumTranslate(log, phys, 0); }

BadBlockMgr::u32 BBMgr_Skip_Monahans_ECC::NumBlocksProgGet() { return bbm_skip::SkipLogicalBlocks(*this); }

BadBlockMgr::u32 BBMgr_Skip_Monahans_ECC::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_Skip_Monahans_ECC::BlockNumTranslate(u32 log, u32* phys, u32 start) {
    bbm_skip::SkipTranslate(*this, log, phys, start, kFile);
}

BBMgr_Skip_Monahans_ECC::~BBMgr_Skip_Monahans_ECC() {
    bbmgr_platform::DebugText("BBMgr_Skip_Monahans_ECC: dtor\n");
}
