#include "BBMgr_MODE4.h"

#include "BBMgrPlatform.h"

BBMGR_REGISTER_SCHEME(MODE4, 53, "Techsonic Mode4 style", "..\\BBMgr_MODE4", &BBMgr_MODE4::Construct)

BadBlockMgr* BBMgr_MODE4::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MODE4>(params); }

BBMgr_MODE4::~BBMgr_MODE4() { bbmgr_platform::DebugText("BBMgr_MODE4: dtor\n"); }
