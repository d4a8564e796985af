#include "BBMgr_SkipMPF_No_OMAP.h"

#include "BBMgrPlatform.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_SkipMPF_No_OMAP";
}

BBMGR_REGISTER_SCHEME(SkipMPF_No_OMAP, 149, "Skip with Partition style", kFile, &BBMgr_SkipMPF_No_OMAP::Construct)

BadBlockMgr* BBMgr_SkipMPF_No_OMAP::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_SkipMPF_No_OMAP>(params);
}

void BBMgr_SkipMPF_No_OMAP::Initialize() {
    BadBlockMgr::Initialize();
    // Partition 1 loses its reserve too: with all its blocks selected, a bad block
    // in it would push its last block past its end.
    SetUpSmp(kPartitions, kFile, 0, false);
}

BBMgr_SkipMPF_No_OMAP::~BBMgr_SkipMPF_No_OMAP() { bbmgr_platform::DebugText("BBMgr_SkipMPF_No_OMAP: dtor\n"); }
