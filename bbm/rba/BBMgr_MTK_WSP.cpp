#include "BBMgr_MTK_WSP.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "mpf/PartitionTable.h"
#include "BBMgrHelpers.h"
#include "BBMgrPlatform.h"
#include "MtkChunkEcc.h"
#include "rba/ReplacementBlocks.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_MTK_WSP";
constexpr BadBlockMgr::u32 kNextReplAt = 12;  ///< page 0 main byte of the next free replacement block
constexpr BadBlockMgr::u32 kBitMaskPage = 3;
constexpr BadBlockMgr::u32 kFirstTablePage = 4;
}  // namespace

BBMGR_REGISTER_SCHEME(MtkWsp, 148, "WSP NAND Training", kFile, &BBMgr_MTK_WSP::Construct)

BBMgr_MTK_WSP::BBMgr_MTK_WSP(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                             u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                             u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                             u32 bbmark_offset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset),
      m_width(dev_width) {
    bbmgr_platform::DebugText("BBMgr_MTK_WSP::ctor\n");
}

BadBlockMgr* BBMgr_MTK_WSP::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MTK_WSP>(params); }

bool BBMgr_MTK_WSP::Refuse(u16 line, const char* format, ...) {
    m_refused = true;
    va_list args;
    va_start(args, format);
    mpf::VRaise(*this, 553, line, kFile, format, args);
    va_end(args);
    return false;
}

BadBlockMgr::u32 BBMgr_MTK_WSP::TablePages() const {
    const u32 half = m_mainarea_sz_bytes / 2;
    return half == 0 ? 0 : (m_usBBTSize + half - 1) / half;
}

void BBMgr_MTK_WSP::Initialize() {
    m_refused = true;  // until every check has passed
    for (bool& b : m_built) b = false;
    if (!SFValueGetPrivate("Bad Block Table Size", &m_usBBTSize, __LINE__, kFile)) return;
    if (!SFValueGetPrivate("Bit Mask Table Size", &m_usBitMaskSize, __LINE__, kFile)) return;
    bbmgr_platform::DebugText("m_usBBTSize = %d\n", static_cast<int>(m_usBBTSize));
    bbmgr_platform::DebugText("m_usBitMaskSize = %d\n", static_cast<int>(m_usBitMaskSize));
    // Replacement blocks and two table blocks must leave image blocks below them.
    if (std::uint64_t{m_usBBTSize} + 2 >= m_dev_blocks) {
        Refuse(__LINE__, "'Bad Block Table Size' (%u) + 2 must stay below the device's %u blocks",
               static_cast<unsigned>(m_usBBTSize), static_cast<unsigned>(m_dev_blocks));
        return;
    }
    m_usRBABlkAmount = m_usBBTSize + 2;
    m_usRBAStartNo = m_dev_blocks - m_usRBABlkAmount;
    m_usUBAStartNo = 0;
    m_blk_bad_max = m_usBBTSize;
    BadBlockMgr::Initialize();
    m_PageBufBytes = m_full_page_bytes;
    if (m_img_blocks > m_dev_blocks) {
        Refuse(__LINE__, "Image blks exceed device blks");
        return;
    }
    if (m_usRBAStartNo <= m_usUBAStartNo) {
        Refuse(__LINE__, "UBA start block is in RBA area.");
        return;
    }
    // The table blocks carry the image's own last two blocks of the device.
    if (m_img_blocks != m_dev_blocks) {
        Refuse(__LINE__, "The image must cover the device's %u blocks (table blocks at its end), not %u",
               static_cast<unsigned>(m_dev_blocks), static_cast<unsigned>(m_img_blocks));
        return;
    }
    const u32 maskMin = (m_usRBAStartNo + 7) / 8;
    if (m_usBitMaskSize < maskMin || m_usBitMaskSize > m_mainarea_sz_bytes) {
        Refuse(__LINE__, "'Bit Mask Table Size' (%u) must lie from %u (blocks below the RBA) to %u (one main area)",
               static_cast<unsigned>(m_usBitMaskSize), static_cast<unsigned>(maskMin),
               static_cast<unsigned>(m_mainarea_sz_bytes));
        return;
    }
    if (m_mainarea_sz_bytes < 2 || kFirstTablePage + TablePages() > m_pages_per_blk) {
        Refuse(__LINE__, "The bad block table of %u bytes does not fit the table block's pages",
               static_cast<unsigned>(m_usBBTSize));
        return;
    }
    if (m_page_size > 512 && (m_mainarea_sz_bytes / mtk_ecc::kChunkBytes + 1) / 2 * 16 > m_spare_sz_bytes) {
        Refuse(__LINE__, "The spare area of %u bytes cannot hold the chunk codes of %u main bytes",
               static_cast<unsigned>(m_spare_sz_bytes), static_cast<unsigned>(m_mainarea_sz_bytes));
        return;
    }
    if (!m_BBT.Take(m_prog_api_p, m_usBBTSize == 0 ? 1 : m_usBBTSize, kFile, "bad block table") ||
        !m_BitMask.Take(m_prog_api_p, m_usBitMaskSize == 0 ? 1 : m_usBitMaskSize, kFile, "bit mask table") ||
        !m_PageBuf.Take(m_prog_api_p, m_PageBufBytes, kFile, "table page"))
        return;
    m_BBT.Fill(0xFF);
    m_BitMask.Fill(0xFF);
    m_PageBuf.Fill(0xFF);
    m_usDataBlkAmount = m_img_blocks - m_usRBABlkAmount;
    for (u32 b = m_usDataBlkAmount; b < m_dev_blocks - 2; ++b) m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, b, 0);
    m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, m_dev_blocks - 2, 1);
    m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, m_dev_blocks - 1, 1);
    m_prog_api_p->SectorSelectCommit();
    m_refused = false;
}

