#include "ftl/FlashFX3Scheme.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "BBMgrHelpers.h"
#include "BBMgrImagePage.h"
#include "BBMgrPlatform.h"
#include "Hamming512.h"
#include "SpecialMarkTable.h"
#include "ftl/FtlSupport.h"
#include "mpf/HostArray.h"
#include "mpf/PartitionMap.h"

namespace ftl {

using mpf::kNoBlock;

// --- spare fields -------------------------------------------------------------------------

void CompleteFx3Spare(u8* page, u32 mainBytes, u32 spareBytes, u32 wordSize, const Fx3Spare& spare) {
    if (!spare.on) return;
    u8* const sp = page + mainBytes;
    if (spare.markAt < spareBytes && !spare.markInLayerOrder) sp[spare.markAt] = spare.markValue;
    const bool exchange = wordSize == 2 && (spare.markInLayerOrder || spare.code == Fx3Spare::Code::DclTwice);
    if (exchange) SwapBuff(page, mainBytes + spareBytes);
    if (spare.markAt < spareBytes && spare.markInLayerOrder) sp[spare.markAt] = spare.markValue;
    if (spare.code == Fx3Spare::Code::DclTwice) {
        const u32 gap = spare.code1 > spare.code2 ? spare.code1 - spare.code2 : spare.code2 - spare.code1;
        // The copies may not overlap: only the sectors whose codes fit between them are written.
        for (u32 k = 0; 512 * k < mainBytes && 3 * k + 3 <= gap; ++k) {
            const u32 e = DclEccGenerate(page + 512 * k, 512);
            const u8 code[3] = {static_cast<u8>(e >> 14), static_cast<u8>(e >> 6), static_cast<u8>((e << 2) | 3u)};
            for (const u32 at : {spare.code1 + 3 * k, spare.code2 + 3 * k})
                if (spareBytes >= 3 && at <= spareBytes - 3) std::memcpy(sp + at, code, 3);
        }
    }
    if (exchange) SwapBuff(page, mainBytes + spareBytes);
    if (spare.code == Fx3Spare::Code::Monahans) {
        // Over the page as it stands (pair-swapped on a 16-bit device, which
        // the code's width 2 reads high byte first); each spare word then holds
        // the code's even byte low, so the buffer takes the pairs swapped.
        for (u32 k = 0; 512 * (k + 1) <= mainBytes && spare.code1 + 6 * (k + 1) <= spareBytes; ++k) {
            u8 code[6];
            ECC_Monahans_6BYTE(page + 512 * k, code, static_cast<u8>(wordSize));
            for (u32 i = 0; i < 6; ++i) sp[spare.code1 + 6 * k + i] = code[wordSize == 2 ? (i ^ 1u) : i];
        }
    }
}

// --- construction and set-up ----------------------------------------------------------------

FlashFX3Scheme::FlashFX3Scheme(const Fx3Variant& variant, u32 dev_blocks, u32 img_blocks, u32 pages_per_blk,
                               u32 blk_bad_max, u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width,
                               u32 die_area_start, u32 die_image_start, u32 die_area_end, u32 die_image_end,
                               u32 dev_area_size, u32 bbmark_offset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset),
      m_spare(variant.spare),
      m_variant(variant) {}

FlashFX3Scheme::~FlashFX3Scheme() {
    bbmgr_platform::DebugText("%s: dtor\n", m_variant.className);
    bbm_mark::FreeMarkTable(*this, m_special_bbmark);
}

void FlashFX3Scheme::Refuse(u16 line, const char* format, ...) {
    m_refused = true;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    m_prog_api_p->ErrorThrow(553, line, m_variant.file, text);
}

void FlashFX3Scheme::Initialize() {
    if (m_variant.ownReserve) m_blk_bad_max = (m_dev_blocks * 24u) / 1024u;
    BadBlockMgr::Initialize();
    for (u32& n : BadBlockNum) n = 0;
    InitializeLayout();

    if (m_variant.specialMark && m_dev_word_size == 2 && m_special_bbmark == nullptr) {
        // Compare the low byte of spare words 0 and 2 (a bad block's mark), end at word 6.
        m_special_bbmark = bbm_mark::NewMarkTable(*this, 9, __LINE__, m_variant.file);
        if (m_special_bbmark != nullptr) {
            m_special_bbmark[0] = SPBBMARK_LOW_AND;
            m_special_bbmark[2] = SPBBMARK_LOW_AND;
            m_special_bbmark[6] = SPBBMARK_END;
        }
    }
    const unsigned long long words = m_page_size + (m_spare_area_prog == 1 ? m_spare_sz : 0u);
    Post(*this, "Max user data size = %llu bytes",
         words * m_dev_word_size * (m_refused ? 0u : m_bmp_log_blk) * m_pages_per_blk);
}

void FlashFX3Scheme::InitializeLayout() {
    m_refused = false;
    m_page_buf_bytes = m_dev_word_size * (m_page_size + m_spare_sz);
    for (auto& copies : m_bmp_page)
        for (auto& page : copies) page.assign(m_page_buf_bytes, 0xFF);
    m_blank_page.assign(m_page_buf_bytes, 0xFF);

    m_rba_size = m_blk_bad_max;
    m_rba_start = m_rba_size <= m_dev_blocks ? m_dev_blocks - m_rba_size : 0;
    m_uba_start = 0;
    m_bmp_log_blk = 0;
    if (m_img_blocks > m_dev_blocks) return Refuse(__LINE__, "Image blks exceed device blks");
    if (m_uba_start >= m_dev_blocks) return Refuse(__LINE__, "UBA area exceeds device size.");
    if (static_cast<std::uint64_t>(m_rba_start) + m_rba_size > m_dev_blocks)
        return Refuse(__LINE__, "RBA area exceeds device size.");
    if (m_uba_start >= m_rba_start && m_uba_start <= m_rba_start + m_rba_size)
        return Refuse(__LINE__, "UBA start block is in RBA area.");
    // The flash layer finds the map copies and the replacements only in the
    // entries of one page; the copies need two reserve blocks.
    const u32 minimum = 2u;
    if (m_rba_size > MapEntries() || m_rba_size < minimum)
        return Refuse(__LINE__,
                      "A reserve area of %u blocks does not fit the block map: it needs %u to %u blocks with %u-byte "
                      "pages",
                      static_cast<unsigned>(m_rba_size), static_cast<unsigned>(minimum),
                      static_cast<unsigned>(MapEntries()), static_cast<unsigned>(m_mainarea_sz_bytes));
    // A target that checks every sector of a map page against its code would
    // never read a map page whose codes do not all fit.
    const u32 sectors = m_mainarea_sz_bytes / 512;
    if (m_spare.on && m_spare.code == Fx3Spare::Code::Monahans &&
        (sectors == 0 || std::uint64_t{m_spare.code1} + 6 * sectors > m_spare_sz_bytes))
        return Refuse(__LINE__,
                      "The spare area of %u bytes cannot hold the 6-byte codes of %u sectors from byte %u of a map "
                      "page",
                      static_cast<unsigned>(m_spare_sz_bytes), static_cast<unsigned>(sectors),
                      static_cast<unsigned>(m_spare.code1));
    const u32 below = m_uba_start < m_rba_start ? m_rba_size : 0u;
    if (m_img_blocks < m_uba_start + below)
        return Refuse(__LINE__, "Image blks (%u) are fewer than the %u blocks of the reserve area",
                      static_cast<unsigned>(m_img_blocks), static_cast<unsigned>(m_rba_size));
    m_bmp_log_blk = m_img_blocks - m_uba_start - below;

    m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, m_bmp_log_blk, true);
    m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, m_bmp_log_blk + 1, true);
    m_prog_api_p->SectorSelectCommit();
}

