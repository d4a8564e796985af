// "BBM_Visteon" (ID 265): the Qualcomm-style partition skip over 256 partitions
// ("QMP Partition 1 .. 256"), with an MTD area from "MTD1 Start block" up.
// Partitions that start inside the MTD area are never failed for lack of good
// blocks: on each socket the data blocks that no longer fit into the
// partition's good blocks are left unprogrammed on that socket alone (page data
// per socket). Partitions below the MTD area fail a short socket as usual.
#include "BBMgrPlatform.h"
#include "mpf/QmpVariant.h"

namespace {

const mpf::QmpVariantRules kRules{"..\\BBMgr_Visteon", "BBMgr_Visteon", mpf::QmpForm(256),
                                  "Not enough blocks in partition %d on SKT %d \n", &mpf::SpareByteMarks};

class BBMgr_Visteon : public mpf::QmpVariant {
public:
    template <class... Args>
    explicit BBMgr_Visteon(Args... args) : QmpVariant(kRules, args...) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Visteon>(params); }

    void Initialize() override {
        QmpVariant::Initialize();
        const char* names[4] = {"MTD1 Start block", "MTD2 Start block", "MTD3 Start block", "MTD4 Start block"};
        for (u32 i = 0; i < 4; ++i) {
            if (m_prog_api_p->SFValueGet(names[i], &m_mtd[i]))
                bbmgr_platform::DebugText("m_MTD%u_StartBLK=%x\n", static_cast<unsigned>(i + 1),
                                          static_cast<unsigned>(m_mtd[i]));
        }
        m_mapRules.testsShortage = [this](u32, const mpf::Partition& p) { return p.start < m_mtd[0]; };
    }

    /// Per socket: the image page, or none where the socket has no block for it.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(blk, page, mode, data, info);
        LeaveOutUnmapped(blk, mode, data);
    }

private:
    u32 m_mtd[4] = {0, 0, 0, 0};  ///< MTD start blocks; only the first governs
};

}  // namespace

BBMGR_REGISTER_SCHEME(Visteon, 265, "BBM_Visteon", "..\\BBMgr_Visteon", &BBMgr_Visteon::Construct)
