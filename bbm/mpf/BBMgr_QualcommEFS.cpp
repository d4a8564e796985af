#include "BBMgr_QualcommEFS.h"

#include "BBMgrPlatform.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_QualcommEFS";
}

const EfsVariant BBMgr_QualcommEFS::kVariant{kFile, EfsCheck::StartGoodAndPaddingBelow, false};

BBMGR_REGISTER_SCHEME(QualcommEFS, 9, "Qualcomm MSM6100 EFS style", kFile, &BBMgr_QualcommEFS::Construct)

BadBlockMgr* BBMgr_QualcommEFS::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_QualcommEFS>(params);
}

BBMgr_QualcommEFS::~BBMgr_QualcommEFS() { bbmgr_platform::DebugText("BBMgr_QualcommEFS: dtor\n"); }