bool FlashFX3Scheme::InsertParityBit(u16& value, int mode, int pos) {
    if (ftl::InsertParityBit(value, mode, pos)) return true;
    m_prog_api_p->ErrorThrow(553, __LINE__, m_variant.file, "parity bit location invalid");
    return false;
}

bool FlashFX3Scheme::InsertParityBit(u32& value, int mode, int pos) {
    if (ftl::InsertParityBit(value, mode, pos)) return true;
    m_prog_api_p->ErrorThrow(553, __LINE__, m_variant.file, "parity bit location invalid");
    return false;
}

// --- the engine's questions -------------------------------------------------------------------

bool FlashFX3Scheme::HasSpecialBBmark() { return m_variant.specialMark && m_dev_word_size == 2; }

BadBlockMgr::u32 FlashFX3Scheme::NumBlocksProgGet() { return m_refused ? 0u : m_bmp_log_blk + 2; }

BadBlockMgr::u32 FlashFX3Scheme::NumBlocksReadGet() { return m_refused ? 0u : m_bmp_log_blk; }

BadBlockMgr::u32 FlashFX3Scheme::NumWordsProgPerPageGet(u32 blk, u32) {
    if (m_spare_area_prog != 0 || blk >= m_bmp_log_blk) return m_page_size + m_spare_sz;
    return m_page_size;
}

