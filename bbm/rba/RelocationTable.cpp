// The relocation table and its schemes' engine (see RelocationTable.h).
#include "RelocationTable.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "BBMgrHelpers.h"
#include "BBMgrImagePage.h"
#include "BBMgrPlatform.h"
#include "Hamming256.h"
#include "Hamming512.h"
#include "Monahans_BCH.h"

namespace rba {
namespace {

using Entry = BadBlockMgr::BadBlkTable;

constexpr u32 kSectorBytes = 512;
constexpr u32 kMainBytes = 2048;
constexpr u32 kSpareBytes = 64;
constexpr u32 kForcedFFPages = 23;
constexpr u32 kSectorCodeAt = 40;   ///< spare byte of the first 6-byte sector code
constexpr u32 kBootRomCodeAt = 32;  ///< spare byte of the reversed boot ROM code
constexpr u32 kBootRomCodeBytes = 30;
constexpr u32 kBootRomCoveredBytes = 2080;

/// Listed blocks in [lo, hi): the list is ascending (the engine reports bad
/// blocks in ascending order).
u32 ListedIn(const Entry* list, u32 n, std::uint64_t lo, std::uint64_t hi) {
    if (lo >= hi) return 0;
    auto below = [](const Entry& e, std::uint64_t b) { return e.bad_blk < b; };
    const Entry* a = std::lower_bound(list, list + n, lo, below);
    const Entry* z = std::lower_bound(list, list + n, hi, below);
    return static_cast<u32>(z - a);
}

/// Listed blocks at or below listed block j.
u32 ListedUpTo(const Entry* list, u32 n, u32 j) { return ListedIn(list, n, 0, std::uint64_t{list[j].bad_blk} + 1); }

/// Copies n code bytes into the spare area; on 16-bit devices each word holds
/// its first byte low, so the buffer (high byte first) takes each pair swapped.
void PutSpareBytes(u8* at, const u8* code, u32 n, bool swapPairs) {
    for (u32 i = 0; i < n; ++i) at[i] = code[swapPairs ? (i ^ 1u) : i];
}

}  // namespace

u32 ReplacementDownward(const Entry* list, u32 n, u32 j, u32 top) {
    const u32 c1 = ListedUpTo(list, n, j);
    // r never rises: each round counts at least the listed blocks of the
    // round before, so the walk ends on the first r that counts no more.
    std::uint64_t taken = c1;
    for (;;) {
        if (taken > top) return kNoBlock;
        const u32 r = static_cast<u32>(top - taken);
        const std::uint64_t next = std::uint64_t{c1} + ListedIn(list, n, r, top);
        if (next == taken) return r;
        taken = next;
    }
}

u32 ReplacementUpward(const Entry* list, u32 n, u32 j, u32 start, u32 limit) {
    const u32 c1 = ListedUpTo(list, n, j);
    std::uint64_t r = std::uint64_t{start} + c1 - 1;
    for (;;) {
        if (r >= limit) return kNoBlock;
        const std::uint64_t next = std::uint64_t{start} + c1 - 1 + ListedIn(list, n, start, r + 1);
        if (next == r) return static_cast<u32>(r);
        r = next;
    }
}

// --- construction and settings ----------------------------------------------------------

RelocationScheme::RelocationScheme(const RelocationVariant& variant, u32 dev_blocks, u32 img_blocks, u32 pages_per_blk,
                                   u32 blk_bad_max, u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width,
                                   u32 die_area_start, u32 die_image_start, u32 die_area_end, u32 die_image_end,
                                   u32 dev_area_size, u32 bbmark_offset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset),
      m_num_reserved_blks(variant.pool == PoolForm::BootRom ? 2 * dev_blocks / 100 : 16),
      m_next_reserved_blk(dev_blocks),
      m_rba_start(dev_blocks - 2 * dev_blocks / 100),
      m_variant(variant) {}

bool RelocationScheme::Refuse(std::uint16_t line, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    m_refused = true;
    m_prog_api_p->ErrorThrow(553, line, m_variant.file, text);
    return false;
}

void RelocationScheme::Initialize() {
    m_refused = false;
    // Tables built for the settings before are not this pool's.
    for (bool& built : m_built) built = false;
    bbmgr_platform::DebugText("%s::Initialize () m_dev_word_size = #%dByte\n", m_variant.className,
                              static_cast<int>(m_dev_word_size));
    BadBlockMgr::Initialize();
    if (m_variant.code == TableCode::OmapSwitch) {
        u32 v = 1;
        m_prog_api_p->SFValueGet("OMAP ECC Block Cnt", &v);
        m_omap_ecc_blocks = static_cast<std::int32_t>(v);
    }
    // The table page's layout (table room, codes at fixed spare bytes, the
    // boot ROM code over 2048 + 32 bytes) is that of 2048 + 64-byte pages.
    if (m_spare_sz * m_dev_word_size != kSpareBytes || m_page_size * m_dev_word_size != kMainBytes) {
        Refuse(__LINE__, "Only Large page devices supportted by this BBM now");
        return;
    }
    const bool read = m_variant.pool == PoolForm::Monahans ? ReadMonahansPool() : ReadBootRomPool();
    if (!read) return;
    for (u32 b = m_dev_blocks - m_num_reserved_blks; b < m_dev_blocks; ++b)
        m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, b, 0);
    m_prog_api_p->SectorSelectCommit();
    if (!PoolClearOfImage()) return;
    AllocateBuffers();
}

