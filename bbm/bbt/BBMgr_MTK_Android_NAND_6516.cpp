#include "BBMgr_MTK_Android_NAND_6516.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "BBMgrPlatform.h"
#include "mpf/ProgramSelection.h"
#include "skip/SkipTranslate.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_MTK_Android_NAND_6516";
constexpr BadBlockMgr::u32 kMarkBytes = sizeof(BBMgr_MTK6516::MARK);  // 40 characters and the zero
constexpr BadBlockMgr::u32 kNoBlock = 0xFFFFFFFFu;
}  // namespace

BBMGR_REGISTER_SCHEME(MTK6516, 238, "MTK Android Nand Writer 6516", kFile, &BBMgr_MTK6516::Construct)

BadBlockMgr* BBMgr_MTK6516::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MTK6516>(params); }

BBMgr_MTK6516::~BBMgr_MTK6516() {
    if (m_prog_api_p != nullptr) {
        if (m_mark_page != nullptr) m_prog_api_p->MemFree(m_mark_page);
        if (m_blank_page != nullptr) m_prog_api_p->MemFree(m_blank_page);
    }
    m_mark_page = m_blank_page = nullptr;
    m_bbt_page_p.Release();
    bbmgr_platform::DebugText("BBMgr_MTK6516: dtor\n");
}

BadBlockMgr::u32 BBMgr_MTK6516::NumBlocksProgGet() { return bbm_skip::SkipLogicalBlocks(*this) + 1; }
BadBlockMgr::u32 BBMgr_MTK6516::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_MTK6516::SwapBuff(u8* buffer, u32 bytes) {
    for (u32 i = 0; 2 * i < bytes; ++i) std::swap(buffer[2 * i], buffer[2 * i + 1]);
}

void BBMgr_MTK6516::Initialize() {
    BadBlockMgr::Initialize();
    m_ready = false;
    u32 pos = m_mark_pos;
    if (m_prog_api_p->SFValueGet("BB: mark position", &pos)) m_mark_pos = pos == 0x0FFFFFFFu ? 24 : pos;
    m_table_blk = NumBlocksProgGet() - 1;

    // The mark byte must lie inside the page: a position past it is refused
    // before anything is programmed.
    if (u64{m_mainarea_sz_bytes} + 2u * u64{m_mark_pos} >= m_full_page_bytes) {
        mpf::DeselectAll(*this);
        char text[120];
        std::snprintf(text, sizeof text, "BB: mark position %u lies past the page (at most %u).",
                      static_cast<unsigned>(m_mark_pos), static_cast<unsigned>((m_spare_sz_bytes - 1) / 2));
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile, text);
        return;
    }
    if (!m_bbt_page_p.Take(m_prog_api_p, m_full_page_bytes, kFile, "the bad block list pages")) return;
    m_bbt_page_p.Fill(0x00);
    for (u8** p : {&m_mark_page, &m_blank_page}) {
        if (*p == nullptr) *p = static_cast<u8*>(m_prog_api_p->MemAlloc(m_full_page_bytes));
        if (*p == nullptr) {
            m_prog_api_p->ErrorThrow(553, __LINE__, kFile, "No memory for the mark pages.");
            return;
        }
    }
    std::memset(m_blank_page, 0xFF, m_full_page_bytes);
    BuildMarkPage();
    m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, m_table_blk, 1);
    m_prog_api_p->SectorSelectCommit();
    m_ready = true;
    bbmgr_platform::DebugText("BBMgr_MTK6516::Initialize\n");
}

void BBMgr_MTK6516::BuildMarkPage() {
    std::memset(m_mark_page, 0xFF, m_full_page_bytes);
    std::memcpy(m_mark_page, MARK, kMarkBytes);
    m_mark_page[m_mainarea_sz_bytes + 2u * m_mark_pos] = 0x00;
    if (m_dev_width == 16) SwapBuff(m_mark_page, kMarkBytes);
}

