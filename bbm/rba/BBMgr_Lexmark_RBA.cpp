#include "BBMgr_Lexmark_RBA.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "mpf/PartitionTable.h"
#include "BBMgrHelpers.h"
#include "BBMgrPlatform.h"
#include "LM_Phapi.h"
#include "LexmarkSectorCode.h"
#include "mpf/TableReadBack.h"
#include "rba/ReplacementBlocks.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Lexmark_RBA";
}  // namespace

BBMGR_REGISTER_SCHEME(LexmarkRba, 222, "Lexmark RBA style", kFile, &BBMgrLexmarkRBA::Construct)

BBMgrLexmarkRBA::BBMgrLexmarkRBA(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                                 u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                                 u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                                 u32 bbmark_offset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset) {
    bbmgr_platform::DebugText("BBMgrLexmarkRBA: ctor\n");
}

BadBlockMgr* BBMgrLexmarkRBA::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgrLexmarkRBA>(params); }

bool BBMgrLexmarkRBA::Refuse(u16 line, const char* format, ...) {
    m_refused = true;
    va_list args;
    va_start(args, format);
    mpf::VRaise(*this, 553, line, kFile, format, args);
    va_end(args);
    return false;
}

int BBMgrLexmarkRBA::TablePage() const {
    if (m_mainarea_sz_bytes == 512 && m_pages_per_blk > 30) return 30;
    if (m_mainarea_sz_bytes == 2048 && m_pages_per_blk > 63) return 63;
    return -1;
}

void BBMgrLexmarkRBA::PutWord(u8* at, u32 v) const {
    if (m_DataSwapMode == 2) {
        StoreLE32(at, v);
    } else if (m_DataSwapMode == 1) {
        StoreLE32(at, (v >> 16) | (v << 16));
    } else {
        StoreBE32(at, v);
    }
}

BadBlockMgr::u32 BBMgrLexmarkRBA::GetWord(const u8* at) const {
    if (m_DataSwapMode == 2) return LoadLE32(at);
    if (m_DataSwapMode == 1) {
        const u32 v = LoadLE32(at);
        return (v >> 16) | (v << 16);
    }
    return LoadBE32(at);
}

