// "Multiple Parition Skip for MLC" (ID 153): the Harman variant for multi-level-cell devices: as "Harman Multiple
// Partition style", and while programming an image page of all 0xFF is left out (it must stay truly erased).
#include "mpf/QmpVariant.h"

namespace {

const mpf::QmpVariantRules kRules{"..\\BBMgr_SkipMPF_MLC",
                                  "BBMgr_SkipMPF_MLC",
                                  mpf::QmpForm(),
                                  "Not enough blocks in partition %d on DUT%d \n",
                                  &mpf::Fixed64Marks,
                                  nullptr,
                                  true};

class BBMgr_SkipMPF_MLC : public mpf::QmpVariant {
public:
    template <class... Args>
    explicit BBMgr_SkipMPF_MLC(Args... args) : QmpVariant(kRules, args...) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_SkipMPF_MLC>(params); }
};

}  // namespace

BBMGR_REGISTER_SCHEME(SkipMPF_MLC, 153, "Multiple Parition Skip for MLC", "..\\BBMgr_SkipMPF_MLC",
                      &BBMgr_SkipMPF_MLC::Construct)
