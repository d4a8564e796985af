#include "BBMgr_Skip_PalmOne.h"

#include <cstdio>
#include <cstring>

#include "BBMgrHelpers.h"
#include "BBMgrPlatform.h"
#include "SkipTranslate.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_PalmOne";
/// Blocks below this are the early blocks; more than two bad ones fail the socket.
constexpr std::uint32_t kEarlyBlocks = 4;
constexpr std::uint32_t kEarlyBadAllowed = 2;
}  // namespace

BBMGR_REGISTER_SCHEME(SkipPalmOne, 39, "Skip PalmOne", kFile, &BBMgr_Skip_PalmOne::Construct)

const BadBlockMgr::u32* BBMgr_Skip_PalmOne::crctab = nullptr;

BBMgr_Skip_PalmOne::BBMgr_Skip_PalmOne(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                                       u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width,
                                       u32 die_area_start, u32 die_image_start, u32 die_area_end,
                                       u32 die_image_end, u32 dev_area_size, u32 bbmark_offset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset) {
    // Large-page devices carry the mark in spare byte 0 (the CRC starts after
    // it), small-page devices in spare byte 5.
    m_bbmark_offset = m_page_size == 2048 ? 0 : 5;
}

BadBlockMgr* BBMgr_Skip_PalmOne::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Skip_PalmOne>(params);
}

// --- initialisation -------------------------------------------------------------------

void BBMgr_Skip_PalmOne::Initialize() {
    m_magic_head = 0xCEFAADBAu;
    m_magic_tail = 0xAFDEFECAu;
    for (u32& n : m_bb_count) n = 0;
    // The list sits between the two magic words in the main area, and the copy
    // holds 2 x m_dev_blocks bytes of 32-bit entries.
    const u32 room = m_mainarea_sz_bytes >= 12 ? (m_mainarea_sz_bytes - 12) / 4 : 0;
    const u32 copyEntries = 2 * m_dev_blocks / 4;
    if (bbm_pages::ListFitsPage(*this, room < copyEntries ? room : copyEntries, kFile) &&
        m_bb_page.Take(m_prog_api_p, m_full_page_bytes, kFile, "bad block page") &&
        m_bb_copy.Take(m_prog_api_p, 2 * m_dev_blocks, kFile, "bad block copy") &&
        m_bb_hi_bytes.Take(m_prog_api_p, m_dev_blocks, kFile, "bad block high bytes") &&
        m_bb_lo_bytes.Take(m_prog_api_p, m_dev_blocks, kFile, "bad block low bytes")) {
        m_bb_page.Fill(0xFF);
        m_bb_copy.Fill(0xFF);
    }
    BadBlockMgr::Initialize();
}

// --- placement ------------------------------------------------------------------------

void BBMgr_Skip_PalmOne::BlockNumTranslate(u32 log, u32* phys) { bbm_skip::SkipTranslate(*this, log, phys, 0, kFile); }

BadBlockMgr::u32 BBMgr_Skip_PalmOne::NumBlocksProgGet() { return bbm_skip::SkipLogicalBlocks(*this); }

BadBlockMgr::u32 BBMgr_Skip_PalmOne::NumBlocksReadGet() { return NumBlocksProgGet(); }

// --- bad blocks -----------------------------------------------------------------------

int BBMgr_Skip_PalmOne::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    MapBlocks();
    return result;
}

void BBMgr_Skip_PalmOne::MapBlocks() {
    const bool copies = m_bb_copy.ready() && m_bb_hi_bytes.ready() && m_bb_lo_bytes.ready();
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        const u32 n = BadBlockNum[s];
        u32 early = 0;
        for (u32 k = 0; k < n; ++k) {
            const u32 blk = m_bad_blk_list[s][k].bad_blk;
            if (copies) {
                m_bb_hi_bytes[s][k] = static_cast<u8>(blk >> 8);
                m_bb_lo_bytes[s][k] = static_cast<u8>(blk);
                const u32 entry = u32(m_bb_hi_bytes[s][k]) << 8 | m_bb_lo_bytes[s][k];
                std::memcpy(m_bb_copy[s] + 4 * k, &entry, 4);
            }
            if (blk < kEarlyBlocks && ++early > kEarlyBadAllowed) {
                char text[60];
                std::snprintf(text, sizeof text, "Too many early bad blocks on Skt%d", static_cast<int>(s));
                m_prog_api_p->EvtLogPost(text);
                m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1);
            }
        }
        m_bb_count[s] = copies ? n : 0;
    }
}

// --- the bad block page ---------------------------------------------------------------

void BBMgr_Skip_PalmOne::crc32_init() { crctab = Crc32MsbFirstTable(); }

BadBlockMgr::u32 BBMgr_Skip_PalmOne::calc_crc(const u8* data, u32 len) {
    u32 r = ~LoadBE32(data);
    for (u32 i = 4; i < len; ++i) r = ((r << 8) | data[i]) ^ crctab[r >> 24];
    return ~r;
}

void BBMgr_Skip_PalmOne::BuildPage(u32 s) {
    if (s >= MAX_SOCKET_NUM) return;
    u8* page = m_bb_page[s];
    const u32 n = m_bb_count[s];
    std::memset(page, 0xFF, m_bb_page.bytes());
    StoreBE32(page, m_magic_head);
    StoreLE32(page + 4, n);
    for (u32 k = 0; k < n; ++k) {
        u32 entry;
        std::memcpy(&entry, m_bb_copy[s] + 4 * k, 4);
        StoreLE32(page + 8 + 4 * k, entry);
    }
    StoreBE32(page + 8 + 4 * n, m_magic_tail);
    const u32 crcAt = m_mainarea_sz_bytes + (m_mainarea_sz_bytes == 2048 ? 1 : 0);
    if (crcAt + 4 <= m_bb_page.bytes()) StoreLE32(page + crcAt, calc_crc(page, m_mainarea_sz_bytes));
}

void BBMgr_Skip_PalmOne::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    if (blk != 0 || page != kPage) {
        BadBlockMgr::PageDataGet(blk, page, mode, data, info);
        return;
    }
    // Rebuilt on every call: program and verify compare the same bytes. Without
    // every buffer there is no true list, and the page is left out.
    mode = DATA_MODE_SET;
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
    if (!m_bb_page.ready() || !m_bb_copy.ready() || !m_bb_hi_bytes.ready() || !m_bb_lo_bytes.ready()) return;
    crc32_init();
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) BuildPage(s);
    m_bb_page.Hand(mode, data);
}

BBMgr_Skip_PalmOne::~BBMgr_Skip_PalmOne() {
    bbmgr_platform::DebugText("BBMgr_Skip_PalmOne: dtor\n");
    for (u32& n : m_bb_count) n = 0;
    m_bb_page.Release();
    m_bb_copy.Release();
    m_bb_hi_bytes.Release();
    m_bb_lo_bytes.Release();
}
