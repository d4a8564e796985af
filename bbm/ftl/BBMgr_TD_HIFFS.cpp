#include "ftl/BBMgr_TD_HIFFS.h"

#include <algorithm>

#include "BBMgrImagePage.h"
#include "BBMgrPlatform.h"
#include "ftl/FtlSupport.h"
#include "ftl/HiFFSMapSector.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_TD_HIFFS";
constexpr BadBlockMgr::u32 kNoBlock = 0xFFFFFFFFu;
}  // namespace

BBMGR_REGISTER_SCHEME(TD_HIFFS, 214, "MTK_MTD_MP", kFile, &BBMgr_TD_HIFFS::Construct)

BBMgr_TD_HIFFS::BBMgr_TD_HIFFS(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                               u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                               u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                               u32 bbmark_offset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset) {
    bbmgr_platform::DebugText("BBMgr_TD_HIFFS: ctor\n");
}

BadBlockMgr* BBMgr_TD_HIFFS::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_TD_HIFFS>(params); }

BBMgr_TD_HIFFS::~BBMgr_TD_HIFFS() { bbmgr_platform::DebugText("BBMgr_TD_HIFFS: dtor\n"); }

BadBlockMgr::u32 BBMgr_TD_HIFFS::NumBlocksProgGet() {
    return m_refused ? 0u : std::min(m_dev_blocks, m_img_blocks);
}

void BBMgr_TD_HIFFS::Initialize() {
    BadBlockMgr::Initialize();
    bbmgr_platform::DebugText("BBMgr_TD_HIFFS::Initialize()\n");
    m_refused = false;
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_map_sector_1[s].assign(m_full_page_bytes, 0xFF);
        m_map_sector_2[s].assign(m_full_page_bytes, 0xFF);
    }
    const u32 B = m_blk_bad_max;
    // Entries B + 2 and on would reach the zero bytes at 492 (entry 120 and on
    // past the sector): 118 is the most the sector describes.
    if (B > kMaxAllowed) {
        ftl::Post(*this, "ERROR: ONLY %d bad blocks at maximum supported!, but currently m_blk_bad_max = #%d\n",
                  static_cast<int>(kMaxAllowed), static_cast<int>(B));
        m_refused = true;
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile, "Too many bad block allowed");
        return;
    }
    const u32 count = std::min(m_dev_blocks, m_img_blocks);
    if (m_full_page_bytes < ftl::kHiFFSSectorBytes || count < B + 2 || m_dev_blocks < B + 2) {
        m_refused = true;
        ftl::Post(*this, "The device (%u blocks, %u-byte pages) cannot hold a reserve of %u blocks and the map sector",
                  static_cast<unsigned>(m_dev_blocks), static_cast<unsigned>(m_full_page_bytes),
                  static_cast<unsigned>(B + 2));
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile, "The device cannot hold the HiFFS reserve area");
        return;
    }
    const u32 b = count - B;
    m_map_log_blk_1 = b - 1;
    m_map_log_blk_2 = b - 2;
    ftl::Post(*this,
              "The two sectors(#%d, #%d) of sector table are reserved as 'BBM map blocks' and there should be empty in "
              "your data file\n",
              static_cast<int>(b - 1), static_cast<int>(b - 2));
    m_reserve_start = m_dev_blocks - B - 2;
    m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, m_map_log_blk_1, true);
    m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, m_map_log_blk_2, true);
    // The image's blocks in the reserve would land on the replacement blocks.
    u32 left = 0;
    for (u32 log = m_reserve_start; log < count; ++log) {
        if (log == m_map_log_blk_1 || log == m_map_log_blk_2) continue;
        m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, log, false);
        ++left;
    }
    if (left > 0)
        ftl::Post(*this, "WARNING: blocks #%d to #%d are the reserve area and are not programmed with image data\n",
                  static_cast<int>(m_reserve_start), static_cast<int>(count - 1));
    m_prog_api_p->SectorSelectCommit();
}

int BBMgr_TD_HIFFS::BadBlocksReadNotify() {
    m_built = 0;
    m_stop = false;
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0 || m_refused) return result;
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s)
        if (BuildSocket(s)) m_built = static_cast<u8>(m_built | (1u << s));
    bbmgr_platform::DebugText("m_Map_PhyBlk_1[dut 0 ~ 3] = 0x%X, 0x%X, 0x%X, 0x%X\n", m_Map_PhyBlk_1[0],
                              m_Map_PhyBlk_1[1], m_Map_PhyBlk_1[2], m_Map_PhyBlk_1[3]);
    bbmgr_platform::DebugText("m_Map_PhyBlk_2[dut 0 ~ 3] = 0x%X, 0x%X, 0x%X, 0x%X\n", m_Map_PhyBlk_2[0],
                              m_Map_PhyBlk_2[1], m_Map_PhyBlk_2[2], m_Map_PhyBlk_2[3]);
    return m_stop ? 1 : 0;
}

