#include "BBMgr_FS.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "BBMgrHelpers.h"
#include "BBMgrPlatform.h"
#include "rba/ReplacementBlocks.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_FS";
constexpr BadBlockMgr::u32 kListAt = 8;  ///< the image's own first bytes stay in front of the list
}  // namespace

BBMGR_REGISTER_SCHEME(FS, 11, "File System style", kFile, &BBMgrFS::Construct)

BadBlockMgr* BBMgrFS::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgrFS>(params); }

bool BBMgrFS::Refuse(u32 code, u16 line, const char* text) {
    m_refused = true;
    m_prog_api_p->ErrorThrow(code, line, kFile, text);
    return false;
}

void BBMgrFS::Initialize() {
    m_refused = false;
    for (bool& b : m_built) b = false;
    m_prog_api_p->EvtLogPost("No image page get.\n");
    m_usRBABlkAmount = m_blk_bad_max;
    BadBlockMgr::Initialize();
    m_PageBufBytes = m_full_page_bytes;
    if (!m_FSMapPage.Take(m_prog_api_p, m_PageBufBytes, kFile, "FS map", "Allocation of FS map Failed.") ||
        !m_FSPage0.Take(m_prog_api_p, m_PageBufBytes, kFile, "FS map page 0", "Allocation of FS map page 0 Failed.")) {
        m_refused = true;
        return;
    }
    m_FSMapPage.Fill(0xFF);
    // The list lives in block 0: it is the one block that must be good,
    // whatever the required good block settings say.
    m_needed_good_blk_start = 0;
    m_needed_good_blk_size = 1;
    for (u32& n : BadBlockNum) n = 0;
    m_usRBAStartNo = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
    char text[96];
    std::snprintf(text, sizeof text, "m_usRBAStartNo=%d, m_usRBABlkAmount=%d", static_cast<int>(m_usRBAStartNo),
                  static_cast<int>(m_usRBABlkAmount));
    m_prog_api_p->EvtLogPost(text);
    m_prog_api_p->EvtLogPost("m_usUBAStartNo=0");
    if (m_img_blocks > m_dev_blocks) {
        Refuse(553, __LINE__, "Image blks exceed device blks");
        return;
    }
    if (m_dev_blocks == 0) {
        Refuse(553, __LINE__, "UBA area exceeds device size.");
        return;
    }
    if (std::uint64_t{m_usRBAStartNo} + m_usRBABlkAmount > m_dev_blocks) {
        Refuse(553, __LINE__, "RBA area exceeds device size.");
        return;
    }
    if (m_usRBAStartNo == 0) {
        Refuse(553, __LINE__, "UBA start block is in RBA area.");
        return;
    }
    // One entry per bad block allowed must fit the main area behind the image's 8 bytes.
    if (kListAt + 4 * std::uint64_t{m_blk_bad_max} > m_mainarea_sz_bytes) {
        std::snprintf(text, sizeof text, "The list of %u bad blocks does not fit one page of %u bytes",
                      static_cast<unsigned>(m_blk_bad_max), static_cast<unsigned>(m_mainarea_sz_bytes));
        Refuse(553, __LINE__, text);
        return;
    }
    const std::uint64_t maxBytes =
        std::uint64_t{m_PageBufBytes} * (m_dev_blocks - m_usRBABlkAmount) * m_pages_per_blk;
    const u32 maxUser = maxBytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(maxBytes);
    std::snprintf(text, sizeof text, "Max user data size = %d bytes", static_cast<int>(maxUser));
    m_prog_api_p->EvtLogPost(text);
    if (!UserDataSizeCheck(maxUser)) m_refused = true;
}

BadBlockMgr::u32 BBMgrFS::NumBlocksProgGet() {
    if (m_refused) return 0;
    return m_img_blocks < m_usRBAStartNo ? m_img_blocks : m_usRBAStartNo;
}

void BBMgrFS::BlockNumTranslate(u32 log, u32* phys) {
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        phys[s] = log;
        for (u32 j = 0; j < BadBlockNum[s] && j <= m_blk_bad_max; ++j) {
            if (m_bad_blk_list[s][j].bad_blk != log) continue;
            phys[s] = m_built[s] ? m_bad_blk_list[s][j].rep_blk : rba::kNoReplacement;
            break;
        }
    }
}

int BBMgrFS::BadBlocksReadNotify() {
    const int base = BadBlockMgr::BadBlocksReadNotify();
    if (base != 0) return base;
    return BMPBufferGenerate();
}

bool BBMgrFS::FailSocket(unsigned s, u16 data, int& result, const char* format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    m_prog_api_p->EvtLogPost(text);
    if (!m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, data)) result = 1;
    return false;
}

int BBMgrFS::BMPBufferGenerate() {
    int result = 0;
    const bool highFirst = m_dev_word_size == 2 && !m_prog_api_p->HostFlagGet(8);
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_built[s] = false;
        if (m_refused || !m_FSMapPage.ready()) continue;
        const u32 n = BadBlockNum[s];
        const int dut = static_cast<int>(s + 1);
        if (n > m_blk_bad_max) {
            FailSocket(s, 1, result, "Reserved block array too small, too many bad blocks, need:%d blocks on DUT%d \n",
                       static_cast<int>(n), dut);
            continue;
        }
        BadBlkTable* list = m_bad_blk_list[s];
        if (n > 0 && list[0].bad_blk == 0) FailSocket(s, 0, result, "Block 0 for map table is bad on DUT%d.", dut);
        // Each bad block takes the next good block of the area, upward.
        bool placed = true;
        u32 next = m_usRBAStartNo;
        for (u32 m = 0; m < n; ++m) {
            const u32 r = rba::NextUnlisted(list, n, next, rba::Toward::Up, m_usRBAStartNo, m_dev_blocks);
            list[m].rep_blk = r;
            if (r == rba::kNoReplacement) {
                placed = false;
                break;
            }
            next = r + 1;
        }
        if (!placed) {
            FailSocket(s, 1, result, "No replacement block left for %d bad blocks on DUT%d \n", static_cast<int>(n),
                       dut);
            continue;
        }
        u8* map = m_FSMapPage[s];
        std::memset(map + kListAt, 0xFF, m_PageBufBytes - kListAt);
        for (u32 m = 0; m < n; ++m) {
            u8* at = map + kListAt + 4 * m;
            const auto bad = static_cast<std::uint16_t>(list[m].bad_blk);
            const auto rep = static_cast<std::uint16_t>(list[m].rep_blk);
            if (highFirst) {
                StoreBE16(at, bad);
                StoreBE16(at + 2, rep);
            } else {
                StoreLE16(at, bad);
                StoreLE16(at + 2, rep);
            }
        }
        m_built[s] = true;
    }
    return result;
}

void BBMgrFS::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    if (blk != 0 || page != 0 || data[0] == nullptr) return;
    const u8* image = data[0];
    mode = DATA_MODE_SET;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        data[s] = nullptr;
        if (!m_built[s] || !m_FSPage0.ready()) continue;
        u8* out = m_FSPage0[s];
        std::memcpy(out, image, kListAt);
        std::memcpy(out + kListAt, m_FSMapPage[s] + kListAt, m_PageBufBytes - kListAt);
        data[s] = out;
    }
}

BBMgrFS::~BBMgrFS() {
    bbmgr_platform::DebugText("BBMgrFS: dtor\n");
    m_FSMapPage.Release();
    m_FSPage0.Release();
}
