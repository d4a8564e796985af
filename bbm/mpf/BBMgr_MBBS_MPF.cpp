#include "BBMgr_MBBS_MPF.h"

#include <cstdio>
#include <string>

#include "BBMgrPlatform.h"
#include "mpf/MarkTable.h"
#include "mpf/PartitionMap.h"
#include "mpf/ProgramSelection.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_MBBS_MPF";

std::string Name(const char* pattern, mpf::u32 i) {
    char buf[64];
    std::snprintf(buf, sizeof buf, pattern, static_cast<unsigned>(i));
    return buf;
}

/// The form the toolkit's checks name the settings by (a partition's end comes from its Size).
mpf::PartitionForm MbbsForm() {
    mpf::PartitionForm f{"ALG_MBBS: Partition %u Start", "ALG_MBBS: Partition %u Size",
                         "ALG_MBBS: Partition %u Length"};
    f.firstNumber = 0;
    f.mandatory = false;
    return f;
}
}  // namespace

BBMGR_REGISTER_SCHEME(MBBS_MPF, 243, "Multi bad block scheme multi partition style", kFile, &BBMgr_MBBS_MPF::Construct)

BadBlockMgr* BBMgr_MBBS_MPF::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MBBS_MPF>(params); }

void BBMgr_MBBS_MPF::Initialize() {
    BadBlockMgr::Initialize();
    InstallMapRules(kFile);
    bool usable = ReadPartitions(kFile);
    if (usable) {
        m_runs.assign(2, InPlaceRun{});
        m_runs[0].lastName = "ALG_MBBS: BBS 0 partition";
        m_runs[1].lastName = "ALG_MBBS: BBS 1 partition";
        m_runs[1].group = 2;
        for (InPlaceRun& r : m_runs) {
            m_prog_api_p->SFValueGet(r.lastName, &r.last);
            m_prog_api_p->SectorSelectCommit();
        }
        usable = CheckRuns(kFile);
    }
    if (usable) m_deselected = mpf::SelectGapsAndTail(*this, m_table);
    if (AllocateMaps(kFile)) AllocateBadMaps(kFile);
    BuildMarkTable(kFile);
}

void BBMgr_MBBS_MPF::InstallMapRules(const char* file) {
    m_file = file;
    m_mapRules.testsShortage = [this](u32 j, const mpf::Partition&) {
        return m_runs.empty() || j > m_runs.back().last;
    };
    m_mapRules.walk = [this](unsigned s, u32 j, const mpf::Partition& p, u32* map) { MapPartition(s, j, p, map); };
}

bool BBMgr_MBBS_MPF::AllocateBadMaps(const char* file) {
    for (auto& m : m_badMap) {
        if (m.allocate(m_prog_api_p, m_dev_blocks)) continue;
        for (auto& n : m_badMap) n.reset();
        mpf::Raise(*this, 553, __LINE__, file, "Not enough host memory for the bad block maps (4 x %u bytes)",
                   static_cast<unsigned>(m_dev_blocks));
        return false;
    }
    return true;
}

void BBMgr_MBBS_MPF::BuildMarkTable(const char* file) {
    // One code per spare byte; main areas other than 512, 2048 and 4096 bytes get no table.
    const u32 mainBytes = m_page_size * m_dev_word_size;
    if (m_mark.built() || (mainBytes != 512 && mainBytes != 2048 && mainBytes != 4096)) return;
    if (m_mark.create(*this, m_spare_sz * m_dev_word_size, file)) mpf::ApplyMarkSettings(*this, m_mark, file);
}

void BBMgr_MBBS_MPF::Refuse() {
    m_table.refuse();
    m_runs.clear();
    mpf::DeselectAll(*this);
}

