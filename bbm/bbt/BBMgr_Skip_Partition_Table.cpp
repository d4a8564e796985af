#include "BBMgr_Skip_Partition_Table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "BBMgrPlatform.h"
#include "BchSkipTable.h"
#include "mpf/ProgramSelection.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_Partition_Table";
constexpr BadBlockMgr::u32 kNoBlock = 0xFFFFFFFFu;
constexpr BadBlockMgr::u32 kTableBlocks = 8;
constexpr BadBlockMgr::u32 kMinMainBytes = 4096;
constexpr BadBlockMgr::u32 kChunk = 16;  ///< spare bytes per 512-byte sector
// Byte positions of the fields.
constexpr BadBlockMgr::u32 kFixedPairsAt = 12, kFixedPairs = 24, kFirstFixedBlock = 64;
constexpr BadBlockMgr::u32 kDataPairsEvenAt = 1208, kDataPairsOddAt = 16, kDataPairs = 8;
constexpr BadBlockMgr::u32 kOwnPairAt = 1804;
constexpr BadBlockMgr::u32 kFreeCountAt = 2256, kFreePairsAt = 2260;
constexpr BadBlockMgr::u32 kGoodAt = 3284, kBadAt = 3288;
constexpr BadBlockMgr::u32 kEvenSectors[] = {0, 2, 3, 6};
}  // namespace

BBMGR_REGISTER_SCHEME(Skip_Partition_Table, 183, "Skip in Partitions with Table", kFile,
                      &BBMgr_Skip_Partition_Table::Construct)

BadBlockMgr* BBMgr_Skip_Partition_Table::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Skip_Partition_Table>(params);
}

BBMgr_Skip_Partition_Table::~BBMgr_Skip_Partition_Table() {
    bbmgr_platform::DebugText("BBMgr_Skip_Partition_Table: dtor\n");
    m_map_p.Release();
    m_page_buf_p.Release();
}

void BBMgr_Skip_Partition_Table::UpdateInfo(u8* place, u32 value) {
    place[0] = static_cast<u8>(value);
    place[1] = static_cast<u8>(value >> 8);
    place[2] = 0x00;
    place[3] = 0x00;
}

void BBMgr_Skip_Partition_Table::Ecc_13B_BCH(const u8* data, u8* code, u32 length) {
    // data: the sector's 512 bytes followed by its three information bytes.
    if (length != bch_skip_table::kSectorBytes + bch_skip_table::kInfoBytes) return;
    bch_skip_table::Ecc13B(data, data + bch_skip_table::kSectorBytes, code);
}

BadBlockMgr::u32 BBMgr_Skip_Partition_Table::NumBlocksProgGet() {
    const u32 room = m_dev_blocks > m_free_blocks ? m_dev_blocks - m_free_blocks : 0;
    return std::min(m_img_blocks, room);
}

BadBlockMgr::u32 BBMgr_Skip_Partition_Table::MapEntry(unsigned s, u32 log) const {
    if (!m_map_p.ready() || log >= m_dev_blocks) return kNoBlock;
    return reinterpret_cast<const u32*>(m_map_p[s])[log];
}

bool BBMgr_Skip_Partition_Table::IsFreeAreaPage(u32 b, u32 page) const {
    const long want = 235L - 3L * static_cast<long>(m_pages_per_blk / 2);
    return (b == 6 || b == 7) && page % 2 == 0 && static_cast<long>(page / 2) == want;
}

bool BBMgr_Skip_Partition_Table::IsTablePage(u32 blk, u32 page) const {
    const u32 t = m_dwDevPartitionSt[1];
    if (blk < t || blk >= t + kTableBlocks || page >= m_pages_per_blk) return false;
    const u32 b = blk - t;
    if (b < 6) return true;
    return static_cast<long>(page / 2) < 236L - 3L * static_cast<long>(m_pages_per_blk / 2);
}

bool BBMgr_Skip_Partition_Table::Refuse(const char* text) {
    mpf::DeselectAll(*this);
    m_prog_api_p->ErrorThrow(553, __LINE__, kFile, text);
    return false;
}

// --- initialisation ---------------------------------------------------------------------

