#include "ftl/IceraScheme.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "BBMgrHelpers.h"
#include "BBMgrPlatform.h"
#include "BchIcera.h"
#include "Checksums.h"
#include "IceraEcc.h"
#include "ftl/FtlSupport.h"
#include "mpf/TableReadBack.h"

namespace ftl {

namespace {
constexpr BadBlockMgr::u32 kFragment = 528;
constexpr const char* kStartNames[5] = {
    "ICERA: Filesystem Start Block", "ICERA: Filesystem 2nd Partition Start Block",
    "ICERA: Filesystem 3rd Partition Start Block", "ICERA: Filesystem 4th Partition Start Block",
    "ICERA: Filesystem 5th Partition Start Block"};
constexpr const char* kBlockNames[5] = {
    "ICERA: Filesystem 1st Partition Blocks", "ICERA: Filesystem 2nd Partition Blocks",
    "ICERA: Filesystem 3rd Partition Blocks", "ICERA: Filesystem 4th Partition Blocks",
    "ICERA: Filesystem 5th Partition Blocks"};
}  // namespace

IceraScheme::IceraScheme(const IceraVariant& variant, u32 dev_blocks, u32 img_blocks, u32 pages_per_blk,
                         u32 blk_bad_max, u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width,
                         u32 die_area_start, u32 die_image_start, u32 die_area_end, u32 die_image_end,
                         u32 dev_area_size, u32 bbmark_offset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset),
      m_variant(variant) {}

IceraScheme::~IceraScheme() { bbmgr_platform::DebugText("%s: dtor\n", m_variant.className); }

BadBlockMgr::u32 IceraScheme::ProgBlocks() const {
    return std::min(m_img_blocks, m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0u);
}

BadBlockMgr::u32 IceraScheme::NumBlocksProgGet() { return m_refused ? 0u : ProgBlocks(); }

// --- set-up -------------------------------------------------------------------------------------------

void IceraScheme::Initialize() {
    bbmgr_platform::DebugText("%s::Initialize ()\n", m_variant.className);
    bbmgr_platform::DebugText("m_mainarea_sz_bytes = #%d, m_spare_sz_bytes = #%d, m_page_sz_bytes = #%d\n",
                              static_cast<int>(m_mainarea_sz_bytes), static_cast<int>(m_spare_sz_bytes),
                              static_cast<int>(m_page_sz_bytes));
    BadBlockMgr::Initialize();
    m_refused = true;
    const auto fail = [&](u16 line, const char* text) { m_prog_api_p->ErrorThrow(553, line, m_variant.file, text); };
    m_prog_api_p->SFValueGet("ICERA: Header Copies", &m_dwNumHeaderCpy);
    m_prog_api_p->SFValueGet("ICERA: Max BB in Header Area", &m_dwMaxBBallowedWithinHeaderArea);
    m_prog_api_p->SFValueGet("ICERA: Boot Code Blocks", &m_dwBootCodeBlocks);
    m_prog_api_p->SFValueGet("ICERA: Boot Code Copies", &m_dwBootCodeCopies);
    m_prog_api_p->SFValueGet("ICERA: Filesystem Start Block", &m_dwImageFSStartBlock);
    // Without a header copy the read-back would answer "table found" with an
    // empty map and factory bad blocks would be programmed.
    if (m_dwNumHeaderCpy == 0) return fail(__LINE__, "ICERA: Header Copies must be at least 1");
    if (m_dwMaxBBallowedWithinHeaderArea + 1 >= m_dwNumHeaderCpy)
        return fail(__LINE__, "Too many BB allowed in header area!");
    // The header's four boot locations and the fragment codes need these.
    const std::uint64_t bootEnd = std::uint64_t{m_dwNumHeaderCpy} + std::uint64_t{m_dwBootCodeBlocks} * m_dwBootCodeCopies;
    if (m_dwBootCodeBlocks == 0 || m_full_page_bytes < 64 || m_spare_sz_bytes < 16 ||
        m_dwNumHeaderCpy + 4ull * m_dwBootCodeBlocks > m_dev_blocks)
        return fail(__LINE__, "The device cannot hold the ICERA header, its boot code locations and page codes");
    const u32 count = ProgBlocks();

    m_fs_part_start[0] = m_dwImageFSStartBlock;
    for (u32 p = 1; p < 5; ++p) {
        u32 v = 0;
        m_fs_part_start[p] = count;
        if (m_fs_part_start[p - 1] < count && m_prog_api_p->SFValueGet(kStartNames[p], &v) &&
            v > m_fs_part_start[p - 1] && v < count)
            m_fs_part_start[p] = v;
    }
    for (u32 p = 0; p < 5; ++p) {
        u32 v = 0;
        m_fs_part_blocks[p] = m_fs_part_start[p] < count ? count - m_fs_part_start[p] : 0u;
        if (m_prog_api_p->SFValueGet(kBlockNames[p], &v) && v != 0 && v < m_fs_part_blocks[p])
            m_fs_part_blocks[p] = v;
    }
    m_refused = false;
    for (u32 p = 0; p < 5; ++p) {
        if (!InUse(p)) continue;
        m_fs_part_bb_max[p] = static_cast<std::int32_t>(m_blk_bad_max);
        for (u32 q = 0; q < 5; ++q) {
            if (q == p || !InUse(q) || m_fs_part_start[q] <= m_fs_part_start[p]) continue;
            const std::int64_t room = std::int64_t{m_fs_part_start[q]} - (std::int64_t{m_fs_part_start[p]} + m_fs_part_blocks[p]);
            m_fs_part_bb_max[p] = static_cast<std::int32_t>(room);
            if (room < 0) {
                bbmgr_platform::DebugText(
                    "ERROR, current FS partition[#%d], start blok = #%d, used data blocks = #%d, bb max = #%d\n",
                    static_cast<int>(p), static_cast<int>(m_fs_part_start[p]), static_cast<int>(m_fs_part_blocks[p]),
                    static_cast<int>(room));
                bbmgr_platform::DebugText("ERROR, next FS partition[#%d], start blok = #%d\n", static_cast<int>(q),
                                          static_cast<int>(m_fs_part_start[q]));
                m_fs_part_bb_max[p] = 0;
                m_refused = true;
                return fail(__LINE__, "FS partition settings overlapped!");
            }
            break;
        }
    }
    if (m_dwImageFSStartBlock < bootEnd) {
        m_refused = true;
        return fail(__LINE__, "Filesystem start block error");
    }
    m_boot_spare_blocks = m_dwImageFSStartBlock - static_cast<u32>(bootEnd);
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_hdr_page_buf[s].allocate(m_prog_api_p, m_full_page_bytes) ||
            !m_bitmap_page_buf[s].allocate(m_prog_api_p, m_full_page_bytes) ||
            !m_ecc_page_buf[s].allocate(m_prog_api_p, m_full_page_bytes)) {
            m_refused = true;
            return fail(__LINE__, "Not Enough Available memory.");
        }
    }
    for (u32 b = static_cast<u32>(bootEnd); b < m_dwImageFSStartBlock && b < count; ++b)
        m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, b, false);
    for (u32 b = m_dwImageFSStartBlock; b < count; ++b)
        if (FindFSPartition(b) < 0) m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, b, false);
    for (u32& n : BadBlockNum) n = 0;
    if (m_img_blocks > m_dev_blocks) {
        m_refused = true;
        return fail(__LINE__, "Image blks exceed device blks");
    }
    if (m_blk_bad_max == m_dev_blocks) {
        m_refused = true;
        return fail(__LINE__, "UBA start block is in RBA area.");
    }
    m_prog_api_p->SectorSelectCommit();
    if (!m_BadBlockInfo_p.allocate(m_prog_api_p, m_dev_blocks)) {
        m_refused = true;
        bbmgr_platform::Assert(m_prog_api_p, 32, __LINE__, m_variant.file, "assert failed: m_BadBlockInfo_p");
        return;
    }
    bbmgr_platform::DebugText("%s:\n", m_variant.className);
    bbmgr_platform::DebugText("m_dwNumHeaderCpy = #%d, m_dwMaxBBallowedWithinHeaderArea = #%d\n",
                              static_cast<int>(m_dwNumHeaderCpy), static_cast<int>(m_dwMaxBBallowedWithinHeaderArea));
    bbmgr_platform::DebugText("m_dwBootCodeBlocks = #%d, m_dwBootCodeCopies = #%d, m_dwImageFSStartBlock = #%d\n",
                              static_cast<int>(m_dwBootCodeBlocks), static_cast<int>(m_dwBootCodeCopies),
                              static_cast<int>(m_dwImageFSStartBlock));
    for (u32 p = 0; p < 5; ++p)
        if (InUse(p))
            bbmgr_platform::DebugText("FS partition[#%d], start blok = #%d, used data blocks = #%d, bb max = #%d\n",
                                      static_cast<int>(p), static_cast<int>(m_fs_part_start[p]),
                                      static_cast<int>(m_fs_part_blocks[p]), static_cast<int>(m_fs_part_bb_max[p]));
}