bool BBMgr_MBBS_MPF::ReadPartitions(const char* file) {
    m_table.reset(kLastPartition + 1);
    m_table.setCount(kLastPartition + 1);
    u32 previous = mpf::kUnused;  // the last partition read that is used
    for (u32 i = 0; i <= kLastPartition; ++i) {
        u32 start = 0, length = 0, size = 0;
        const bool found = m_prog_api_p->SFValueGet(Name("ALG_MBBS: Partition %u Start", i).c_str(), &start) &&
                           m_prog_api_p->SFValueGet(Name("ALG_MBBS: Partition %u Length", i).c_str(), &length) &&
                           m_prog_api_p->SFValueGet(Name("ALG_MBBS: Partition %u Size", i).c_str(), &size);
        if (!found || start == mpf::kUnused) continue;
        bbmgr_platform::DebugText("Partition %d Start 0x%X Length 0x%X Size 0x%X\n", static_cast<int>(i),
                                  static_cast<unsigned>(start), static_cast<unsigned>(length),
                                  static_cast<unsigned>(size));
        if (length > size) {
            m_runs.clear();
            mpf::RefuseTable(*this, &m_table, 553, __LINE__, file,
                       "Partition size too small for data. ALG_MBBS: Partition %u Length = %u is above its Size %u",
                       static_cast<unsigned>(i), static_cast<unsigned>(length), static_cast<unsigned>(size));
            return false;
        }
        // Every used partition against the one before it, 0 and 1 too: an overlap
        // would place two logical blocks on one physical block.
        const u64 previousEnd = previous == mpf::kUnused ? 0 : u64{m_table[previous].start} + m_table[previous].size;
        if (previous != mpf::kUnused && previousEnd > start) {
            m_runs.clear();
            mpf::RefuseTable(*this, &m_table, 553, __LINE__, file,
                       "Partition overlap. ALG_MBBS: Partition %u Start = %u is below block %u, the end of "
                       "partition %u",
                       static_cast<unsigned>(i), static_cast<unsigned>(start), static_cast<unsigned>(previousEnd),
                       static_cast<unsigned>(previous));
            return false;
        }
        if (previous != i - 1 && i > 0) {
            m_runs.clear();
            mpf::RefuseTable(*this, &m_table, 553, __LINE__, file,
                       "Partition overlap. ALG_MBBS: Partition %u is used after the unused partition %u",
                       static_cast<unsigned>(i), static_cast<unsigned>(i - 1));
            return false;
        }
        mpf::Partition& p = m_table[i];
        p.start = start;
        p.length = length;
        p.size = size;
        p.end = start + size - 1;  // a size of 0 or past 2^32 is caught by the checks below
        if (u64{start} + size > mpf::kUnused) p.end = 0;
        previous = i;
    }
    // The device's end and an empty partition, in the toolkit's words.
    return mpf::CheckPartitions(*this, MbbsForm(), m_table, file, [this] { Refuse(); });
}

bool BBMgr_MBBS_MPF::CheckRuns(const char* file) {
    u32 first = 0;  // the run's first partition
    for (std::size_t r = 0; r < m_runs.size(); ++r) {
        const InPlaceRun run = m_runs[r];  // a copy: the texts are made after the refusal
        if (run.last > kLastPartition) {
            m_runs.clear();
            mpf::RefuseTable(*this, &m_table, 553, __LINE__, file, "BBS Partition index error. %s = %u is above %u", run.lastName,
                       static_cast<unsigned>(run.last), static_cast<unsigned>(kLastPartition));
            return false;
        }
        if (r > 0 && run.last < m_runs[r - 1].last) {
            const char* before = m_runs[r - 1].lastName;
            const unsigned value = m_runs[r - 1].last;
            m_runs.clear();
            mpf::RefuseTable(*this, &m_table, 553, __LINE__, file, "BBS Partition index error. %s = %u is below %s = %u", run.lastName,
                       static_cast<unsigned>(run.last), before, value);
            return false;
        }
        // The run takes each of its partitions as used.
        for (u32 i = first; i <= run.last; ++i) {
            const mpf::Partition& p = m_table[i];
            if (!p.used()) {
                m_runs.clear();
                mpf::RefuseTable(*this, &m_table, 553, __LINE__, file,
                           "ALG_MBBS: Partition %u Start/Length/Size are not all set, but the partition lies in the "
                           "run up to %s",
                           static_cast<unsigned>(i), run.lastName);
                return false;
            }
            // The last group is tested up to its full size: it needs those blocks on the device.
            if (run.allGood && run.group > 1 &&
                u64{p.start} + (u64{p.size} + run.group - 1) / run.group * run.group > m_dev_blocks) {
                const unsigned size = p.size;
                m_runs.clear();
                mpf::RefuseTable(*this, &m_table, 553, __LINE__, file,
                           "BBS 2 must be aligned to %u. ALG_MBBS: Partition %u Size = %u ends at the device's last "
                           "block",
                           static_cast<unsigned>(run.group), static_cast<unsigned>(i), size);
                return false;
            }
        }
        first = run.last + 1;
    }
    return true;
}