void BBMgr_Skip_Partition_Table::Initialize() {
    m_ready = m_built = false;
    u32 t = 64, l = 3776, d = 112, fr = 208;
    m_prog_api_p->SFValueGet("SPWT:Table Partition Start Block", &t);
    m_prog_api_p->SFValueGet("SPWT:Table Partition Block Number", &l);
    m_prog_api_p->SFValueGet("SPWT:Data Partition Start Block", &d);
    m_prog_api_p->SFValueGet("SPWT:Free Block Numer", &fr);
    m_dwDevPartitionSt[0] = 0;
    m_dwDevPartitionLen[0] = 0;
    m_dwDevPartitionSt[1] = t;
    m_dwDevPartitionLen[1] = l;
    m_data_start = d;
    m_free_blocks = fr;
    for (u32 i = 0; i < 2; ++i) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "Partition %d nStart Block = 0x%x, Length = 0x%x, Free Block Num = 0x%X, Data Start block = 0x%X\n",
                      static_cast<int>(i), static_cast<unsigned>(m_dwDevPartitionSt[i]),
                      static_cast<unsigned>(m_dwDevPartitionLen[i]), static_cast<unsigned>(fr),
                      static_cast<unsigned>(d));
        m_prog_api_p->EvtLogPost(text);
    }
    BadBlockMgr::Initialize();

    // What the fields and codes reach must lie inside the page and the device.
    const u64 n = m_dev_blocks;
    char text[200];
    if (m_mainarea_sz_bytes < kMinMainBytes || u64{m_spare_sz_bytes} < u64{kChunk} * (m_mainarea_sz_bytes / 512)) {
        std::snprintf(text, sizeof text,
                      "The table pages need at least %u main bytes with 16 spare bytes per 512 (this device: %u + %u)",
                      static_cast<unsigned>(kMinMainBytes), static_cast<unsigned>(m_mainarea_sz_bytes),
                      static_cast<unsigned>(m_spare_sz_bytes));
        Refuse(text);
        return;
    }
    u64 qMax = 0;
    for (u32 b = 0; b < kTableBlocks; ++b)
        for (u32 p = 0; p < m_pages_per_blk; ++p)
            if (IsTablePage(t + b, p)) qMax = std::max<u64>(qMax, Q(b, p));
    const u64 lastListed = u64{d} + 16 * qMax + 2 * (kDataPairs - 1) + 1;
    if (u64{t} + kTableBlocks > n || u64{fr} > n || u64{t} + l > n - fr || n <= kFirstFixedBlock + 2 * kFixedPairs ||
        lastListed >= n || kFreePairsAt + 4u * (fr / 2) > kGoodAt) {
        std::snprintf(text, sizeof text,
                      "SPWT settings do not fit the device (%u blocks): table partition %u + %u, free blocks %u, the "
                      "map lists blocks up to %u",
                      static_cast<unsigned>(n), static_cast<unsigned>(t), static_cast<unsigned>(l),
                      static_cast<unsigned>(fr), static_cast<unsigned>(lastListed));
        Refuse(text);
        return;
    }
    if (!m_page_buf_p.Take(m_prog_api_p, m_full_page_bytes, kFile, "table pages")) return;
    if (!m_map_p.Take(m_prog_api_p, 4u * m_dev_blocks, kFile, "block maps")) return;
    for (u32 b = 0; b < t; ++b) m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, b, 0);
    m_prog_api_p->SectorSelectCommit();
    m_ready = true;
}

// --- power-up: pair maps and counts ----------------------------------------------------

void BBMgr_Skip_Partition_Table::MapBlocks() {
    const u32 n = m_dev_blocks;
    const u32 t = m_dwDevPartitionSt[1], l = m_dwDevPartitionLen[1];
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        u32* map = reinterpret_cast<u32*>(m_map_p[s]);
        std::fill(map, map + n, kNoBlock);
        m_free_pairs[s] = 0;
        const BadBlkTable* list = m_bad_blk_list[s];
        const u32 listed = std::min(BadBlockNum[s], m_blk_bad_max);
        u32 at = 0;  // the ascending list, walked once
        const auto pairBad = [&](u64 y) {
            while (at < listed && list[at].bad_blk < y) ++at;
            return at < listed && list[at].bad_blk <= y + 1;
        };
        const int dut = static_cast<int>(SocketNumChange(s + 1));
        bool failed = false;
        const auto fail = [&](u32 i) {
            char text[80];
            std::snprintf(text, sizeof text, "Not enough blocks in partition %d on DUT%d \n", static_cast<int>(i), dut);
            m_prog_api_p->EvtLogPost(text);
            (void)m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1);
            failed = true;
        };
        u64 y = 0;
        u64 log = 0;
        const auto place = [&](u64 lo) {
            while (pairBad(y)) y += 2;
            map[lo] = y > 0xFFFFFFFEu ? kNoBlock - 1 : static_cast<u32>(y);
            if (lo + 1 < n) map[lo + 1] = y + 1 > 0xFFFFFFFEu ? kNoBlock - 1 : static_cast<u32>(y + 1);
        };
        for (u32 i = 0; i < 2; ++i) {
            const u64 start = m_dwDevPartitionSt[i];
            const u64 end = i == 0 ? t : n - m_free_blocks;
            log = y = start;
            at = 0;
            while (log < end) {
                place(log);
                log += 2;
                y += 2;
            }
            if (m_dwDevPartitionLen[i] != 0) {
                const u32 last = map[m_dwDevPartitionSt[i] + m_dwDevPartitionLen[i] - 1];
                if (last >= n) {
                    bbmgr_platform::DebugText("endBlock = %d, m_dev_blocks = %d, map = %d\n", static_cast<int>(n),
                                              static_cast<int>(n), static_cast<int>(last));
                    bbmgr_platform::DebugText("m_dwDevPartitionSt[i] + m_dwDevPartitionLen[i] = %d\n",
                                              static_cast<int>(m_dwDevPartitionSt[i] + m_dwDevPartitionLen[i]));
                    fail(i);
                }
            }
        }
        // The free area: mapped on while it stays inside the device.
        while (log < n && map[t + l - 1] < n) {
            place(log);
            if (map[log] >= n) break;
            ++m_free_pairs[s];
            log += 2;
            y += 2;
        }
        // A block the job programs must have its pair inside the device.
        for (u32 k = t; k < NumBlocksProgGet() && !failed; ++k)
            if (map[k] >= n && m_prog_api_p->SectorSelectGet(SECTOR_SEL_PROGRAM, k)) fail(1);

        // Pairs at or above T that hold a bad block.
        u32 pairs = 0;
        u32 lastPair = kNoBlock;
        for (u32 k = 0; k < listed; ++k) {
            const u32 b = list[k].bad_blk;
            if (b < t || b / 2 == lastPair) continue;
            lastPair = b / 2;
            ++pairs;
        }
        m_bad_cnt[s] = 2 * pairs;
        m_good_cnt[s] = n - t - m_bad_cnt[s];
    }
}