void BBMgrLexmarkRBA::Initialize() {
    m_refused = true;  // until every check has passed
    for (bool& b : m_built) b = false;
    BadBlockMgr::Initialize();
    m_ManufactoryID = 0xFF;
    m_DeviceID = 0xFF;
    m_ReservedBlocks = m_blk_bad_max;
    if (!m_prog_api_p->SFValueGet("Lex: Manufactory ID", &m_ManufactoryID)) {
        Refuse(__LINE__, "Missed Special Feature 'Lex: Manufactory ID'");
        return;
    }
    if (!m_prog_api_p->SFValueGet("Lex: Device ID", &m_DeviceID)) {
        Refuse(__LINE__, "Missed Special Feature 'Lex: Device ID'");
        return;
    }
    if (!m_prog_api_p->SFValueGet("Lex: Number of Reserved blocks", &m_ReservedBlocks)) {
        Refuse(__LINE__, "Missed Special Feature 'Lex: Number of Reserved blocks'");
        return;
    }
    if (m_ReservedBlocks > m_dev_blocks) {
        Refuse(__LINE__, "the value of 'Lex: Number of Reserved blocks' is over range!");
        return;
    }
    // The target reads 64 entries; more bad blocks could not be told to it.
    if (m_ReservedBlocks > kSlots) {
        Refuse(__LINE__, "'Lex: Number of Reserved blocks' (%u) exceeds the table's %u entries",
               static_cast<unsigned>(m_ReservedBlocks), static_cast<unsigned>(kSlots));
        return;
    }
    m_NextReservedBlock = m_dev_blocks;
    m_prog_api_p->SFValueGet("Lex: Next Block of Reserved Area", &m_NextReservedBlock);
    m_DataSwapMode = 2;
    m_prog_api_p->SFValueGet("Lex: Data Swap Mode", &m_DataSwapMode);
    m_MaxErrBitsPerBlock = 0xFFFFFFFFu;
    m_prog_api_p->SFValueGet("Max Error Bits Per Block", &m_MaxErrBitsPerBlock);
    char text[200];
    std::snprintf(text, sizeof text, "Only #%d error-bits allowed at maximum per block\n",
                  static_cast<int>(m_MaxErrBitsPerBlock));
    MgrLogMsg(text, 200);
    u32 v = 0;
    m_prog_api_p->SFValueGet("No Error Bits Area: Start Block", &v);
    m_NoErrBitsStart = static_cast<std::int32_t>(v);
    v = 0;
    m_prog_api_p->SFValueGet("No Error Bits Area: Num Blocks", &v);
    m_NoErrBitsNum = static_cast<std::int32_t>(v);
    std::snprintf(text, sizeof text, "#%d Block(s) from #%d DO NOT allow error-bits\n", static_cast<int>(m_NoErrBitsNum),
                  static_cast<int>(m_NoErrBitsStart));
    MgrLogMsg(text, 200);
    m_TableOffset = m_mainarea_sz_bytes == 512 ? 0x3C00 : m_mainarea_sz_bytes == 2048 ? 0x1FC00 : 0;
    // Replacement numbers count down from the setting: they must lie in the
    // device and off the image blocks that are programmed.
    if (m_NextReservedBlock > m_dev_blocks || m_NextReservedBlock < m_ReservedBlocks) {
        Refuse(__LINE__, "'Lex: Next Block of Reserved Area' (%u) leaves no room for %u reserved blocks in the device",
               static_cast<unsigned>(m_NextReservedBlock), static_cast<unsigned>(m_ReservedBlocks));
        return;
    }
    for (u32 b = m_dev_blocks - m_ReservedBlocks; b < m_dev_blocks; ++b)
        m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, b, 0);
    m_prog_api_p->SectorSelectCommit();
    const u32 image = m_img_blocks < m_dev_blocks - m_ReservedBlocks ? m_img_blocks : m_dev_blocks - m_ReservedBlocks;
    for (u32 b = m_NextReservedBlock - m_ReservedBlocks; b < m_NextReservedBlock && b < image; ++b) {
        if (!m_prog_api_p->SectorSelectGet(SECTOR_SEL_PROGRAM, b)) continue;
        Refuse(__LINE__,
               "Reserved area (blocks %u to %u) takes image block %u that is selected for programming; check 'Lex: "
               "Next Block of Reserved Area'",
               static_cast<unsigned>(m_NextReservedBlock - m_ReservedBlocks),
               static_cast<unsigned>(m_NextReservedBlock - 1), static_cast<unsigned>(b));
        return;
    }
    const u32 replBytes = 4 * (m_ReservedBlocks == 0 ? 1 : m_ReservedBlocks);
    if (m_ReplBlk.bytes() < replBytes) m_ReplBlk.Release();
    if (!m_ReplBlk.Take(m_prog_api_p, replBytes, kFile, "replacements", "No Enough memory allocated\n") ||
        !m_TablePage.Take(m_prog_api_p, m_full_page_bytes, kFile, "table page", "No Enough memory allocated\n"))
        return;
    m_OutPage.Take(m_prog_api_p, m_full_page_bytes, kFile, "page", "No Enough memory allocated\n");
    if (m_BadBlockInfo_p == nullptr) {
        m_BadBlockInfo_p = static_cast<u8*>(m_prog_api_p->MemAlloc(m_dev_blocks));
        if (m_BadBlockInfo_p == nullptr) {
            ExcErrorMsg(32, __LINE__, kFile, "assert failed: m_BadBlockInfo_p");
            return;
        }
    }
    m_refused = false;
}

BadBlockMgr::u32 BBMgrLexmarkRBA::NumBlocksProgGet() {
    if (m_refused) return 0;
    const u32 data = m_dev_blocks - m_ReservedBlocks;
    return m_img_blocks < data ? m_img_blocks : data;
}

BadBlockMgr::u32 BBMgrLexmarkRBA::Follow(unsigned s, u32 log) const {
    const BadBlkTable* list = m_bad_blk_list[s];
    const u32 n = BadBlockNum[s];
    u32 b = log;
    for (u32 step = 0; step <= n + 1; ++step) {
        u32 j = 0;
        while (j < n && list[j].bad_blk != b) ++j;
        if (j == n) return b;
        b = Repl(s)[j];
    }
    return rba::kNoReplacement;
}

