// "NComputing L300 0.4" (ID 182): the partitions and data offset of "Qualcomm
// Multiple Partition v2.1", mapped differently. Partition 0 is laid one to one
// (logical b on physical b - d): a socket's bad block there has no block, and
// that socket's pages of it are left out (the others get theirs); its last block
// is not mapped. Later partitions skip their bad blocks as v2.1 does, and every
// socket whose block 7 is bad is reported once per such partition. "BB Mark
// position" counts words on 16-bit devices.
#include <cstdio>

#include "mpf/BBMgr_QualcommMPF_21.h"

namespace {

class BBMgr_NC_L300_04 : public BBMgr_QualcommMPF_21 {
public:
    template <class... Args>
    explicit BBMgr_NC_L300_04(Args... args) : BBMgr_QualcommMPF_21(kFlavour, args...) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_NC_L300_04>(params); }

    void Initialize() override {
        BBMgr_QualcommMPF_21::Initialize();
        m_mapRules.testsShortage = [](u32 j, const mpf::Partition&) { return j != 0; };
        m_mapRules.walk = [this](unsigned s, u32 j, const mpf::Partition& p, u32* map) { Walk(s, j, p, map); };
    }

    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override {
        BBMgr_QualcommMPF_21::PageDataGet(blk, page, mode, data, info);
        LeaveOutUnmapped(blk, mode, data);
    }

private:
    static constexpr Flavour kFlavour{"..\\BBMgr_NC_L300_04", "BBMgr_NC_L300_04", true};
    static constexpr u32 kWatchedBlock = 7;

    void Walk(unsigned s, u32 j, const mpf::Partition& p, u32* map) {
        const u32 d = m_offset_blocks;
        if (j == 0) {
            for (u32 b = p.start; b < p.end; ++b) {
                const bool none = b < d || mpf::IsListedBad(*this, s, b - d);
                map[b] = none ? mpf::kNoBlock : b - d;
            }
            return;
        }
        if (mpf::IsListedBad(*this, s, kWatchedBlock)) {
            char text[64];
            std::snprintf(text, sizeof text, "Block#7 is bad on DUT%d \n", static_cast<int>(SocketNumChange(s + 1)));
            m_prog_api_p->EvtLogPost(text);
            m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1);
        }
        const mpf::u64 first = mpf::u64{p.start} + d;
        if (first <= p.end) mpf::MapSkipRun(*this, s, {static_cast<u32>(first), p.end, p.start, p.start, p.end}, map);
    }
};

}  // namespace

BBMGR_REGISTER_SCHEME(NC_L300_04, 182, "NComputing L300 0.4", "..\\BBMgr_NC_L300_04", &BBMgr_NC_L300_04::Construct)
