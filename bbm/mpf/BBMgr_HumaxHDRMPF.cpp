// "Humax Multiple Partition style" (ID 154): the 16 "QMP Partition N" settings and one mark code per spare byte on 512,
// 2048 and 4096-byte pages (other pages have no table and the engine scans without one).
#include "mpf/QmpVariant.h"

namespace {

void HumaxMarks(BadBlockMgr& mgr, mpf::MarkTable& table, const char* file) {
    const mpf::u32 mainBytes = mgr.m_page_size * mgr.m_dev_word_size;
    if (mainBytes != 512 && mainBytes != 2048 && mainBytes != 4096) return;
    if (!table.create(mgr, mgr.m_spare_sz * mgr.m_dev_word_size, file)) return;
    mpf::ApplyMarkSettings(mgr, table, file);
}

const mpf::QmpVariantRules kRules{"..\\BBMgr_HumaxHDRMPF",
                                  "BBMgr_HumaxHDRMPF",
                                  mpf::QmpForm(),
                                  "Not enough blocks in partition %d on SKT %d \n",
                                  &HumaxMarks,
                                  nullptr,
                                  false};

class BBMgr_HumaxHDRMPF : public mpf::QmpVariant {
public:
    template <class... Args>
    explicit BBMgr_HumaxHDRMPF(Args... args) : QmpVariant(kRules, args...) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_HumaxHDRMPF>(params); }
};

}  // namespace

BBMGR_REGISTER_SCHEME(HumaxHDRMPF, 154, "Humax Multiple Partition style", "..\\BBMgr_HumaxHDRMPF",
                      &BBMgr_HumaxHDRMPF::Construct)