bool RelocationScheme::ReadReservedCount(const char* setting) {
    u32 v = m_num_reserved_blks;
    if (!m_prog_api_p->SFValueGet(setting, &v)) return Refuse(__LINE__, "Missed Special Feature '%s'", setting);
    if (v > m_dev_blocks) return Refuse(__LINE__, "the value of '%s' is over range!", setting);
    m_num_reserved_blks = v;
    // Without room for every entry the image bytes behind the table would
    // start past the page.
    if (4 * v + 4 >= m_page_size * m_dev_word_size) return Refuse(__LINE__, "No Enough space for the BB table\n");
    bbmgr_platform::DebugText("Number of Reserved blocks=#%d\n", static_cast<int>(v));
    return true;
}

bool RelocationScheme::ReadMonahansPool() {
    if (!ReadReservedCount("MON: Number of Reserved blocks")) return false;
    u32 v = 0;
    m_prog_api_p->SFValueGet("Spare area", &v);
    m_update_ecc = v != 0;
    if (m_update_ecc) bbmgr_platform::DebugText("Need to Update ECC field\n");
    if (m_variant.code == TableCode::Atmel) {
        v = 0;
        m_prog_api_p->SFValueGet("ECC Byte Swap Enable", &v);
        m_ecc_byte_swap = v != 0;
    }
    v = 0;
    m_prog_api_p->SFValueGet("MON: Force filling FF to reserved bad block tables", &v);
    m_force_ff_tables = v == 1;
    v = m_dev_blocks;
    m_prog_api_p->SFValueGet("MON: Next Block of Reserved Area", &v);
    if (v > m_dev_blocks)
        return Refuse(__LINE__, "'MON: Next Block of Reserved Area' (%u) lies beyond the device's %u blocks", v,
                      m_dev_blocks);
    if (v < m_num_reserved_blks)
        return Refuse(__LINE__, "'MON: Next Block of Reserved Area' (%u) leaves no room for %u reserved blocks", v,
                      m_num_reserved_blks);
    m_next_reserved_blk = v;
    return true;
}

