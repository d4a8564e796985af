#include "BBMgr_GenericMPF.h"

#include "BBMgrPlatform.h"
#include "SpecialMarkTable.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_GenericMPF";
}

BBMGR_REGISTER_SCHEME(GenericMPF, 116, "Generic Multiple Partition", kFile, &BBMgr_GenericMPF::Construct)

BadBlockMgr* BBMgr_GenericMPF::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_GenericMPF>(params);
}

void BBMgr_GenericMPF::Initialize() {
    BadBlockMgr::Initialize();
    m_file = kFile;
    m_mapRules.shortageText = "Not enough blocks in partition %d on DUT%d \n";
    if (LoadTable(mpf::QmpForm(), kFile)) mpf::SelectDataOnly(*this, m_table);
    AllocateMaps(kFile);

    // The mark is compared in spare words 0 and 5; the other words are skipped.
    if (m_mark.built() || !m_mark.create(*this, 7, kFile)) return;
    bbm_mark::WriteMarkCodes(*this, m_mark.codes(), m_mark.size(), {SPBBMARK_LOW_AND, {0, 5}},
                             {SPBBMARK_WORD_AND, {0, 5}}, __LINE__, kFile);
}

bool BBMgr_GenericMPF::HasSpecialBBmark() { return m_page_size <= 512 && m_mark.built(); }

BBMgr_GenericMPF::~BBMgr_GenericMPF() { bbmgr_platform::DebugText("BBMgr_GenericMPF: dtor\n"); }
