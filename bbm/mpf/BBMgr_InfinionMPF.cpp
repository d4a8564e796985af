// "Infinion Multiple Partitions style" (ID 136): the 16 "IMP Partition N" settings and a fixed 55-code mark table
// (spare bytes 0, 52 and 53; words 0, 26 and 27 on 16-bit devices) that the engine uses only on pages of more than 512
// main-area words.
#include "SpecialMarkTable.h"
#include "mpf/QmpVariant.h"

namespace {

mpf::PartitionForm ImpForm() {
    mpf::PartitionForm f = mpf::QmpForm();
    f.startName = "IMP Partition %u Start";
    f.endName = "IMP Partition %u End";
    f.lengthName = "IMP Partition %u Length";
    return f;
}

void InfinionMarks(BadBlockMgr& mgr, mpf::MarkTable& table, const char* file) {
    if (mpf::WordMarkCode(mgr, file) == SPBBMARK_SKIP || !table.create(mgr, 55, file)) return;
    bbm_mark::WriteMarkCodes(mgr, table.codes(), table.size(), {SPBBMARK_LOW_AND, {0, 52, 53}},
                             {SPBBMARK_WORD_AND, {0, 26, 27}}, __LINE__, file);
}

bool InfinionMarkUsable(const BadBlockMgr& mgr) { return mgr.m_page_size > 512; }

const mpf::QmpVariantRules kRules{
    "..\\BBMgr_InfinionMPF", "BBMgr_InfinionMPF", ImpForm(), "Not enough blocks in partition %d on DUT%d \n",
    &InfinionMarks,          &InfinionMarkUsable, false};

class BBMgr_InfinionMPF : public mpf::QmpVariant {
public:
    template <class... Args>
    explicit BBMgr_InfinionMPF(Args... args) : QmpVariant(kRules, args...) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_InfinionMPF>(params); }
};

}  // namespace

BBMGR_REGISTER_SCHEME(InfinionMPF, 136, "Infinion Multiple Partitions style", "..\\BBMgr_InfinionMPF",
                      &BBMgr_InfinionMPF::Construct)