bool RelocationScheme::ReadBootRomPool() {
    if (!ReadReservedCount("RBA area: Number of blocks")) return false;
    m_update_ecc = true;
    u32 v = 1;
    m_prog_api_p->SFValueGet("Reserved block direction", &v);
    m_reserve_downward = v == 1;
    if (m_prog_api_p->SFValueGet("RBA area: Start block", &v)) {
        m_rba_start = v;
        if (std::uint64_t{v} + m_num_reserved_blks < m_dev_blocks) m_next_reserved_blk = v + m_num_reserved_blks;
    }
    if (!m_reserve_downward && m_rba_start >= m_dev_blocks)
        return Refuse(__LINE__, "'RBA area: Start block' (%u) lies beyond the device's %u blocks", m_rba_start,
                      m_dev_blocks);
    return true;
}

bool RelocationScheme::PoolClearOfImage() {
    // Replacements must land on blocks that the job does not program with
    // image data of their own, or two logical blocks would share one block.
    std::uint64_t first = 0, end = 0;
    if (m_reserve_downward) {
        first = PoolStart();
        end = m_next_reserved_blk;
    } else {
        first = m_rba_start;
        end = std::min<std::uint64_t>(std::uint64_t{m_rba_start} + m_num_reserved_blks, m_dev_blocks);
    }
    const u32 image = NumBlocksProgGet();
    for (std::uint64_t b = first; b < end && b < image; ++b) {
        if (!m_prog_api_p->SectorSelectGet(SECTOR_SEL_PROGRAM, static_cast<u32>(b))) continue;
        const char* setting =
            m_variant.pool == PoolForm::Monahans ? "MON: Next Block of Reserved Area" : "RBA area: Start block";
        return Refuse(__LINE__,
                      "Reserved area (blocks %u to %u) takes image block %u that is selected for programming; "
                      "check '%s'",
                      static_cast<u32>(first), static_cast<u32>(end - 1), static_cast<u32>(b), setting);
    }
    return true;
}

bool RelocationScheme::AllocateBuffers() {
    const u32 entries = std::max<u32>(m_num_reserved_blks, 1);
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        // A second Initialize may ask for more entries than the first.
        if (m_rep_blks[s] != nullptr && m_rep_capacity < entries) {
            m_prog_api_p->MemFree(m_rep_blks[s]);
            m_rep_blks[s] = nullptr;
        }
        if (m_rep_blks[s] == nullptr) m_rep_blks[s] = static_cast<u32*>(m_prog_api_p->MemAlloc(4 * entries));
        if (m_table_page[s] == nullptr) m_table_page[s] = static_cast<u8*>(m_prog_api_p->MemAlloc(m_full_page_bytes));
        if (m_rep_blks[s] == nullptr || m_table_page[s] == nullptr)
            return Refuse(__LINE__, "No Enough memory allocated\n");
    }
    m_rep_capacity = entries;
    return true;
}

RelocationScheme::~RelocationScheme() {
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_rep_blks[s] != nullptr) m_prog_api_p->MemFree(m_rep_blks[s]);
        if (m_table_page[s] != nullptr) m_prog_api_p->MemFree(m_table_page[s]);
        m_rep_blks[s] = nullptr;
        m_table_page[s] = nullptr;
    }
    bbmgr_platform::DebugText("%s: dtor\n", m_variant.className);
}

// --- placement ------------------------------------------------------------------------------

BadBlockMgr::u32 RelocationScheme::NumBlocksProgGet() {
    if (m_refused) return 0;
    return std::min(m_img_blocks, m_dev_blocks - m_num_reserved_blks);
}

void RelocationScheme::BlockNumTranslate(u32 log, u32* phys, u32 /*start*/) {
    bool outside = false;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        phys[s] = log;
        const u32 n = std::min(BadBlockNum[s], m_blk_bad_max + 1);
        for (u32 j = 0; j < n; ++j) {
            if (m_bad_blk_list[s][j].bad_blk != log) continue;
            // The table gives a replacement only below the pool; a socket
            // without a table has none at all.
            const bool replaced =
                m_built[s] && j < m_num_reserved_blks && log < PoolStart() && m_rep_blks[s][j] != kNoBlock;
            phys[s] = replaced ? m_rep_blks[s][j] : kNoBlock;
            break;
        }
        if (phys[s] != kNoBlock && phys[s] >= m_dev_blocks) outside = true;
    }
    if (outside) m_prog_api_p->ErrorThrow(40, __LINE__, m_variant.file, nullptr);
}