BadBlockMgr::u32 IceraScheme::CalculateChecksumI4(const u8* bytes, int length) {
    return ::CalculateChecksumI4(bytes, length);
}

BadBlockMgr::u16 IceraScheme::mphalnand_ECCCalculate(const u8* data, u32 length) {
    return ::mphalnand_ECCCalculate(data, length);
}

int IceraScheme::Calculate4bitECC(u8* page) const {
    return icera_bch::Calculate4bitECC(page, static_cast<int>(m_full_page_bytes), static_cast<int>(m_mainarea_sz_bytes));
}

int IceraScheme::FindFSPartition(u32 blk) const {
    for (u32 p = 0; p < 5; ++p)
        if (InUse(p) && blk >= m_fs_part_start[p] && blk - m_fs_part_start[p] < m_fs_part_blocks[p])
            return static_cast<int>(p);
    return -1;
}

bool IceraScheme::Listed(u32 s, u32 blk) const {
    for (u32 i = 0; i < BadBlockNum[s]; ++i)
        if (m_bad_blk_list[s][i].bad_blk == blk) return true;
    return false;
}

// --- placement ------------------------------------------------------------------------------------------

void IceraScheme::BlockNumTranslate(u32 log, u32* phys) {
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = log;
    if (m_refused) {
        for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = 0xFFFFFFFFu;
        return;
    }
    if (log < m_dwNumHeaderCpy) {
        // A bad header block is left out on its socket: no block at all.
        for (u32 s = 0; s < MAX_SOCKET_NUM; ++s)
            if (Listed(s, log)) phys[s] = 0xFFFFFFFFu;
        return;
    }
    if (log < m_dwImageFSStartBlock) return BlockNumTranslate_Skip(log, phys, m_dwNumHeaderCpy);
    const int p = FindFSPartition(log);
    BlockNumTranslate_Skip(log, phys, p >= 0 ? m_fs_part_start[p] : m_dwImageFSStartBlock);
}

