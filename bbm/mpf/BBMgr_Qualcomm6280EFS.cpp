#include "BBMgr_Qualcomm6280EFS.h"

#include "BBMgrPlatform.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Qualcomm6280EFS";
}

const EfsVariant BBMgr_Qualcomm6280EFS::kVariant{kFile, EfsCheck::TotalWithinPadding, false};

BBMGR_REGISTER_SCHEME(Qualcomm6280EFS, 56, "Qualcomm MSM6280 EFS style", kFile, &BBMgr_Qualcomm6280EFS::Construct)

BadBlockMgr* BBMgr_Qualcomm6280EFS::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Qualcomm6280EFS>(params);
}

BBMgr_Qualcomm6280EFS::~BBMgr_Qualcomm6280EFS() { bbmgr_platform::DebugText("BBMgr_Qualcomm6280EFS: dtor\n"); }