bool BBMgr_MTK6516::IsMarkPage(u32 page) const {
    const u32 p = m_pages_per_blk;
    return page == 0 || page == 1 || (p >= 4 && page == p - 4) || (p >= 2 && page == p - 2);
}

void BBMgr_MTK6516::BlockNumTranslate(u32 log, u32* phys) { BlockNumTranslate(log, phys, 0); }

void BBMgr_MTK6516::BlockNumTranslate(u32 log, u32* phys, u32 start) {
    if (log == m_table_blk && m_ready) {
        for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = m_no_table[s] ? kNoBlock : m_dev_blocks - 1;
        return;
    }
    bbm_skip::SkipTranslate(*this, log, phys, start, kFile);
}

int BBMgr_MTK6516::BadBlocksReadNotify() {
    m_bSetBBTable = 0;
    int result = BadBlockMgr::BadBlocksReadNotify();
    bbmgr_platform::DebugText("MARK = %s\n", MARK);
    m_bSetBBTable = 1;
    bbmgr_platform::DebugText("m_bSetBBTable = %d\n", 1);
    if (!m_ready) return result;

    // The table's block lies above the socket's image, and its list fits its
    // page. It is the device's last block whether or not that block is listed:
    // its own mark pages carry a mark at the factory position, so a device
    // programmed before lists it as bad.
    const u32 last = m_dev_blocks - 1;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_no_table[s] = false;
        const BadBlkTable* list = m_bad_blk_list[s];
        const u32 n = std::min(BadBlockNum[s], m_blk_bad_max);
        // The image's highest block: its skip place, counted here without raising.
        u64 top = m_table_blk == 0 ? 0 : m_table_blk - 1;
        for (u32 k = 0; k < n && m_table_blk > 0; ++k)
            if (list[k].bad_blk <= top && list[k].bad_blk != last) ++top;
        const bool reaches = m_table_blk > 0 && top >= last;
        const bool fits = u64{4} * n <= m_full_page_bytes;
        if (!reaches && fits) continue;
        m_no_table[s] = true;
        const int skt = static_cast<int>(SocketNumChange(s + 1));
        char text[120];
        if (reaches)
            std::snprintf(text, sizeof text, "The image reaches block %u of the bad block table on Skt%d",
                          static_cast<unsigned>(last), skt);
        else
            std::snprintf(text, sizeof text, "%u bad blocks do not fit the bad block table page on Skt%d",
                          static_cast<unsigned>(n), skt);
        m_prog_api_p->EvtLogPost(text);
        if (!m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1)) result = 1;
    }
    return result;
}

void BBMgr_MTK6516::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    if (blk != m_table_blk || !m_ready) {
        BBMgr_Skip::PageDataGet(blk, page, mode, data, info);
        return;
    }
    if (page >= m_pages_per_blk) {
        m_prog_api_p->ErrorThrow(40, __LINE__, kFile, nullptr);
        return;
    }
    mode = DATA_MODE_SET;
    const bool listPage = page + 1 == m_pages_per_blk;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        u8* p = nullptr;
        if (m_no_table[s]) {
            p = nullptr;
        } else if (listPage && m_bSetBBTable) {
            p = m_bbt_page_p[s];
            std::memset(p, 0x00, m_full_page_bytes);
            const u32 n = std::min(BadBlockNum[s], m_blk_bad_max);
            for (u32 k = 0; k < n; ++k) {
                const u32 b = m_bad_blk_list[s][k].bad_blk;
                p[4 * k] = static_cast<u8>(b >> 24);
                p[4 * k + 1] = static_cast<u8>(b >> 16);
                p[4 * k + 2] = static_cast<u8>(b >> 8);
                p[4 * k + 3] = static_cast<u8>(b);
            }
        } else if (IsMarkPage(page)) {
            p = m_mark_page;
        } else {
            p = m_blank_page;
        }
        data[s] = p;
    }
}
