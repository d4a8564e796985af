// "Harman Multiple Partition V2 style" (ID 221): "Harman Multiple Partition
// style", and partitions 5 and up of the run of used partitions from partition 1
// each name the valid pages of their data ("QMP Partition N validpagecnt"): the
// pages after them in the partition's last data block are not programmed (a
// read still reads them). The page whose index equals the valid count less the
// pages of the blocks before is still programmed, so a count of 600 on 64-page
// blocks and 10 data blocks programs pages 0 to 24 of the last block.
#include <cstdio>

#include "mpf/QmpVariant.h"

namespace {

const mpf::QmpVariantRules kRules{"..\\BBMgr_HarmanMPF_V2", "BBMgr_HarmanMPF_V2", mpf::QmpForm(),
                                  "Not enough blocks in partition %d on DUT%d \n", &mpf::Fixed64Marks};

class BBMgr_HarmanMPF_V2 : public mpf::QmpVariant {
public:
    template <class... Args>
    explicit BBMgr_HarmanMPF_V2(Args... args) : QmpVariant(kRules, args...) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_HarmanMPF_V2>(params); }

    void Initialize() override {
        QmpVariant::Initialize();
        m_used = 0;
        while (m_used < m_table.count() && m_table[m_used].used()) ++m_used;
        for (u32 k = kFirstCounted; k < m_used; ++k) {
            char name[48];
            std::snprintf(name, sizeof name, "QMP Partition %u validpagecnt", static_cast<unsigned>(k + 1));
            m_valid[k] = 0;
            if (!SFValueGetPrivate(name, &m_valid[k], __LINE__, kRules.file)) {
                m_used = k;  // partitions from here on get no valid-page handling
                return;
            }
        }
    }

    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override {
        mode = DATA_MODE_GANG;
        for (u32 k = kFirstCounted; k < m_used; ++k) {
            const mpf::Partition& p = m_table[k];
            if (p.length == 0 || blk != p.dataEnd() - 1) continue;
            const u32 v = m_valid[k] - (p.length - 1) * m_pages_per_blk;  // wraps for a small count: nothing skipped
            if (page > v && page < m_pages_per_blk) {
                for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
                return;
            }
        }
        BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    }

    u32 UsedPartitions() const { return m_used; }

private:
    static constexpr u32 kFirstCounted = 4;  ///< partition index 4 = partition 5
    u32 m_used = 0;
    u32 m_valid[16] = {};
};

}  // namespace

BBMGR_REGISTER_SCHEME(HarmanMPF_V2, 221, "Harman Multiple Partition V2 style", "..\\BBMgr_HarmanMPF_V2",
                      &BBMgr_HarmanMPF_V2::Construct)
