#include "BBMgr_SkipMPF_V21.h"

#include "BBMgrPlatform.h"
#include "BBMgr_SkipMPF.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_SkipMPF_V21";
}

BBMGR_REGISTER_SCHEME(SkipMPF_V21, 215, "Skip with Partition V21 style", kFile, &BBMgr_SkipMPF_V21::Construct)

BadBlockMgr* BBMgr_SkipMPF_V21::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_SkipMPF_V21>(params);
}

void BBMgr_SkipMPF_V21::Initialize() {
    BadBlockMgr::Initialize();
    m_swp_start = 509;
    m_prog_api_p->SFValueGet("SWP: Special Range Start Block", &m_swp_start);
    m_swp_end = 3708;
    m_prog_api_p->SFValueGet("SWP: Special Range End Block", &m_swp_end);
    m_mapRules.walk = [this](unsigned s, u32, const mpf::Partition& p, u32* map) { Walk(s, p, map); };
    if (((m_swp_end - m_swp_start + 1) & 1u) != 0) {
        // A pair would reach one block past the range: refuse before any partition is read.
        m_file = kFile;
        mpf::RefuseTable(*this, &m_table, 553, __LINE__, kFile, "The special Range must have even number of blocks!");
        AllocateMaps(kFile);
        BBMgr_SkipMPF::BuildMarkTable(*this, m_mark, kFile);
        return;
    }
    SetUpSmp(BBMgr_SkipMPF::kPartitions, kFile, 0, true);
    BBMgr_SkipMPF::BuildMarkTable(*this, m_mark, kFile);
}

void BBMgr_SkipMPF_V21::Walk(unsigned s, const mpf::Partition& p, u32* map) const {
    const bool pairs = m_swp_start >= p.start && m_swp_end <= p.end;
    const BadBlkTable* list = m_bad_blk_list[s];
    const u32 n = list != nullptr ? BadBlockNum[s] : 0;
    u32 k = 0;
    u64 phys = p.start;
    // A block that would land past the partition's end has no place.
    auto place = [&](u64 log, u64 at) { map[log] = at <= p.end ? static_cast<u32>(at) : mpf::kNoBlock; };
    for (u64 log = p.start; log <= p.end;) {
        while (k < n && list[k].bad_blk < phys) ++k;  // entries below the partition or already passed
        if (!pairs || log < m_swp_start || log > m_swp_end) {
            while (k < n && list[k].bad_blk == phys) {
                ++phys;
                ++k;
            }
            place(log, phys);
            ++log;
            ++phys;
            continue;
        }
        // Pairs start where the cursor stands when the range begins, not at even blocks.
        while (k < n && (list[k].bad_blk == phys || list[k].bad_blk == phys + 1)) {
            while (k < n && list[k].bad_blk < phys + 2) ++k;
            phys += 2;
        }
        place(log, phys);
        if (log + 1 <= p.end) place(log + 1, phys + 1);
        log += 2;
        phys += 2;
    }
}

BBMgr_SkipMPF_V21::~BBMgr_SkipMPF_V21() { bbmgr_platform::DebugText("BBMgr_SkipMPF_V21: dtor\n"); }
