// "Marvell Multiple Partition style" (ID 283): the 16 "MMP Partition N" settings and a fixed mark table for 224-byte
// spare areas (spare bytes 0 and 90; words 0 and 45 on 16-bit devices). A device whose spare area ends before the
// second mark cannot carry the table: it is refused at Initialize.
#include "SpecialMarkTable.h"
#include "mpf/QmpVariant.h"

namespace {

mpf::PartitionForm MmpForm() {
    mpf::PartitionForm f = mpf::QmpForm();
    f.startName = "MMP Partition %u Start";
    f.endName = "MMP Partition %u End";
    f.lengthName = "MMP Partition %u Length";
    return f;
}

void MarvellMarks(BadBlockMgr& mgr, mpf::MarkTable& table, const char* file) {
    const mpf::u16 code = mpf::WordMarkCode(mgr, file);
    if (code == SPBBMARK_SKIP || !table.create(mgr, code == SPBBMARK_LOW_AND ? 225 : 113, file)) return;
    bbm_mark::WriteMarkCodes(mgr, table.codes(), table.size(), {SPBBMARK_LOW_AND, {0, 90}},
                             {SPBBMARK_WORD_AND, {0, 45}}, __LINE__, file);
}

const mpf::QmpVariantRules kRules{
    "..\\BBMgr_MarvellMPF", "MarvellMPF", MmpForm(), "Not enough blocks in partition %d on SKT %d \n",
    &MarvellMarks,          nullptr,      false};

class MarvellMPF : public mpf::QmpVariant {
public:
    template <class... Args>
    explicit MarvellMPF(Args... args) : QmpVariant(kRules, args...) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<MarvellMPF>(params); }
};

}  // namespace

BBMGR_REGISTER_SCHEME(MarvellMPF, 283, "Marvell Multiple Partition style", "..\\BBMgr_MarvellMPF",
                      &MarvellMPF::Construct)
