#include "BBMgr_MBBS_MPF.h"

#include <cstdio>
#include <string>

#include "BBMgrPlatform.h"
#include "mpf/MarkTable.h"
#include "mpf/PartitionMap.h"
#include "mpf/ProgramSelection.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_MBBS_MPF";
constexpr mpf::u32 kLast = 15;  // the last partition index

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
    m_file = kFile;
    m_mapRules.testsShortage = [this](u32 j, const mpf::Partition&) { return j > m_runEnd[1]; };
    m_mapRules.walk = [this](unsigned s, u32 j, const mpf::Partition& p, u32* map) { MapPartition(s, j, p, map); };
    if (LoadRuns(kFile)) m_deselected = mpf::SelectGapsAndTail(*this, m_table);
    if (AllocateMaps(kFile)) {
        for (auto& m : m_badMap) {
            if (m.allocate(m_prog_api_p, m_dev_blocks)) continue;
            for (auto& n : m_badMap) n.reset();
            mpf::Raise(*this, 553, __LINE__, kFile, "Not enough host memory for the bad block maps (4 x %u bytes)",
                       static_cast<unsigned>(m_dev_blocks));
            break;
        }
    }

    // One code per spare byte; main areas other than 512, 2048 and 4096 bytes get no table.
    const u32 mainBytes = m_page_size * m_dev_word_size;
    if (m_mark.built() || (mainBytes != 512 && mainBytes != 2048 && mainBytes != 4096)) return;
    if (m_mark.create(*this, m_spare_sz * m_dev_word_size, kFile)) mpf::ApplyMarkSettings(*this, m_mark, kFile);
}

void BBMgr_MBBS_MPF::Refuse() {
    m_table.refuse();
    m_runEnd[0] = m_runEnd[1] = 0;
    mpf::DeselectAll(*this);
}

bool BBMgr_MBBS_MPF::LoadRuns(const char* file) {
    if (!ReadPartitions(file)) return false;
    for (unsigned r = 0; r < 2; ++r) {
        m_runEnd[r] = 0;
        m_prog_api_p->SFValueGet(Name("ALG_MBBS: BBS %u partition", r).c_str(), &m_runEnd[r]);
        m_prog_api_p->SectorSelectCommit();
    }
    return CheckRuns(file);
}

