/*
 * Registers ID 6 on the inherited skip placement and replaces the base class's new-image reaction
 * with an empty one.
 */
#include "BBMgr_Qualcomm.h"

#include "BBMgrPlatform.h"

BBMGR_REGISTER_SCHEME(Qualcomm, 6, "Qualcomm MSM6100 style", "..\\BBMgr_Qualcomm", &BBMgr_Qualcomm::Construct)

BadBlockMgr* BBMgr_Qualcomm::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Qualcomm>(params);
}

void BBMgr_Qualcomm::NewImageDataNotify() {}

BBMgr_Qualcomm::~BBMgr_Qualcomm() { bbmgr_platform::DebugText("BBMgr_Qualcomm: dtor\n"); }
