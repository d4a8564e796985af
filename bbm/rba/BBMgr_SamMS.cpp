#include "BBMgr_SamMS.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "mpf/PartitionTable.h"
#include "BBMgrHelpers.h"
#include "BBMgrPlatform.h"
#include "Hamming512.h"
#include "rba/ReplacementBlocks.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_SamMS";
}  // namespace

BBMGR_REGISTER_SCHEME(SamMS, 16, "Samsung Windows CE style", kFile, &BBMgr_SamMS::Construct)

BadBlockMgr* BBMgr_SamMS::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_SamMS>(params); }

bool BBMgr_SamMS::Refuse(u16 line, const char* format, ...) {
    m_refused = true;
    va_list args;
    va_start(args, format);
    mpf::VRaise(*this, 553, line, kFile, format, args);
    va_end(args);
    return false;
}

void BBMgr_SamMS::Initialize() {
    m_refused = true;  // until every check has passed
    for (bool& b : m_built) b = false;
    // One table entry per device word: the layout needs 16-bit pages.
    if (m_dev_word_size != 2) {
        Refuse(__LINE__, "Samsung Windows CE style serves 16-bit devices only (this device is %u-bit)",
               static_cast<unsigned>(m_dev_width));
        return;
    }
    if (m_pages_per_blk < 2 || std::uint64_t{m_dev_blocks} + 1 > std::uint64_t{m_pages_per_blk - 1} * m_page_size) {
        Refuse(__LINE__, "The table of %u blocks does not fit %u pages of %u words", static_cast<unsigned>(m_dev_blocks),
               static_cast<unsigned>(m_pages_per_blk > 0 ? m_pages_per_blk - 1 : 0), static_cast<unsigned>(m_page_size));
        return;
    }
    if (m_blk_bad_max + 2 > m_dev_blocks || m_mainarea_sz_bytes < 512 || m_spare_sz_bytes < 11) {
        Refuse(__LINE__, "The device's %u blocks leave no data block below %u reserved ones",
               static_cast<unsigned>(m_dev_blocks), static_cast<unsigned>(m_blk_bad_max + 1));
        return;
    }
    const u32 full = m_full_page_bytes;
    if (m_FirstPage == nullptr) m_FirstPage = static_cast<u8*>(m_prog_api_p->MemAlloc(full));
    if (m_NextPage == nullptr) m_NextPage = static_cast<u8*>(m_prog_api_p->MemAlloc(full));
    if (m_FirstSpare == nullptr) m_FirstSpare = static_cast<u8*>(m_prog_api_p->MemAlloc(m_spare_sz_bytes));
    if (m_FirstPage == nullptr || m_NextPage == nullptr || m_FirstSpare == nullptr) {
        Refuse(__LINE__, "No Enough memory allocated\n");
        return;
    }
    std::memset(m_FirstPage, 0xFF, full);
    u8* at = m_FirstPage;
    if (m_prog_api_p->ImageBufGet(0, &at, full) != full) {
        Refuse(__LINE__, "The image's first page could not be read (%u bytes)", static_cast<unsigned>(full));
        return;
    }
    std::memcpy(m_FirstSpare, m_FirstPage + m_mainarea_sz_bytes, m_spare_sz_bytes);
    m_BBFIBytes = (m_pages_per_blk - 1) * full;
    if (!m_BBFI.Take(m_prog_api_p, m_BBFIBytes, kFile, "BBFI", "No Enough memory allocated\n")) return;
    BadBlockMgr::Initialize();
    m_refused = false;
}

BadBlockMgr::u32 BBMgr_SamMS::NumBlocksProgGet() {
    if (m_refused) return 0;
    const u32 data = m_dev_blocks - m_blk_bad_max;
    return m_img_blocks < data ? m_img_blocks : data;
}

std::uint16_t* BBMgr_SamMS::GetPointerToBlockInBBFI(std::uint16_t* table, u32 block) const {
    const u32 w = m_page_size;
    const u32 index = block < w - 1 ? 1 + block : 1 + block + ((block + 1) / w) * m_spare_sz;
    return table + index;
}

void BBMgr_SamMS::PutEntry(unsigned s, u32 block, std::uint16_t value) {
    // The word's byte offset, written byte by byte (low byte first).
    auto* base = reinterpret_cast<std::uint16_t*>(m_BBFI[s]);
    const std::size_t at = static_cast<std::size_t>(GetPointerToBlockInBBFI(base, block) - base) * 2;
    StoreLE16(m_BBFI[s] + at, value);
}

