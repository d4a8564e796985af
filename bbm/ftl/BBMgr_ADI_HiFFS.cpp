#include "ftl/BBMgr_ADI_HiFFS.h"

#include <algorithm>
#include <cstring>

#include "BBMgrHelpers.h"
#include "BBMgrPlatform.h"
#include "HiffsEcc.h"
#include "ftl/FtlSupport.h"
#include "ftl/HiFFSMapSector.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_HiFFS_ADI";
constexpr BadBlockMgr::u32 kNoBlock = 0xFFFFFFFFu;
constexpr BadBlockMgr::u32 kBootBlocks = 8;
}  // namespace

BBMGR_REGISTER_SCHEME(ADI_HiFFS, 163, "ADI With HiFFS System", kFile, &BBMgr_ADI_HiFFS::Construct)

BBMgr_ADI_HiFFS::BBMgr_ADI_HiFFS(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                                 u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                                 u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                                 u32 bbmark_offset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset) {
    bbmgr_platform::DebugText("BBMgr_ADI_HiFFS::ctor\n");
}

BadBlockMgr* BBMgr_ADI_HiFFS::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_ADI_HiFFS>(params); }

BBMgr_ADI_HiFFS::~BBMgr_ADI_HiFFS() { bbmgr_platform::DebugText("BBMgr_ADI_HiFFS: dtor\n"); }

// --- set-up ------------------------------------------------------------------------------------------

void BBMgr_ADI_HiFFS::Initialize() {
    BadBlockMgr::Initialize();
    bbmgr_platform::DebugText("BBMgr_ADI_HiFFS::Initialize\n");
    m_refused = true;
    u32 version = 0;
    if (!SFValueGetPrivate("HiFFS Version", &version, __LINE__, kFile)) return;
    if (!SFValueGetPrivate("BootCode SizeBlock", &m_boot_blocks, __LINE__, kFile)) return;
    m_map_blocks = version == 0 ? 2u : version;
    // 8 - boot would wrap and the boot area's padding check would never fail.
    if (m_boot_blocks > kBootBlocks) {
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile, "BootCode SizeBlock is larger than the 8 blocks of the boot area");
        return;
    }
    m_boot_map_entries = kBootBlocks;
    for (u32& n : BadBlockNum) n = 0;
    m_page_buf_bytes = m_full_page_bytes;
    const std::uint64_t reserve = std::uint64_t{m_blk_bad_max} + m_map_blocks;
    if (m_img_blocks > m_dev_blocks) {
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile, "Image blks exceed device blks");
        return;
    }
    // The boot area, the map blocks and the reserve must fit; the map sector needs 512 bytes.
    if (reserve + kBootBlocks > m_img_blocks || m_mainarea_sz_bytes < ftl::kHiFFSSectorBytes || m_spare_sz_bytes < 16) {
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile,
                                 "The device cannot hold the boot area, the HiFFS reserve area and its map pages");
        return;
    }
    m_map_entries = static_cast<u32>(reserve);
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_rba_map[s].assign(m_map_entries, 0xFFFFFFFFu);
        m_boot_map[s].assign(kBootBlocks, 0xFFFFFFFFu);
        m_map_page[s].assign(m_page_buf_bytes, 0xFF);
        m_map_blk[s].assign(m_map_blocks, 0xFFFFFFFFu);
    }
    m_blank_page.assign(m_page_buf_bytes, 0xFF);
    m_rba_size = m_map_entries;
    m_rba_start = m_dev_blocks - m_rba_size;
    m_user_blocks = m_img_blocks - m_rba_size;
    m_refused = false;
    for (u32 b = m_boot_blocks; b < kBootBlocks; ++b) m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, b, false);
    m_prog_api_p->SectorSelectCommit();
    // The map blocks are the logical blocks after the user area (the reserve's
    // first blocks when the image fills the device).
    for (u32 b = m_user_blocks; b < m_user_blocks + m_map_blocks; ++b) {
        m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, b, true);
        m_prog_api_p->SectorSelectSet(SECTOR_SEL_ERASE, b, true);
        bbmgr_platform::DebugText("%d block of Map Blocks sets enabled for program\n", static_cast<int>(b));
    }
    m_prog_api_p->SectorSelectCommit();
}