bool BBMgr_MBBS_MPF::MapRuns() {
    if (!m_badMap[0]) return false;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        for (u32 b = 0; b < m_dev_blocks; ++b) m_badMap[s][b] = 0;
        for (u32 k = 0; k < BadBlockNum[s]; ++k)
            if (m_bad_blk_list[s][k].bad_blk < m_dev_blocks) m_badMap[s][m_bad_blk_list[s][k].bad_blk] = 1;
        m_runEnded[s][0] = m_runEnded[s][1] = false;
    }
    MapBlocks();
    return true;
}

int BBMgr_MBBS_MPF::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result == 0) MapRuns();
    return result;
}

void BBMgr_MBBS_MPF::ReportShortage(unsigned s, u32 j) {
    char text[96];
    std::snprintf(text, sizeof text, m_mapRules.shortageText, static_cast<int>(j),
                  static_cast<int>(SocketNumChange(s + 1)));
    m_prog_api_p->EvtLogPost(text);
    m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1);
}

void BBMgr_MBBS_MPF::MapPartition(unsigned s, u32 j, const mpf::Partition& p, u32* map) {
    std::size_t r = 0;
    while (r < m_runs.size() && j > m_runs[r].last) ++r;
    if (r == m_runs.size()) {
        mpf::MapSkipRun(*this, s, mpf::SkipRun{p.start, p.end, p.start, p.start, p.end}, map);
        return;
    }
    if (r >= 2 || m_runEnded[s][r]) return;  // an earlier partition of the run had no room
    const InPlaceRun& run = m_runs[r];
    bool any = false;
    for (u64 b = p.start; b <= p.end; b += run.group) {
        // A whole group is tested, its blocks after the partition's end too; only
        // blocks inside the partition are mapped.
        const u64 last = b + run.group - 1;
        bool good = run.allGood;
        for (u64 k = b; k <= last; ++k) {
            if (run.allGood)
                good = good && !Bad(s, k);
            else if (k <= p.end)
                good = good || !Bad(s, k);
        }
        if (!good && run.everyGroup) {
            any = false;
            break;
        }
        if (!good) continue;
        for (u64 k = b; k <= last && k <= p.end; ++k)
            if (!Bad(s, k)) map[k] = static_cast<u32>(k);
        any = true;
    }
    if (any) return;
    ReportShortage(s, j);
    m_runEnded[s][r] = true;
}

void BBMgr_MBBS_MPF::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    BBMgr_Qualcomm::PageDataGet(blk, page, mode, data, info);
    mode = DATA_MODE_GANG;
    u32 phys[MAX_SOCKET_NUM];
    m_maps.translate(blk, phys);
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (phys[s] != mpf::kNoBlock) continue;
        mode = DATA_MODE_SET;
        data[s] = nullptr;
    }
}

BBMgr_MBBS_MPF::~BBMgr_MBBS_MPF() { bbmgr_platform::DebugText("BBMgr_MBBS_MPF: dtor\n"); }
