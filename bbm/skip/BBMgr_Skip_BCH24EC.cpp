/*
 * Registers ID 251 for inherited skip behaviour; only the construction and the destructor's debug
 * text are its own.
 */
#include "BBMgr_Skip_BCH24EC.h"

#include "BBMgrPlatform.h"

BBMGR_REGISTER_SCHEME(SkipBCH24EC, 251, "Skip BCH24-EC", "..\\BBMgr_Skip_BCH24EC", &BBMgr_Skip_BCH24EC::Construct)

BadBlockMgr* BBMgr_Skip_BCH24EC::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Skip_BCH24EC>(params);
}

BBMgr_Skip_BCH24EC::~BBMgr_Skip_BCH24EC() { bbmgr_platform::DebugText("BBMgr_Skip_BCH24EC: dtor\n"); }