BadBlockMgr::u32 BBMgr_ADI_HiFFS::NumBlocksProgGet() { return m_refused ? 0u : m_user_blocks + m_map_blocks; }

BadBlockMgr::u32 BBMgr_ADI_HiFFS::NumWordsProgPerPageGet(u32 blk, u32) {
    if (m_spare_area_prog != 0 || blk >= m_user_blocks) return m_page_size + m_spare_sz;
    return m_page_size;
}

// --- the maps ---------------------------------------------------------------------------------------------

int BBMgr_ADI_HiFFS::BadBlocksReadNotify() {
    m_built = 0;
    m_stop = false;
    u32 listed[MAX_SOCKET_NUM];
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) listed[s] = BadBlockNum[s];
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0 || m_refused) return result;
    u8 skip = 0;
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        const int dut = static_cast<int>(SocketNumChange(s + 1));
        // The framework has reported a socket whose list overflowed and cut it short.
        if (listed[s] > m_blk_bad_max) {
            ftl::Post(*this, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                      static_cast<int>(listed[s]), dut, static_cast<int>(m_blk_bad_max));
            skip = static_cast<u8>(skip | (1u << s));
            continue;
        }
        u32 boot = 0;
        for (u32 i = 0; i < BadBlockNum[s]; ++i)
            if (m_bad_blk_list[s][i].bad_blk >= 1 && m_bad_blk_list[s][i].bad_blk < kBootBlocks) ++boot;
        if (boot > kBootBlocks - m_boot_blocks) {
            ftl::Post(*this,
                      "There are too many bad blocks in boot partition on the device need:%d blocks of padding on "
                      "DUT%d \n",
                      static_cast<int>(kBootBlocks - m_boot_blocks), dut);
            skip = static_cast<u8>(skip | (1u << s));
            if (!ftl::FailSocket(*this, s)) m_stop = true;
        }
    }
    if (m_stop) return 1;
    BootLoaderBlockMapGenerate();
    m_built = static_cast<u8>(~skip & 0x0Fu);
    return BMPBufferGenerate();
}

void BBMgr_ADI_HiFFS::BootLoaderBlockMapGenerate() {
    bbmgr_platform::DebugText("BBMgr_ADI_HiFFS::BootLoaderBlockMapGenerate()\n");
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        std::fill(m_boot_map[s].begin(), m_boot_map[s].end(), 0xFFFFFFFFu);
        u32 phys = 0;
        for (u32 log = 0; log < kBootBlocks; ++log, ++phys) {
            for (;;) {
                bool bad = false;
                for (u32 i = 0; i < BadBlockNum[s]; ++i) bad = bad || m_bad_blk_list[s][i].bad_blk == phys;
                if (!bad) break;
                ++phys;
            }
            m_boot_map[s][log] = phys;
        }
    }
}

int BBMgr_ADI_HiFFS::BMPBufferGenerate() {
    bbmgr_platform::DebugText("BBMgr_ADI_HiFFS::BMPBufferGenerate()\n");
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s)
        if (((m_built >> s) & 1u) != 0 && !BuildSocket(s)) m_built = static_cast<u8>(m_built & ~(1u << s));
    return m_stop ? 1 : 0;
}

