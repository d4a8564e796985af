#include "BBMgr_QualcommSkipEFS.h"

#include "BBMgrPlatform.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_QualcommSkipEFS";
}

const EfsVariant BBMgr_QualcommSkipEFS::kVariant{kFile, EfsCheck::PaddingUpToStart, true};

BBMGR_REGISTER_SCHEME(QualcommSkipEFS, 43, "Qualcomm MSM EFS Skip", kFile, &BBMgr_QualcommSkipEFS::Construct)

BadBlockMgr* BBMgr_QualcommSkipEFS::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_QualcommSkipEFS>(params);
}

BBMgr_QualcommSkipEFS::~BBMgr_QualcommSkipEFS() { bbmgr_platform::DebugText("BBMgr_QualcommSkipEFS: dtor\n"); }