int IceraScheme::BadBlocksReadNotify() {
    u32 listed[MAX_SOCKET_NUM];
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) listed[s] = BadBlockNum[s];
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0 || m_refused) return result;
    bool stop = false;
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        const int dut = static_cast<int>(SocketNumChange(s + 1));
        if (listed[s] > m_blk_bad_max) {
            // The framework has reported the socket and cut its list short.
            ftl::Post(*this, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                      static_cast<int>(listed[s]), dut, static_cast<int>(m_blk_bad_max));
            continue;
        }
        if (stop) continue;
        u32 header = 0, boot = 0, part[5] = {0, 0, 0, 0, 0};
        for (u32 i = 0; i < BadBlockNum[s]; ++i) {
            const u32 b = m_bad_blk_list[s][i].bad_blk;
            if (b < m_dwNumHeaderCpy) ++header;
            else if (b < m_dwImageFSStartBlock) ++boot;
            for (u32 p = 0; p < 5; ++p)
                if (InUse(p) && b >= m_fs_part_start[p] &&
                    std::int64_t{b} < std::int64_t{m_fs_part_start[p]} + m_fs_part_blocks[p] + m_fs_part_bb_max[p])
                    ++part[p];
        }
        bool refused = false;
        if (header > m_dwMaxBBallowedWithinHeaderArea) {
            ftl::Post(*this, "There are too many bad blocks(%d) within header copy area on DUT%d, only #%d BB allowed\n",
                      static_cast<int>(header), dut, static_cast<int>(m_dwMaxBBallowedWithinHeaderArea));
            refused = true;
        } else if (boot > m_boot_spare_blocks) {
            ftl::Post(*this,
                      "There are too many bad blocks(%d) within boot code copy area on DUT%d, only #%d BB allowed\n",
                      static_cast<int>(boot), dut, static_cast<int>(m_boot_spare_blocks));
            refused = true;
        } else {
            for (u32 p = 0; p < 5 && !refused; ++p) {
                if (!InUse(p) || std::int64_t{part[p]} <= m_fs_part_bb_max[p]) continue;
                ftl::Post(*this,
                          "There are too many bad blocks(%d) within FS partition(%d) on DUT%d, only #%d BB allowed\n",
                          static_cast<int>(part[p]), static_cast<int>(p), dut, static_cast<int>(m_fs_part_bb_max[p]));
                refused = true;
            }
        }
        if (refused && !ftl::FailSocket(*this, s)) stop = true;
    }
    return stop ? 1 : 0;
}

