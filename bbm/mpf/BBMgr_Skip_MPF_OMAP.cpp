// "Qualcomm Multiple Partition style" (ID 217): the 16 "QMP Partition N" settings and a mark table sized by the main
// area (512 bytes: 16 codes, 2048: 64, 4096: 224; other pages have no table and the engine scans without one).
#include "mpf/QmpVariant.h"

namespace {

void OmapMarks(BadBlockMgr& mgr, mpf::MarkTable& table, const char* file) {
    const mpf::u32 mainBytes = mgr.m_page_size * mgr.m_dev_word_size;
    const mpf::u32 codes = mainBytes == 512 ? 16 : mainBytes == 2048 ? 64 : mainBytes == 4096 ? 224 : 0;
    if (codes == 0 || !table.create(mgr, codes, file)) return;
    mpf::ApplyMarkSettings(mgr, table, file);
}

const mpf::QmpVariantRules kRules{"..\\BBMgr_Skip_MPF_OMAP",
                                  "BBMgr_Skip_MPF_OMAP",
                                  mpf::QmpForm(),
                                  "Not enough blocks in partition %d on SKT %d \n",
                                  &OmapMarks,
                                  nullptr,
                                  false};

class BBMgr_Skip_MPF_OMAP : public mpf::QmpVariant {
public:
    template <class... Args>
    explicit BBMgr_Skip_MPF_OMAP(Args... args) : QmpVariant(kRules, args...) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_MPF_OMAP>(params); }
};

}  // namespace

BBMGR_REGISTER_SCHEME(Skip_MPF_OMAP, 217, "Qualcomm Multiple Partition style", "..\\BBMgr_Skip_MPF_OMAP",
                      &BBMgr_Skip_MPF_OMAP::Construct)
