#include "BBMgr_QMPBRCMECC.h"

#include "BBMgrPlatform.h"

BBMGR_REGISTER_SCHEME(QMPBRCMECC, 231, "QMP with BRCM ECC", "..\\BBMgr_QMPBRCMECC", &BBMgr_QMP_BRCM_ECC::Construct)

BadBlockMgr* BBMgr_QMP_BRCM_ECC::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_QMP_BRCM_ECC>(params);
}

void BBMgr_QMP_BRCM_ECC::Announce(const char* line) { bbmgr_platform::DebugText("%s", line); }

void BBMgr_QMP_BRCM_ECC::Initialize() {
    Announce("BBMgr_QMP_BRCM_ECC Initialize()\n");
    BBMgr_QualcommMPF::Initialize();
}

BBMgr_QMP_BRCM_ECC::~BBMgr_QMP_BRCM_ECC() { Announce("BBMgr_QMP_BRCM_ECC Destruct()\n"); }