int RelocationScheme::BadBlocksReadNotify() {
    const int base = BadBlockMgr::BadBlocksReadNotify();
    if (base != 0) return base;
    int result = 0;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_built[s] = false;
        if (m_refused || m_rep_blks[s] == nullptr || m_table_page[s] == nullptr) continue;
        m_built[s] = BuildSocket(s, result);
    }
    return result;
}

bool RelocationScheme::FailSocket(unsigned s, int& result, const char* format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    m_prog_api_p->EvtLogPost(text);
    if (!m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1)) result = 1;
    return false;
}

bool RelocationScheme::BuildSocket(unsigned s, int& result) {
    const u32 n = BadBlockNum[s];
    const int dut = static_cast<int>(SocketNumChange(s + 1));
    if (m_variant.pool == PoolForm::BootRom) bbmgr_platform::DebugText("m_usBadBlkFound[skt] %d", static_cast<int>(n));
    if (n > m_num_reserved_blks)
        return FailSocket(s, result, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                          static_cast<int>(n), dut, static_cast<int>(m_num_reserved_blks));
    const BadBlkTable* list = m_bad_blk_list[s];
    const u32 image = NumBlocksProgGet();
    for (u32 j = 0; j < n; ++j) {
        const u32 bad = list[j].bad_blk;
        m_rep_blks[s][j] = m_reserve_downward ? ReplacementDownward(list, n, j, m_next_reserved_blk)
                                              : ReplacementUpward(list, n, j, m_rba_start, m_dev_blocks);
        if (bad < PoolStart()) {
            if (m_rep_blks[s][j] == kNoBlock)
                return FailSocket(s, result, "No replacement block for bad block %u on DUT%d\n", bad, dut);
        } else if (bad < image && m_prog_api_p->SectorSelectGet(SECTOR_SEL_PROGRAM, bad)) {
            // An image block at or above the pool's start: the table can give it no replacement.
            return FailSocket(s, result, "Bad block %u on DUT%d lies above the reserved area and has no replacement\n",
                              bad, dut);
        }
    }
    u8* page = m_table_page[s];
    std::memset(page, 0xFF, m_full_page_bytes);
    if (m_dev_word_size != 1 && m_dev_word_size != 2) {
        if (m_variant.pool == PoolForm::BootRom) {
            m_prog_api_p->ErrorThrow(553, __LINE__, m_variant.file, "Not Supportted A\n");
            return false;
        }
        bbmgr_platform::DebugText("Not Supportted A\n");
        return true;
    }
    WriteWord(page, 0, 0x524E);  // "NR"
    WriteWord(page, 2, n);
    for (u32 j = 0; j < n; ++j) {
        WriteWord(page, 4 + 4 * j, list[j].bad_blk);
        WriteWord(page, 6 + 4 * j, list[j].bad_blk >= PoolStart() ? 0xFFFFu : m_rep_blks[s][j]);
    }
    return true;
}

void RelocationScheme::WriteWord(u8* page, u32 offset, u32 value) const {
    const auto word = static_cast<std::uint16_t>(value);
    if (m_dev_word_size == 2)
        StoreBE16(page + offset, word);
    else
        StoreLE16(page + offset, word);
}

// --- page data ------------------------------------------------------------------------------

void RelocationScheme::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    mode = DATA_MODE_GANG;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
    if (blk >= NumBlocksProgGet() || page >= m_pages_per_blk) {
        m_prog_api_p->ErrorThrow(40, __LINE__, m_variant.file, nullptr);
        return;
    }
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    if (blk != 0 || data[0] == nullptr) return;
    if (page == m_pages_per_blk - 1) {
        const u8* image = data[0];
        mode = DATA_MODE_SET;
        for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = FinishTablePage(s, image);
    } else if (m_force_ff_tables && page + kForcedFFPages + 1 >= m_pages_per_blk) {
        for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
    }
}