void BBMgrLexmarkRBA::BlockNumTranslate(u32 log, u32* phys, u32 /*start*/) {
    bool outside = false;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        const bool listed = rba::Listed(m_bad_blk_list[s], BadBlockNum[s], log);
        phys[s] = !listed ? log : m_built[s] ? Follow(s, log) : rba::kNoReplacement;
        if (phys[s] != rba::kNoReplacement && phys[s] >= m_dev_blocks) outside = true;
    }
    if (outside) m_prog_api_p->ErrorThrow(40, __LINE__, kFile, nullptr);
}

bool BBMgrLexmarkRBA::FailSocket(unsigned s, int& result, const char* text) {
    m_prog_api_p->EvtLogPost(text);
    if (!m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1)) result = 1;
    return false;
}

int BBMgrLexmarkRBA::BadBlocksReadNotify() {
    const int base = BadBlockMgr::BadBlocksReadNotify();
    if (base != 0) return base;
    int result = 0;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_built[s] = false;
        if (m_refused) continue;
        const u32 n = BadBlockNum[s];
        char text[128];
        if (n > m_ReservedBlocks) {
            std::snprintf(text, sizeof text, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                          static_cast<int>(n), static_cast<int>(SocketNumChange(s + 1)),
                          static_cast<int>(m_ReservedBlocks));
            FailSocket(s, result, text);
            continue;
        }
        const BadBlkTable* list = m_bad_blk_list[s];
        for (u32 i = 0; i < n; ++i) Repl(s)[i] = m_NextReservedBlock - 1 - i;
        // The chain of every bad block that is programmed must end on a block
        // that is not listed.
        u32 endless = rba::kNoReplacement;
        for (u32 i = 0; i < n && endless == rba::kNoReplacement; ++i) {
            const u32 bad = list[i].bad_blk;
            if (bad >= NumBlocksProgGet() || !m_prog_api_p->SectorSelectGet(SECTOR_SEL_PROGRAM, bad)) continue;
            if (Follow(s, bad) == rba::kNoReplacement) endless = bad;
        }
        if (endless != rba::kNoReplacement) {
            std::snprintf(text, sizeof text, "Replacement of bad block %u on DUT%d does not end on a good block\n",
                          static_cast<unsigned>(endless), static_cast<int>(SocketNumChange(s + 1)));
            FailSocket(s, result, text);
            continue;
        }
        u8* page = m_TablePage[s];
        std::memset(page, 0xFF, m_full_page_bytes);
        for (u32 i = 0; i < n; ++i)
            PutWord(page + TableAt() + 4 * i, (list[i].bad_blk << 16) | (Repl(s)[i] & 0xFFFFu));
        m_built[s] = true;
    }
    return result;
}

void BBMgrLexmarkRBA::PutCheckField(u8* page, u32 sectorAt, u32 groupAt) const {
    u32 ecc = 0;
    u8 crc = 0;
    GenerateECCandCRC_512(page + sectorAt, &ecc, &crc);
    u8* g = page + m_mainarea_sz_bytes + groupAt;
    g[0] = 0x00;
    g[1] = g[2] = g[3] = crc;
    for (u32 k = 0; k < 3; ++k) StoreLE32(g + 4 + 4 * k, ecc);
}

void BBMgrLexmarkRBA::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    mode = DATA_MODE_GANG;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
    if (blk >= NumBlocksProgGet() || page >= m_pages_per_blk) {
        m_prog_api_p->ErrorThrow(40, __LINE__, kFile, nullptr);
        return;
    }
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    const int table = TablePage();
    if (blk != 0 || data[0] == nullptr || table < 0 || (page != 0 && page != static_cast<u32>(table))) return;
    if (!m_OutPage.ready()) {
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile, "No Enough memory allocated\n");
        for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
        return;
    }
    const u8* image = data[0];
    mode = DATA_MODE_SET;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        data[s] = nullptr;
        if (!m_built[s]) continue;
        u8* out = m_OutPage[s];
        std::memcpy(out, image, m_full_page_bytes);
        if (page == 0) {
            PutWord(out + 0x44, (m_ManufactoryID & 0xFFu) | ((m_DeviceID & 0xFFu) << 8));
            PutWord(out + 0x48, m_page_size * m_pages_per_blk);
            PutWord(out + 0x4C, m_dev_blocks * m_page_size * m_pages_per_blk);
            PutWord(out + 0x68, m_blk_bad_max);
            PutWord(out + 0x6C, m_TableOffset);
            PutWord(out + 0x84, m_mainarea_sz_bytes);
            PutCheckField(out, 0, 0);
        } else {
            // All slots the target reads: empty ones 0xFF, so that neither it
            // nor a later read-back takes the image's bytes there for entries.
            std::memcpy(out + TableAt(), m_TablePage[s] + TableAt(), 4 * kSlots);
            PutCheckField(out, TableAt(), m_mainarea_sz_bytes == 2048 ? 32 : 0);
        }
        data[s] = out;
    }
}

