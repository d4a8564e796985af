#include "BBMgr_X-Loader_Skip.h"

BBMGR_REGISTER_SCHEME(XLoaderSkip, 114, "X-Loader Skip", "..\\BBMgr_X-Loader_Skip", &BBMgr_XLoader_Skip::Construct)

BadBlockMgr* BBMgr_XLoader_Skip::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_XLoader_Skip>(params);
}
