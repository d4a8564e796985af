#include "BBMgr_MODE5.h"

#include "BBMgrPlatform.h"

BBMGR_REGISTER_SCHEME(MODE5, 72, "Techsonic Mode5 style", "..\\BBMgr_MODE5", &BBMgr_MODE5::Construct)

BadBlockMgr* BBMgr_MODE5::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MODE5>(params); }

BBMgr_MODE5::~BBMgr_MODE5() { bbmgr_platform::DebugText("BBMgr_MODE5: dtor\n"); }