BadBlockMgr::u32 FlashFX3Scheme::NumWordsReadPerPageGet(u32, u32) {
    return m_page_size + (m_spare_area_prog != 0 ? m_spare_sz : 0u);
}

void FlashFX3Scheme::BlockNumTranslate(u32 log, u32* phys) {
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = kNoBlock;
    if (m_refused) return;
    if (TranslateFront(log, phys)) return;
    if (log == m_bmp_log_blk || log == m_bmp_log_blk + 1) {
        for (u32 s = 0; s < MAX_SOCKET_NUM; ++s)
            if (Built(s)) phys[s] = m_bmp_phys_blk[s] + (log - m_bmp_log_blk);
        return;
    }
    std::uint64_t p = std::uint64_t{log} + m_uba_start;
    if (p >= m_rba_start) p += m_rba_size;
    if (p >= m_dev_blocks) return;
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!Built(s)) continue;
        phys[s] = static_cast<u32>(p);
        for (u32 i = 0; i < BadBlockNum[s]; ++i) {
            if (m_bad_blk_list[s][i].bad_blk != p) continue;
            phys[s] = m_bad_blk_list[s][i].rep_blk;
            break;
        }
    }
}

void FlashFX3Scheme::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
    if (m_refused || blk < m_bmp_log_blk) {
        BadBlockMgr::PageDataGet(blk, page, mode, data, info);
        LeaveOutUnbuilt(m_built, mode, data);
        return;
    }
    const u32 copy = blk - m_bmp_log_blk;
    if (copy >= 2) {
        mode = DATA_MODE_GANG;
        bbmgr_platform::Assert(m_prog_api_p, 32, __LINE__, m_variant.file, "assert failed: bmp_copy<2 && bmp_copy>=0");
        return;
    }
    if (page >= m_pages_per_blk) {
        mode = DATA_MODE_GANG;
        m_prog_api_p->ErrorThrow(40, __LINE__, m_variant.file, nullptr);
        return;
    }
    mode = DATA_MODE_SET;
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!Built(s)) continue;
        if (page != 0) {
            // The rest of a map block is programmed with 0xFF, not left out.
            data[s] = m_blank_page.data();
            continue;
        }
        u8* const mapPage = MapPage(s, copy);
        CompleteFx3Spare(mapPage, m_mainarea_sz_bytes, m_spare_sz_bytes, m_dev_word_size, m_spare);
        data[s] = mapPage;
    }
}

// --- the maps -------------------------------------------------------------------------------------

int FlashFX3Scheme::BadBlocksReadNotify() {
    m_built = 0;
    m_skip = 0;
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0 || m_refused) return result;
    return BMPBufferGenerate();
}