u8* RelocationScheme::FinishTablePage(unsigned s, const u8* image) {
    if (!m_built[s]) return nullptr;
    u8* page = m_table_page[s];
    // On every call, so that program and verify see the same bytes.
    const u32 from = 4 + 4 * m_num_reserved_blks;
    std::memcpy(page + from, image + from, m_full_page_bytes - from);
    if (!m_update_ecc) return page;
    switch (m_variant.code) {
        case TableCode::Monahans6: PlaceSectorCodes(page, false); break;
        case TableCode::Atmel: PlaceSectorCodes(page, true); break;
        case TableCode::OmapSwitch:
            // Block 0 without on-chip ECC carries the 6-byte codes; with it, the
            // device's own code takes the bytes that OnChipFF leaves erased.
            if (m_omap_ecc_blocks > 0) {
                PlaceSectorCodes(page, false);
                break;
            }
            [[fallthrough]];
        case TableCode::OnChipFF:
            for (u32 k = 0; k < m_mainarea_sz_bytes / kSectorBytes; ++k)
                std::memset(page + m_mainarea_sz_bytes + 16 * k + 8, 0xFF, 8);
            break;
        case TableCode::BootRomBch:
        case TableCode::BootRomBchDevice:
            if (!PlaceBootRomCode(page, m_variant.code == TableCode::BootRomBchDevice)) return nullptr;
            break;
    }
    return page;
}

void RelocationScheme::PlaceSectorCodes(u8* page, bool atmel) {
    u8* spare = page + m_mainarea_sz_bytes;
    const bool swapPairs = m_dev_word_size == 2 && !(atmel && m_ecc_byte_swap);
    for (u32 k = 0; k < m_mainarea_sz_bytes / kSectorBytes; ++k) {
        u8 code[6];
        if (atmel)
            ECC_Monahans_2_3BByte(page + kSectorBytes * k, code);
        else
            ECC_Monahans_6BYTE(page + kSectorBytes * k, code, static_cast<u8>(m_dev_word_size));
        PutSpareBytes(spare + kSectorCodeAt + 6 * k, code, 6, swapPairs);
    }
}

bool RelocationScheme::PlaceBootRomCode(u8* page, bool deviceOrder) {
    u8 code[kBootRomCodeBytes];
    if (deviceOrder && m_dev_word_size == 2) {
        u8* copy = static_cast<u8*>(m_prog_api_p->MemAlloc(m_full_page_bytes));
        if (copy == nullptr) {
            m_prog_api_p->ErrorThrow(553, __LINE__, m_variant.file, "No Enough memory allocated\n");
            return false;
        }
        std::memcpy(copy, page, m_full_page_bytes);
        SwapBuff(copy, m_full_page_bytes);
        CalBootRomEcc(copy, code);
        m_prog_api_p->MemFree(copy);
    } else {
        static_assert(kBootRomCoveredBytes == kMainBytes + kBootRomCodeAt);
        CalBootRomEcc(page, code);
    }
    u8 reversed[kBootRomCodeBytes];
    for (u32 i = 0; i < kBootRomCodeBytes; ++i) reversed[i] = code[kBootRomCodeBytes - 1 - i];
    PutSpareBytes(page + m_mainarea_sz_bytes + kBootRomCodeAt, reversed, kBootRomCodeBytes, m_dev_word_size == 2);
    return true;
}

BadBlockMgr::u8 RelocationScheme::QueryExpOnChipECCState(int blk) {
    switch (m_variant.code) {
        case TableCode::OnChipFF: return ONCHIP_ECC_EXPECTED;
        case TableCode::OmapSwitch: return blk < m_omap_ecc_blocks ? u8{ONCHIP_ECC_NONE} : u8{ONCHIP_ECC_EXPECTED};
        default: return ONCHIP_ECC_NONE;
    }
}

}  // namespace rba