int BBMgr_Skip_Partition_Table::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    m_built = false;
    if (result != 0 || !m_ready) return result;
    MapBlocks();
    m_built = true;
    return 0;
}

void BBMgr_Skip_Partition_Table::BlockNumTranslate(u32 log, u32* phys) {
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        const u32 e = m_built ? MapEntry(s, log) : kNoBlock;
        phys[s] = e < m_dev_blocks ? e : kNoBlock;
    }
}

// --- page data --------------------------------------------------------------------------

void BBMgr_Skip_Partition_Table::BuildPage(unsigned s, u32 b, u32 page, u8* buf) const {
    const u32 n = m_dev_blocks;
    const u32 q = Q(b, page);
    const auto entry = [&](u64 log) { return log < n ? MapEntry(s, static_cast<u32>(log)) : kNoBlock; };
    std::vector<u32> sectors;
    if (page % 2 == 0) {
        for (u32 k = 0; k < kFixedPairs; ++k) UpdateInfo(buf + kFixedPairsAt + 4 * k, entry(kFirstFixedBlock + 2 * k));
        for (u32 k = 0; k < kDataPairs; ++k)
            UpdateInfo(buf + kDataPairsEvenAt + 4 * k, entry(u64{m_data_start} + 16 * u64{q} + 2 * k));
        UpdateInfo(buf + kOwnPairAt, entry((m_dwDevPartitionSt[1] + b) & ~1u));
        const bool freePage = IsFreeAreaPage(b, page);
        if (freePage) {
            UpdateInfo(buf + kFreeCountAt, m_free_pairs[s]);
            for (u32 j = 0; j < m_free_pairs[s]; ++j)
                UpdateInfo(buf + kFreePairsAt + 4 * j, entry(u64{n} - m_free_blocks + 2 * j));
        }
        UpdateInfo(buf + kGoodAt, m_good_cnt[s]);
        UpdateInfo(buf + kBadAt, m_bad_cnt[s]);
        if (freePage)
            for (u32 j = 0; j < m_mainarea_sz_bytes / 512; ++j) sectors.push_back(j);
        else
            sectors.assign(std::begin(kEvenSectors), std::end(kEvenSectors));
    } else {
        for (u32 k = 0; k < kDataPairs; ++k)
            UpdateInfo(buf + kDataPairsOddAt + 4 * k, entry(u64{m_data_start} + 16 * u64{q} + 2 * k));
        sectors.push_back(0);
    }
    for (u32 j : sectors) {
        u8* spare = buf + m_mainarea_sz_bytes + kChunk * j;
        bch_skip_table::Ecc13B(buf + 512 * j, spare, spare + bch_skip_table::kInfoBytes);
    }
}

void BBMgr_Skip_Partition_Table::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    u32 phys[MAX_SOCKET_NUM];
    BlockNumTranslate(blk, phys);
    if (IsTablePage(blk, page) && m_ready) {
        u8* const image = data[0];
        mode = DATA_MODE_SET;
        for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
            data[s] = nullptr;
            if (!m_built || phys[s] == kNoBlock || image == nullptr) continue;
            std::memcpy(m_page_buf_p[s], image, m_full_page_bytes);
            BuildPage(s, blk - m_dwDevPartitionSt[1], page, m_page_buf_p[s]);
            data[s] = m_page_buf_p[s];
        }
        return;
    }
    bool all = true;
    for (u32 p : phys) all = all && p != kNoBlock;
    if (all) return;
    u8* const shared = data[0];
    mode = DATA_MODE_SET;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = phys[s] == kNoBlock ? nullptr : shared;
}

void BBMgr_Skip_Partition_Table::PageDataGetRead(u32 blk, u32 page, u8*& dst, ImagePageInfo& info) {
    BadBlockMgr::PageDataGetRead(blk, page, dst, info);
}