// --- header and bitmap pages ------------------------------------------------------------------------------

void IceraScheme::Exchange(u8* page) const {
    if (m_dev_word_size == 2) SwapBuff(page, m_full_page_bytes);
}

void IceraScheme::BuildHeader(u32 s, u32 blk, const u8* image) {
    u8* const p = m_hdr_page_buf[s].data();
    if (image != nullptr)
        std::memcpy(p, image, m_full_page_bytes);
    else
        std::memset(p, 0xFF, m_full_page_bytes);
    Exchange(p);
    StoreLE32(p + 16, m_dev_blocks);
    StoreLE32(p + 20, blk);
    const auto located = [&](u32 log) {
        u32 phys[MAX_SOCKET_NUM];
        BlockNumTranslate_Skip(log, phys, m_dwNumHeaderCpy);
        return phys[s];
    };
    for (u32 k = 0; k < 4; ++k) StoreLE32(p + 24 + 4 * k, located(m_dwNumHeaderCpy + k * m_dwBootCodeBlocks));
    if (m_variant.bch4) StoreLE32(p + 56, located(m_dwNumHeaderCpy + 4 * m_dwBootCodeBlocks - 1));
    StoreLE32(p, ::CalculateChecksumI4(p + 4, 56));
    Exchange(p);
}

void IceraScheme::BuildBitmap(u32 s) {
    u8* const p = m_bitmap_page_buf[s].data();
    std::memset(p, 0x00, m_mainarea_sz_bytes);
    std::memset(p + m_mainarea_sz_bytes, 0xFF, m_full_page_bytes - m_mainarea_sz_bytes);
    for (u32 i = 0; i < BadBlockNum[s]; ++i) {
        const u32 b = m_bad_blk_list[s][i].bad_blk;
        if (b / 8 < m_mainarea_sz_bytes) p[b / 8] = static_cast<u8>(p[b / 8] | (1u << (b % 8)));
    }
    Exchange(p);
}

void IceraScheme::AddPageCode(u8* page) const {
    if (m_variant.bch4) {
        Calculate4bitECC(page);
        return;
    }
    Exchange(page);
    for (u32 j = 0; kFragment * (j + 1) <= m_full_page_bytes; ++j) {
        u8* const at = page + m_mainarea_sz_bytes + 8 + 16 * j;
        if (at + 2 > page + m_full_page_bytes) break;
        at[0] = at[1] = 0;
        const u16 code = ::mphalnand_ECCCalculate(page + kFragment * j, kFragment);
        at[0] = static_cast<u8>(code);
        at[1] = static_cast<u8>(code >> 8);
    }
    Exchange(page);
}

void IceraScheme::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    if (m_refused || blk >= m_dwNumHeaderCpy) return;
    u8* const image = data[0];
    if (page == 0 || page == 1) {
        mode = DATA_MODE_SET;
        for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (page == 0)
                BuildHeader(s, blk, image);
            else
                BuildBitmap(s);
            u8* const e = m_ecc_page_buf[s].data();
            std::memset(e, 0xFF, m_full_page_bytes);
            std::memcpy(e, page == 0 ? m_hdr_page_buf[s].data() : m_bitmap_page_buf[s].data(), m_full_page_bytes);
            AddPageCode(e);
            data[s] = e;
        }
    }
    if (m_dwMaxBBallowedWithinHeaderArea == 0) return;
    // A bad header block is left out on its socket.
    if (mode == DATA_MODE_GANG) {
        mode = DATA_MODE_SET;
        for (u32 s = 1; s < MAX_SOCKET_NUM; ++s) data[s] = data[0];
    }
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s)
        if (Listed(s, blk)) data[s] = nullptr;
}

// --- read-back ------------------------------------------------------------------------------------------------

int IceraScheme::BB_InitialHandleBBMark() {
    if (m_BadBlockInfo_p) std::memset(m_BadBlockInfo_p.data(), 0, m_dev_blocks);
    m_page_failed.assign(m_dwNumHeaderCpy, 0);
    m_table_page_done = -1;
    return 1;
}