BadBlockMgr::u32 BBMgr_MTK_WSP::NumWordsProgPerPageGet(u32 blk, u32 page) {
    if (m_spare_area_prog != 0 || blk >= m_usDataBlkAmount) return m_page_size + m_spare_sz;
    return m_page_size;
}

BadBlockMgr::u32 BBMgr_MTK_WSP::NumWordsReadPerPageGet(u32 blk, u32 page) {
    return m_spare_area_prog == 1 ? m_page_size + m_spare_sz : m_page_size;
}

void BBMgr_MTK_WSP::BlockNumTranslate(u32 log, u32* phys) {
    if (log >= NumBlocksProgGet()) {
        m_prog_api_p->ErrorThrow(40, __LINE__, kFile, nullptr);
        return;
    }
    bool outside = false;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (log == m_dev_blocks - 1 || log == m_dev_blocks - 2) {
            phys[s] = m_built[s] ? m_TableBlk[s][log == m_dev_blocks - 1 ? 0 : 1] : rba::kNoReplacement;
            continue;
        }
        // The replacement blocks hold no image block of their own.
        phys[s] = log < m_usDataBlkAmount ? log : rba::kNoReplacement;
        for (u32 j = 0; j < BadBlockNum[s] && j <= m_blk_bad_max && phys[s] != rba::kNoReplacement; ++j) {
            if (m_bad_blk_list[s][j].bad_blk != log) continue;
            phys[s] = m_built[s] ? m_bad_blk_list[s][j].rep_blk : rba::kNoReplacement;
            break;
        }
        if (phys[s] != rba::kNoReplacement && phys[s] >= m_dev_blocks) outside = true;
    }
    if (outside) m_prog_api_p->ErrorThrow(553, __LINE__, kFile, "effective block number exceeds device size");
}

int BBMgr_MTK_WSP::BadBlocksReadNotify() {
    const int base = BadBlockMgr::BadBlocksReadNotify();
    if (base != 0) return base;
    return CalculateReplacementBlks();
}

bool BBMgr_MTK_WSP::FailSocket(unsigned s, int& result, const char* format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    m_prog_api_p->EvtLogPost(text);
    if (!m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1)) result = 1;
    return false;
}