void BBMgrLexmarkRBA::PageDataGetRead(u32 blk, u32 page, u8*& dst, ImagePageInfo& info) {
    BadBlockMgr::PageDataGetRead(blk, page, dst, info);
}

int BBMgrLexmarkRBA::BB_InitialHandleBBMark() {
    for (auto& st : m_TableState) st = -1;
    if (m_BadBlockInfo_p != nullptr) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
    return 1;
}

int BBMgrLexmarkRBA::BB_TableQueryPage(int i, int& blk, int& page) {
    const int table = TablePage();
    if (i != 0 || table < 0) return 0;
    blk = 0;
    page = table;
    return 1;
}

int BBMgrLexmarkRBA::BB_TableAnalyzeResult(int i, u16** pages) {
    if (i != 0 || pages == nullptr || m_BadBlockInfo_p == nullptr || !m_TablePage.ready()) return 0;
    const u8 active = ActiveDUTMaskGet();
    const u32 groupAt = m_mainarea_sz_bytes == 2048 ? 32 : 0;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (((active >> s) & 1u) == 0 || pages[s] == nullptr) continue;
        u8* page = m_TablePage[s];
        std::memset(page, 0xFF, m_full_page_bytes);
        mpf::PageFromWords(*this, pages[s], page, m_full_page_bytes);
        // Only a page whose check field vouches for its sector is a table: an
        // erased page or another system's data is none.
        u32 ecc = 0;
        u8 crc = 0;
        GenerateECCandCRC_512(page + TableAt(), &ecc, &crc);
        const u8* g = page + m_mainarea_sz_bytes + groupAt;
        bool valid = g[0] == 0x00 && g[1] == crc && g[2] == crc && g[3] == crc;
        for (u32 k = 0; k < 3 && valid; ++k) valid = LoadLE32(g + 4 + 4 * k) == ecc;
        if (!valid) continue;
        for (u32 slot = 0; slot < kSlots; ++slot) {
            const u32 bad = GetWord(page + TableAt() + 4 * slot) >> 16;
            // Empty slots, and entries that name no block of this device, are left out.
            if (bad == 0xFFFF || bad >= m_dev_blocks) continue;
            m_BadBlockInfo_p[bad] = static_cast<u8>(m_BadBlockInfo_p[bad] | (1u << s));
        }
        m_TableState[s] = 0;
    }
    return 1;
}

bool BBMgrLexmarkRBA::BB_GetBadBlockInfo(u8* info) {
    if (info == nullptr || m_BadBlockInfo_p == nullptr) return false;
    const u8 active = ActiveDUTMaskGet();
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s)
        if (((active >> s) & 1u) != 0 && m_TableState[s] == -1) return false;
    std::memcpy(info, m_BadBlockInfo_p, m_dev_blocks);
    return true;
}

BadBlockMgr::u32 BBMgrLexmarkRBA::ErrorBitsAllowedPerSector(int blk) {
    const std::int64_t b = blk;
    return b >= m_NoErrBitsStart && b < std::int64_t{m_NoErrBitsStart} + m_NoErrBitsNum ? 0u : 0xFFFFFFFFu;
}

BBMgrLexmarkRBA::~BBMgrLexmarkRBA() {
    bbmgr_platform::DebugText("BBMgrLexmarkRBA: dtor\n");
    m_ReplBlk.Release();
    m_TablePage.Release();
    m_OutPage.Release();
    if (m_BadBlockInfo_p != nullptr) m_prog_api_p->MemFree(m_BadBlockInfo_p);
    m_BadBlockInfo_p = nullptr;
}
