#include "BBMgr_QualcommMPF.h"

#include "BBMgrPlatform.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_QualcommMPF";
}

BBMGR_REGISTER_SCHEME(QualcommMPF, 26, "Qualcomm Multiple Partition style", kFile, &BBMgr_QualcommMPF::Construct)

BadBlockMgr* BBMgr_QualcommMPF::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_QualcommMPF>(params);
}

void BBMgr_QualcommMPF::Initialize() {
    BadBlockMgr::Initialize();
    m_deselected = SetUpQmp(kFile);

    const u32 codes = mpf::SpareByteCodes(*this, kFile);
    if (codes == 0 || m_mark.built()) return;
    m_mark.create(*this, codes, kFile);
    mpf::ApplyMarkSettings(*this, m_mark, kFile);
}

BBMgr_QualcommMPF::~BBMgr_QualcommMPF() { bbmgr_platform::DebugText("BBMgr_QualcommMPF: dtor\n"); }
