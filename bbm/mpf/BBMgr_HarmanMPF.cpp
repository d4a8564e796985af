// "Harman Multiple Partition style" (ID 190): the 16 "QMP Partition N" settings, a 64-code mark table whatever the
// page, and the DUT shortage text.
#include "mpf/QmpVariant.h"

namespace {

const mpf::QmpVariantRules kRules{
    "..\\BBMgr_HarmanMPF", "BBMgr_HarmanMPF", mpf::QmpForm(), "Not enough blocks in partition %d on DUT%d \n",
    &mpf::Fixed64Marks,    nullptr,           false};

class BBMgr_HarmanMPF : public mpf::QmpVariant {
public:
    template <class... Args>
    explicit BBMgr_HarmanMPF(Args... args) : QmpVariant(kRules, args...) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_HarmanMPF>(params); }
};

}  // namespace

BBMGR_REGISTER_SCHEME(HarmanMPF, 190, "Harman Multiple Partition style", "..\\BBMgr_HarmanMPF",
                      &BBMgr_HarmanMPF::Construct)