bool BBMgr_ADI_HiFFS::BuildSocket(u32 s) {
    const u32 RS = m_rba_start, D = m_dev_blocks;
    BadBlkTable* list = m_bad_blk_list[s];
    const u32 n = BadBlockNum[s];
    const auto isBad = [&](u32 blk) {
        for (u32 i = 0; i < n; ++i)
            if (list[i].bad_blk == blk) return true;
        return false;
    };
    std::vector<u32>& map = m_rba_map[s];
    std::fill(map.begin(), map.end(), ftl::kHiFFSFree);
    // Every bad reserve block has its own entry; the map blocks are the lowest
    // good ones, the replacements the highest good ones still free.
    for (u32 blk = RS; blk < D; ++blk)
        if (isBad(blk)) map[blk - RS] = ftl::kHiFFSBad;
    u32 next = RS;
    for (u32 i = 0; i < m_map_blocks; ++i) {
        while (next < D && isBad(next)) ++next;
        if (next >= D) break;
        m_map_blk[s][i] = next;
        map[next - RS] = ftl::kHiFFSMap;
        ++next;
    }
    u32 needed = 0;
    std::int64_t cand = std::int64_t{D} - 1;
    for (u32 i = 0; i < n; ++i) {
        const u32 bad = list[i].bad_blk;
        if (bad >= RS) {
            list[i].rep_blk = bad;
            continue;
        }
        if (bad < kBootBlocks) continue;  // the boot area skips its bad blocks
        ++needed;
        while (cand >= RS && map[static_cast<u32>(cand) - RS] != ftl::kHiFFSFree) --cand;
        if (cand < RS) continue;
        list[i].rep_blk = static_cast<u32>(cand);
        map[static_cast<u32>(cand) - RS] = bad & 0x00FFFFFFu;
        --cand;
    }
    bool placed = m_map_blk[s][m_map_blocks - 1] != 0xFFFFFFFFu;
    for (u32 i = 0; placed && i < n; ++i)
        if (list[i].bad_blk >= kBootBlocks && list[i].bad_blk < RS && (list[i].rep_blk < RS || list[i].rep_blk >= D))
            placed = false;
    if (placed) return true;
    ftl::Post(*this, "Reserved block array too small, need:%d blocks on DUT%d \n",
              static_cast<int>(needed + m_map_blocks), static_cast<int>(s + 1));
    if (!ftl::FailSocket(*this, s)) m_stop = true;
    return false;
}

void BBMgr_ADI_HiFFS::BlockNumTranslate(u32 log, u32* phys) {
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        phys[s] = kNoBlock;
        if (m_refused || ((m_built >> s) & 1u) == 0) continue;
        if (log < kBootBlocks) {
            phys[s] = m_boot_map[s][log];
            continue;
        }
        if (log >= m_user_blocks && log < m_user_blocks + m_map_blocks) {
            phys[s] = m_map_blk[s][log - m_user_blocks];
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

// --- the map pages -------------------------------------------------------------------------------------------

void BBMgr_ADI_HiFFS::SetSpareAreaValues(const u8* main, u8* spare) const {
    std::memset(spare, 0xFF, 16);
    MakeECC(main, spare + 8, m_dev_word_size);
    u8 check[3];
    ECC_SpareGen(spare + 2, check);
    spare[11] = check[0];
    spare[12] = check[1];
    spare[14] = check[2];
}

void BBMgr_ADI_HiFFS::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
    if (m_refused || blk < m_user_blocks) {
        BadBlockMgr::PageDataGet(blk, page, mode, data, info);
        ftl::LeaveOutUnbuilt(m_built, mode, data);
        return;
    }
    const u32 m = blk - m_user_blocks;
    mode = DATA_MODE_GANG;
    if (m >= m_map_blocks) {
        bbmgr_platform::Assert(m_prog_api_p, 32, __LINE__, kFile,
                               "assert failed: bmp_copy < MAP_TABLE_NUM_BLOCKS && bmp_copy >= 0");
        return;
    }
    const u32 pages = MapPages();
    if (page >= pages) {
        // The rest of a map block is programmed with 0xFF.
        mode = DATA_MODE_SET;
        for (u32 s = 0; s < MAX_SOCKET_NUM; ++s)
            if ((m_built >> s) & 1u) data[s] = m_blank_page.data();
        return;
    }
    const bool exchange = m_dev_word_size == 2 && !m_prog_api_p->HostFlagGet(8);
    const u32 sequence = page + m * pages;
    bbmgr_platform::DebugText("map blk = %d, dwSequence = %d\n", static_cast<int>(blk), static_cast<int>(sequence));
    mode = DATA_MODE_SET;
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (((m_built >> s) & 1u) == 0) continue;
        u8* const p = m_map_page[s].data();
        std::fill(m_map_page[s].begin(), m_map_page[s].end(), 0xFF);
        const u32 first = 120 * page;
        const u32 count = std::min<u32>(ftl::kHiFFSSectorEntries, m_map_entries - first);
        ftl::WriteHiFFSMapSector(p, sequence, page, m_rba_map[s].data() + first, count);
        SetSpareAreaValues(p, p + m_mainarea_sz_bytes);
        if (exchange) SwapBuff(p, m_page_buf_bytes);
        data[s] = p;
    }
}