int IceraScheme::BB_TableQueryPage(int i, int& blk, int& page) {
    if (i < 0 || static_cast<u32>(i) >= m_dwNumHeaderCpy) return 0;
    blk = i;
    page = 1;
    return 1;
}

bool IceraScheme::PageCodeHolds(u8* page, int i, unsigned s) {
    if (m_variant.bch4) {
        std::vector<u8> kept(page + m_mainarea_sz_bytes, page + m_full_page_bytes);
        Calculate4bitECC(page);
        return std::equal(kept.begin(), kept.end(), page + m_mainarea_sz_bytes);
    }
    Exchange(page);
    // Each fragment as the writer coded it: its own code zeroed, the earlier
    // fragments' codes (which the last fragment covers) as stored.
    for (u32 j = 0; kFragment * (j + 1) <= m_full_page_bytes; ++j) {
        const u32 at = m_mainarea_sz_bytes + 8 + 16 * j;
        if (at + 2 > m_full_page_bytes) break;
        const u16 stored = static_cast<u16>(page[at] | (page[at + 1] << 8));
        page[at] = page[at + 1] = 0;
        const u16 code = ::mphalnand_ECCCalculate(page + kFragment * j, kFragment);
        page[at] = static_cast<u8>(stored);
        page[at + 1] = static_cast<u8>(stored >> 8);
        if (code == stored) continue;
        bbmgr_platform::DebugText("BBMgr_ICERA::BB_TableAnalyzeResult pageindex = #%d\n", i);
        bbmgr_platform::DebugText("dut#%d ecc mismatch while  fragment = 0x%X, ecclocation = #%d offset = #%d\n",
                                  static_cast<int>(s), static_cast<unsigned>(j), static_cast<int>(at),
                                  static_cast<int>(kFragment * j));
        bbmgr_platform::DebugText("ecc = 0x%X, realecc = 0x%X\n", static_cast<unsigned>(code),
                                  static_cast<unsigned>(stored));
        return false;
    }
    return true;
}

int IceraScheme::BB_TableAnalyzeResult(int i, u16** pages) {
    if (i < 0 || static_cast<u32>(i) >= m_dwNumHeaderCpy || m_refused || !m_BadBlockInfo_p || pages == nullptr ||
        m_page_failed.size() != m_dwNumHeaderCpy)
        return 0;
    const u32 active = bbmgr_platform::ActiveDUTMask();
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (((active >> s) & 1u) == 0 || pages[s] == nullptr) continue;
        u8* const e = m_ecc_page_buf[s].data();
        mpf::PageFromWords(*this, pages[s], e, m_full_page_bytes);
        if (!PageCodeHolds(e, i, s)) {
            // Taken only if another copy lists this header block as bad on the
            // socket (then it holds no table there); BB_GetBadBlockInfo decides.
            m_prog_api_p->EvtLogPost("BB_TableAnalyzeResult ECC mismatch!\n");
            m_page_failed[static_cast<u32>(i)] = static_cast<u8>(m_page_failed[static_cast<u32>(i)] | (1u << s));
            continue;
        }
        mpf::PageFromWords(*this, pages[s], e, m_full_page_bytes);
        Exchange(e);
        for (u32 j = 0; j < m_mainarea_sz_bytes && 8 * j < m_dev_blocks; ++j)
            for (u32 k = 0; k < 8 && 8 * j + k < m_dev_blocks; ++k)
                if ((e[j] >> k) & 1u) m_BadBlockInfo_p[8 * j + k] = static_cast<u8>(m_BadBlockInfo_p[8 * j + k] | (1u << s));
    }
    m_table_page_done = i;
    return 1;
}

bool IceraScheme::BB_GetBadBlockInfo(u8* bbInfo) {
    if (bbInfo == nullptr || !m_BadBlockInfo_p || m_table_page_done != static_cast<std::int32_t>(m_dwNumHeaderCpy) - 1)
        return false;
    // Every header page passed, except on a socket whose copies list that header block as bad.
    for (u32 i = 0; i < m_dwNumHeaderCpy; ++i)
        if ((m_page_failed[i] & ~m_BadBlockInfo_p[i]) != 0) return false;
    std::memcpy(bbInfo, m_BadBlockInfo_p.data(), m_dev_blocks);
    return true;
}

}  // namespace ftl