bool BBMgr_TD_HIFFS::BuildSocket(u32 s) {
    const u32 F = m_reserve_start, D = m_dev_blocks, B = m_blk_bad_max;
    BadBlkTable* list = m_bad_blk_list[s];
    const u32 n = BadBlockNum[s];
    const auto listed = [&](u32 blk) {
        for (u32 i = 0; i < n; ++i)
            if (list[i].bad_blk == blk) return true;
        return false;
    };
    const auto refuse = [&](const char* why) {
        ftl::Post(*this, "%s on DUT%d \n", why, static_cast<int>(SocketNumChange(s + 1)));
        if (!ftl::FailSocket(*this, s)) m_stop = true;
        return false;
    };
    // The map blocks: the first and the second good block from F up.
    u32 good[2] = {kNoBlock, kNoBlock};
    for (u32 blk = F, k = 0; blk < D && k < 2; ++blk)
        if (!listed(blk)) good[k++] = blk;
    if (good[1] == kNoBlock) return refuse("No two good blocks for the HiFFS map blocks in the reserve area");
    m_Map_PhyBlk_2[s] = good[0];
    m_Map_PhyBlk_1[s] = good[1];

    u32 entries[ftl::kHiFFSSectorEntries];
    std::fill(entries, entries + ftl::kHiFFSSectorEntries, ftl::kHiFFSNone);
    std::fill(entries, entries + B + 2, ftl::kHiFFSFree);
    entries[good[0] - F] = ftl::kHiFFSMap;
    entries[good[1] - F] = ftl::kHiFFSMap;
    u32 cand = D - 1;
    bool first = true;
    for (u32 i = 0; i < n; ++i) {
        const u32 bad = list[i].bad_blk;
        if (bad >= F) {
            list[i].rep_blk = bad;
            entries[bad - F] = ftl::kHiFFSBad;
            continue;
        }
        cand = first ? D - 1 : list[i - 1].rep_blk - 1;
        first = false;
        for (u32 j = n; j-- > 0;)
            if (list[j].bad_blk == cand) --cand;
        // A replacement is a good reserve block that no map block holds.
        if (cand < F || cand == good[0] || cand == good[1] || listed(cand))
            return refuse("Reserved block array too small for the bad blocks");
        list[i].rep_blk = cand;
        entries[cand - F] = bad & 0x00FFFFFFu;
    }
    u8* const second = m_map_sector_2[s].data();
    u8* const firstSector = m_map_sector_1[s].data();
    std::fill(m_map_sector_2[s].begin(), m_map_sector_2[s].end(), 0xFF);
    std::fill(m_map_sector_1[s].begin(), m_map_sector_1[s].end(), 0xFF);
    ftl::WriteHiFFSMapSector(second, 1, 0, entries, ftl::kHiFFSSectorEntries);
    ftl::WriteHiFFSMapSector(firstSector, 0, 0, entries, ftl::kHiFFSSectorEntries);
    return true;
}

void BBMgr_TD_HIFFS::BlockNumTranslate(u32 log, u32* phys) {
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        phys[s] = kNoBlock;
        if (m_refused || ((m_built >> s) & 1u) == 0) continue;
        if (log == m_map_log_blk_1) {
            phys[s] = m_Map_PhyBlk_1[s];
            continue;
        }
        if (log == m_map_log_blk_2) {
            phys[s] = m_Map_PhyBlk_2[s];
            continue;
        }
        if (log >= m_dev_blocks) continue;
        phys[s] = log;
        for (u32 i = 0; i < BadBlockNum[s]; ++i)
            if (m_bad_blk_list[s][i].bad_blk == log) {
                phys[s] = m_bad_blk_list[s][i].rep_blk;
                break;
            }
    }
}

void BBMgr_TD_HIFFS::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    if (m_refused) return;
    if (page == 0 && (blk == m_map_log_blk_1 || blk == m_map_log_blk_2)) {
        mode = DATA_MODE_SET;
        for (u32 s = 0; s < MAX_SOCKET_NUM; ++s)
            data[s] = ((m_built >> s) & 1u) == 0 ? nullptr
                      : blk == m_map_log_blk_1   ? m_map_sector_1[s].data()
                                                 : m_map_sector_2[s].data();
        return;
    }
    ftl::LeaveOutUnbuilt(m_built, mode, data);
}