void BBMgr_SamMS::BlockNumTranslate(u32 log, u32* phys) {
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_built[s]) {
            phys[s] = log == TableBlock() || rba::Listed(m_bad_blk_list[s], BadBlockNum[s], log) ? rba::kNoReplacement
                                                                                                 : log;
            continue;
        }
        if (log == TableBlock()) {
            phys[s] = m_BBFIBlk[s];
            continue;
        }
        auto* base = reinterpret_cast<std::uint16_t*>(m_BBFI[s]);
        const std::size_t at = static_cast<std::size_t>(GetPointerToBlockInBBFI(base, log) - base) * 2;
        const u32 entry = m_BBFI[s][at] | (m_BBFI[s][at + 1] << 8);
        phys[s] = entry == 0xFFFF ? log : entry;
    }
}

bool BBMgr_SamMS::FailSocket(unsigned s, int& result) {
    char text[80];
    std::snprintf(text, sizeof text, "Number of bad blocks exceeds maximum on dut%d",
                  static_cast<int>(SocketNumChange(s + 1)));
    m_prog_api_p->EvtLogPost(text);
    if (!m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1)) result = 1;
    return false;
}

int BBMgr_SamMS::BadBlocksReadNotify() {
    const int base = BadBlockMgr::BadBlocksReadNotify();
    if (base != 0) return base;
    int result = 0;
    const u32 max = m_blk_bad_max, full = m_full_page_bytes, main = m_mainarea_sz_bytes;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_built[s] = false;
        if (m_refused) continue;
        const BadBlkTable* list = m_bad_blk_list[s];
        const u32 n = BadBlockNum[s];
        u8* table = m_BBFI[s];
        std::memset(table, 0xFF, m_BBFIBytes);
        u32 count = 0;
        u32 blk = m_dev_blocks - 1;
        while (blk > m_dev_blocks - max - 2 && rba::Listed(list, n, blk)) {
            ++count;
            --blk;
        }
        m_BBFIBlk[s] = blk;
        if (count >= max) {
            FailSocket(s, result);
            continue;
        }
        std::int64_t candidate = std::int64_t{m_BBFIBlk[s]} - 1;
        for (u32 j = 0; j < m_dev_blocks; ++j) {
            if (!rba::Listed(list, n, j)) continue;
            ++count;
            while (candidate >= 0 && rba::Listed(list, n, static_cast<u32>(candidate)) && count <= max) {
                ++count;
                --candidate;
            }
            PutEntry(s, j, static_cast<std::uint16_t>(candidate < 0 ? 0xFFFF : candidate));
            --candidate;
        }
        // The count first: the code of table page 0 must cover it.
        StoreLE16(table, static_cast<std::uint16_t>(count));
        m_BBFICount[s] = count;
        // Pages the entries fill carry the image's first spare area with the page's code.
        const u32 words = m_dev_blocks + 1;
        for (u32 p = 0; p + 1 < m_pages_per_blk; ++p) {
            u8* page = table + p * full;
            if (std::uint64_t{p + 1} * m_page_size <= words) {
                std::memcpy(page + main, m_FirstSpare, m_spare_sz_bytes);
                make_ecc_512(page);
                std::memcpy(page + main + 8, ecc_gen, 3);
            }
        }
        if (count >= max) {
            FailSocket(s, result);
            continue;
        }
        m_built[s] = true;
    }
    return result;
}

void BBMgr_SamMS::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    mode = DATA_MODE_GANG;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
    if (blk >= NumBlocksProgGet() || page >= m_pages_per_blk) {
        m_prog_api_p->ErrorThrow(40, __LINE__, kFile, nullptr);
        return;
    }
    if (blk == TableBlock()) {
        mode = DATA_MODE_SET;
        for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s)
            data[s] = !m_built[s] ? nullptr : page == 0 ? m_FirstPage : m_BBFI[s] + (page - 1) * m_full_page_bytes;
        return;
    }
    // Every image page one position further on.
    if (page + 1 < m_pages_per_blk) {
        BadBlockMgr::PageDataGet(blk, page + 1, mode, data, info);
        return;
    }
    if (WindowPage(blk + 1, 0, info) != nullptr) {
        BadBlockMgr::PageDataGet(blk + 1, 0, mode, data, info);
        return;
    }
    // The next page lies past the window: from the host.
    std::memset(m_NextPage, 0xFF, m_full_page_bytes);
    u8* at = m_NextPage;
    const std::uint64_t offset = std::uint64_t{blk + 1} * m_pages_per_blk * m_full_page_bytes;
    if (offset > 0xFFFFFFFFu || m_prog_api_p->ImageBufGet(static_cast<u32>(offset), &at, m_full_page_bytes) == 0)
        return;  // past the image: the page stays erased
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_NextPage;
}

BBMgr_SamMS::~BBMgr_SamMS() {
    bbmgr_platform::DebugText("BBMgr_SamMS: dtor\n");
    m_BBFI.Release();
    for (u8** p : {&m_FirstPage, &m_NextPage, &m_FirstSpare}) {
        if (*p != nullptr) m_prog_api_p->MemFree(*p);
        *p = nullptr;
    }
}