Fx3Fields FlashFX3Scheme::MapFields() const {
    Fx3Fields f;
    f.blocks = m_dev_blocks - m_blk_bad_max;
    f.blockSize = Fx3BlockSizeCode(m_page_size * m_pages_per_blk * m_dev_word_size);
    f.pageSize = Fx3PageSizeCode(m_mainarea_sz_bytes);
    f.reserve = static_cast<u16>(m_blk_bad_max);
    return f;
}

Fx3Area FlashFX3Scheme::MapArea() const {
    Fx3Area a;
    a.devBlocks = m_dev_blocks;
    a.reserve = m_rba_size;
    return a;
}

void FlashFX3Scheme::RefuseSocket(u32 s, const char* format, unsigned a, unsigned b) {
    Post(*this, format, a, b);
    if (!FailSocket(*this, s)) m_stop = true;
}

bool FlashFX3Scheme::AcceptSocket(u32 s) {
    const u32 n = BadBlockNum[s];
    bool ok = true;
    if (n > m_blk_bad_max || n + 2 > m_rba_size) {
        RefuseSocket(s, "Reserved block array too small, need:%d blocks on DUT%d \n", n, s + 1);
        ok = false;
    }
    if (n + 2 > MapEntries()) {
        RefuseSocket(s, "Map table is too small for %d blocks on DUT%d \n", n, s + 1);
        ok = false;
    }
    return ok;
}

int FlashFX3Scheme::BlockMapGenerate(int socket, u32* map, bool fromTop) {
    const u32 s = static_cast<u32>(socket) & 3u;
    const Fx3Area area = MapArea();
    Fx3Placement placed;
    if (m_variant.fromTop) {
        placed = PlaceFromTop(map, m_bad_blk_list[s], BadBlockNum[s], area);
    } else {
        placed = PlaceByPairSearch(map, m_bad_blk_list[s], BadBlockNum[s], area, fromTop, [&](u32 entry) {
            Post(*this, "RBA area bad blocks - Skt:%X Index:%X", static_cast<unsigned>(s), static_cast<unsigned>(entry));
        });
    }
    switch (placed.fault) {
        case Fx3Placement::Fault::None:
            return static_cast<int>(placed.firstCopy + 1);
        case Fx3Placement::Fault::NoPair:
            RefuseSocket(s, "No two adjacent good blocks for the block map in the %d reserve blocks on DUT%d \n",
                         area.reserve, s + 1);
            return -1;
        case Fx3Placement::Fault::ReserveShort:
            if (!m_variant.fromTop)
                m_prog_api_p->ErrorThrow(553, __LINE__, m_variant.file, "BlockMapGenerate found too many blocks!\n");
            RefuseSocket(s, "Reserved block array too small, need:%d blocks on DUT%d \n", placed.needed, s + 1);
            return -1;
    }
    return -1;
}

int FlashFX3Scheme::BMPBufferGenerate() {
    m_built = 0;
    m_stop = false;
    const u32 entries = MapEntries();
    mpf::HostArray<u32> map;
    if (!map.allocate(m_prog_api_p, entries)) {
        m_prog_api_p->ErrorThrow(553, __LINE__, m_variant.file, "Malloc is not successful.");
        return 1;
    }
    const Fx3Fields fields = MapFields();
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        if ((m_skip >> s) & 1u) continue;
        if (!AcceptSocket(s)) continue;
        for (u32 k = 0; k < entries; ++k) map[k] = kFx3Free;
        const int second = BlockMapGenerate(static_cast<int>(s), map.data(), true);
        if (second <= 0) continue;
        m_bmp_phys_blk[s] = static_cast<u32>(second) - 1;
        for (u32 copy = 0; copy < 2; ++copy)
            WriteFx3MapPage(MapPage(s, copy), m_mainarea_sz_bytes, m_page_buf_bytes, fields, copy, map.data(), entries,
                            m_dev_word_size == 2);
        m_built = static_cast<u8>(m_built | (1u << s));
    }
    return m_stop ? 1 : 0;
}

}  // namespace ftl