bool BBMgr_MBBS_MPF::ReadPartitions(const char* file) {
    m_table.reset(kLast + 1);
    m_table.setCount(kLast + 1);
    u32 previous = mpf::kUnused;  // the last partition read that is used
    for (u32 i = 0; i <= kLast; ++i) {
        u32 start = 0, length = 0, size = 0;
        const bool found = m_prog_api_p->SFValueGet(Name("ALG_MBBS: Partition %u Start", i).c_str(), &start) &&
                           m_prog_api_p->SFValueGet(Name("ALG_MBBS: Partition %u Length", i).c_str(), &length) &&
                           m_prog_api_p->SFValueGet(Name("ALG_MBBS: Partition %u Size", i).c_str(), &size);
        if (!found || start == mpf::kUnused) continue;
        if (length > size) {
            Refuse();
            mpf::Raise(*this, 553, __LINE__, file,
                       "Partition size too small for data. ALG_MBBS: Partition %u Length = %u is above its Size %u",
                       static_cast<unsigned>(i), static_cast<unsigned>(length), static_cast<unsigned>(size));
            return false;
        }
        // Every used partition against the one before it, 0 and 1 too: an overlap
        // would place two logical blocks on one physical block.
        const u64 previousEnd = previous == mpf::kUnused ? 0 : u64{m_table[previous].start} + m_table[previous].size;
        if (previous != mpf::kUnused && previousEnd > start) {
            Refuse();
            mpf::Raise(*this, 553, __LINE__, file,
                       "Partition overlap. ALG_MBBS: Partition %u Start = %u is below block %u, the end of "
                       "partition %u",
                       static_cast<unsigned>(i), static_cast<unsigned>(start), static_cast<unsigned>(previousEnd),
                       static_cast<unsigned>(previous));
            return false;
        }
        if (previous != i - 1 && i > 0) {
            Refuse();
            mpf::Raise(*this, 553, __LINE__, file,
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
    for (unsigned r = 0; r < 2; ++r) {
        if (m_runEnd[r] <= kLast) continue;
        const u32 v = m_runEnd[r];
        Refuse();
        mpf::Raise(*this, 553, __LINE__, file, "BBS Partition index error. ALG_MBBS: BBS %u partition = %u is above %u",
                   r, static_cast<unsigned>(v), static_cast<unsigned>(kLast));
        return false;
    }
    if (m_runEnd[1] < m_runEnd[0]) {
        const u32 b0 = m_runEnd[0], b1 = m_runEnd[1];
        Refuse();
        mpf::Raise(*this, 553, __LINE__, file,
                   "BBS Partition index error. ALG_MBBS: BBS 1 partition = %u is below ALG_MBBS: BBS 0 partition = %u",
                   static_cast<unsigned>(b1), static_cast<unsigned>(b0));
        return false;
    }
    // Runs 1 and 2 take each of their partitions as used.
    for (u32 i = 0; i <= m_runEnd[1]; ++i) {
        if (m_table[i].used()) continue;
        Refuse();
        mpf::Raise(*this, 553, __LINE__, file,
                   "ALG_MBBS: Partition %u Start/Length/Size are not all set, but the partition lies in run %u "
                   "(ALG_MBBS: BBS %u partition)",
                   static_cast<unsigned>(i), i <= m_runEnd[0] ? 1u : 2u, i <= m_runEnd[0] ? 0u : 1u);
        return false;
    }
    // A pair needs its second block on the device.
    for (u32 i = m_runEnd[0] + 1; i <= m_runEnd[1]; ++i) {
        const mpf::Partition& p = m_table[i];
        if (p.size % 2 == 0 || p.end + 1 < m_dev_blocks) continue;
        const unsigned size = p.size;
        Refuse();
        mpf::Raise(*this, 553, __LINE__, file,
                   "BBS 2 must be aligned to 2. ALG_MBBS: Partition %u Size = %u is odd and ends at the device's "
                   "last block",
                   static_cast<unsigned>(i), size);
        return false;
    }
    return true;
}

int BBMgr_MBBS_MPF::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0 || !m_badMap[0]) return result;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        for (u32 b = 0; b < m_dev_blocks; ++b) m_badMap[s][b] = 0;
        for (u32 k = 0; k < BadBlockNum[s]; ++k)
            if (m_bad_blk_list[s][k].bad_blk < m_dev_blocks) m_badMap[s][m_bad_blk_list[s][k].bad_blk] = 1;
        m_runEnded[s][0] = m_runEnded[s][1] = false;
    }
    MapBlocks();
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
    if (j > m_runEnd[1]) {
        mpf::MapSkipRun(*this, s, mpf::SkipRun{p.start, p.end, p.start, p.start, p.end}, map);
        return;
    }
    const unsigned run = j <= m_runEnd[0] ? 0 : 1;
    if (m_runEnded[s][run]) return;  // an earlier partition of the run had no room
    const u32 step = run == 0 ? 1 : 2;
    bool any = false;
    for (u64 b = p.start; b <= p.end; b += step) {
        // A pair is good when both blocks are; the second block of an odd
        // partition's last pair lies after its end and is tested, not mapped.
        if (Bad(s, b) || (step == 2 && Bad(s, b + 1))) continue;
        for (u64 k = b; k < b + step && k <= p.end; ++k) map[k] = static_cast<u32>(k);
        any = true;
    }
    if (any) return;
    ReportShortage(s, j);
    m_runEnded[s][run] = true;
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