int BBMgr_MTK_WSP::CalculateReplacementBlks() {
    int result = 0;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_built[s] = false;
        if (m_refused) continue;
        const u32 n = BadBlockNum[s];
        const int dut = static_cast<int>(s + 1);
        if (n > m_blk_bad_max) {
            FailSocket(s, result, "Reserved block array too small, need:%d blocks on DUT%d \n", static_cast<int>(n),
                       dut);
            continue;
        }
        BadBlkTable* list = m_bad_blk_list[s];
        u8* mask = m_BitMask[s];
        std::memset(mask, 0xFF, m_usBitMaskSize);
        m_TableBlk[s][0] = rba::NextUnlisted(list, n, m_dev_blocks - 1, rba::Toward::Down, 0, m_dev_blocks);
        m_TableBlk[s][1] = m_TableBlk[s][0] == rba::kNoReplacement || m_TableBlk[s][0] == 0
                               ? rba::kNoReplacement
                               : rba::NextUnlisted(list, n, m_TableBlk[s][0] - 1, rba::Toward::Down, 0, m_dev_blocks);
        u32 next = m_usRBAStartNo, replaced = 0;
        for (u32 j = 0; j < n; ++j) {
            const u32 b = list[j].bad_blk;
            if (b >= m_usRBAStartNo) {
                list[j].rep_blk = b;
                continue;
            }
            next = rba::NextUnlisted(list, n, next, rba::Toward::Up, m_usRBAStartNo, m_dev_blocks);
            if (next == rba::kNoReplacement) break;
            list[j].rep_blk = next++;
            mask[b / 8] = static_cast<u8>(mask[b / 8] & ~(1u << (b % 8)));
            ++replaced;
        }
        m_NextRepl[s] = next;
        // Replacements may not reach the table blocks, and the table holds two
        // bytes per replaced block.
        if (next == rba::kNoReplacement || m_TableBlk[s][1] == rba::kNoReplacement || next - 1 >= m_TableBlk[s][1] ||
            2 * replaced > m_usBBTSize) {
            FailSocket(s, result, "Bad block Table overflow : %d bad blocks on DUT%d \n", static_cast<int>(n), dut);
            continue;
        }
        u8* table = m_BBT[s];
        std::memset(table, 0xFF, m_usBBTSize);
        u32 at = 0;
        for (u32 j = 0; j < n; ++j) {
            if (list[j].bad_blk >= m_usRBAStartNo) continue;
            StoreLE16(table + at, static_cast<std::uint16_t>(list[j].bad_blk));
            at += 2;
        }
        m_built[s] = true;
    }
    return result;
}

void BBMgr_MTK_WSP::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    mode = DATA_MODE_GANG;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
    if (blk >= NumBlocksProgGet() || page >= m_pages_per_blk) {
        m_prog_api_p->ErrorThrow(40, __LINE__, kFile, nullptr);
        return;
    }
    if (blk >= m_usDataBlkAmount && blk < m_dev_blocks - 2) return;  // replacement blocks: no data of their own
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    if (blk < m_dev_blocks - 2 || data[0] == nullptr) return;
    const u32 tablePages = TablePages();
    const bool ownPage =
        page == 0 || page == kBitMaskPage || (page >= kFirstTablePage && page < kFirstTablePage + tablePages);
    if (!ownPage) return;
    if (page == kBitMaskPage)
        bbmgr_platform::DebugText("Make BitMaskTable : blk = %d, page = %d\n", static_cast<int>(blk),
                                  static_cast<int>(page));
    else if (page >= kFirstTablePage)
        bbmgr_platform::DebugText("Make BadBlkTable : blk = %d, page = %d\n", static_cast<int>(blk),
                                  static_cast<int>(page));
    const u8* image = data[0];
    const u32 half = m_mainarea_sz_bytes / 2;
    mode = DATA_MODE_SET;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        data[s] = nullptr;
        if (!m_built[s]) continue;
        u8* out = m_PageBuf[s];
        std::memcpy(out, image, m_PageBufBytes);
        // Fields and codes stand in device words on 16-bit devices.
        if (m_dev_word_size == 2) SwapBuff(out, m_PageBufBytes);
        if (page == 0) {
            StoreLE16(out + kNextReplAt, static_cast<std::uint16_t>(m_NextRepl[s]));
        } else if (page == kBitMaskPage) {
            std::memcpy(out, m_BitMask[s], m_usBitMaskSize);
        } else {
            const u32 from = (page - kFirstTablePage) * half;
            const u32 n = m_usBBTSize - from < half ? m_usBBTSize - from : half;
            std::memcpy(out, m_BBT[s] + from, n);
        }
        if (m_page_size > 512) mtk_ecc::UpdateECCLargeBlk(out, m_mainarea_sz_bytes, out + m_mainarea_sz_bytes);
        if (m_dev_word_size == 2) SwapBuff(out, m_PageBufBytes);
        data[s] = out;
    }
}

BBMgr_MTK_WSP::~BBMgr_MTK_WSP() {
    bbmgr_platform::DebugText("BBMgr_MTK_WSP: dtor\n");
    m_BBT.Release();
    m_BitMask.Release();
    m_PageBuf.Release();
}
