#include "ftl/BBMgr_PantechH9_Skip.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "BBMgrHelpers.h"
#include "BBMgrImagePage.h"
#include "BBMgrPlatform.h"
#include "ReedSolomon520.h"
#include "mpf/ProgramSelection.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_PantechH9_Skip";
constexpr const char* kMapOverrun = "Device Block in block map exceeds device FS start.";

// The system block's layout.
constexpr BadBlockMgr::u32 kVersionAt[2] = {0, 15872};
constexpr BadBlockMgr::u32 kValuesAt = 512;  // 3, 13, 11
constexpr BadBlockMgr::u32 kPartitionAt = 528;
constexpr BadBlockMgr::u32 kPartitionStride = 164;
constexpr BadBlockMgr::u32 kRecordAt = 2560;
constexpr BadBlockMgr::u32 kRecordBytes = 2048;
constexpr BadBlockMgr::u32 kUnitsPerBlock = 16;
/// The three partitions as blocks [first, end): block 0 is the system block's own.
constexpr BadBlockMgr::u32 kPartitionBlocks[3][2] = {{1, 384}, {384, 1024}, {1024, 2048}};
/// Page bytes of the spare area's first word: pages 0 and 1 keep them erased.
constexpr BadBlockMgr::u32 kMarkBytesAt = 2048;
constexpr BadBlockMgr::u32 kMovedTo = 512;
constexpr BadBlockMgr::u32 kMovedFrom = 2000;
}  // namespace

BBMGR_REGISTER_SCHEME(PantechH9, 118, "Pantech Bad Block Management", kFile, &BBMgr_PantechH9_Skip::Construct)

const char* const BBMgr_PantechH9_Skip::m_sBootDMSSSize = "Pantech_Skip: Boot and DMSS Size (in blocks)";
const char* const BBMgr_PantechH9_Skip::m_sData1Size = "Pantech_Skip: Data 1 Size (in blocks)";
const char* const BBMgr_PantechH9_Skip::m_sData2Size = "Pantech_Skip: Data 2 Size (in blocks)";
const char BBMgr_PantechH9_Skip::m_nand_nfs_id[9] = "OKNFS1S0";
const char BBMgr_PantechH9_Skip::m_OKNFS_SYS_VER[19] = "OKNFS_SYS_FAT_100S";

BBMgr_PantechH9_Skip::BBMgr_PantechH9_Skip(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                                           u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width,
                                           u32 die_area_start, u32 die_image_start, u32 die_area_end,
                                           u32 die_image_end, u32 dev_area_size, u32 bbmark_offset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset) {}

BadBlockMgr* BBMgr_PantechH9_Skip::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_PantechH9_Skip>(params);
}

// The host arrays go back to the host after this body.
BBMgr_PantechH9_Skip::~BBMgr_PantechH9_Skip() { bbmgr_platform::DebugText("BBMgr_PantechH9_Skip: dtor\n"); }

BadBlockMgr::u32 BBMgr_PantechH9_Skip::NumBlocksProgGet() {
    if (m_refused) return 0;
    return std::min(m_img_blocks, m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0u);
}

BadBlockMgr::u32 BBMgr_PantechH9_Skip::getLogicalPartion(u32 block) const {
    return block >= m_data2_start ? 2u : block >= m_data1_start ? 1u : 0u;
}

void BBMgr_PantechH9_Skip::shm_gen_ecc520(const u8* in, u8* out) { rs520::EncodeUnit(in, out); }

void BBMgr_PantechH9_Skip::Refuse(u16 line, const char* format, ...) {
    m_refused = true;
    m_built = 0;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    mpf::RefuseTable(*this, nullptr, 553, line, kFile, "%s", text);
}

// --- initialisation ----------------------------------------------------------------------

void BBMgr_PantechH9_Skip::Initialize() {
    m_refused = false;
    m_built = 0;
    // The framework first, so that the power-up hand-over stays sound whatever
    // is refused below.
    BadBlockMgr::Initialize();

    // The fixed areas and the system block pages need this much device.
    if (m_dev_blocks < kMinDevBlocks || m_pages_per_blk < kSysPages || m_mainarea_sz_bytes != 2048 ||
        m_spare_sz_bytes != 64) {
        Refuse(__LINE__,
               "The Pantech layout needs at least %u blocks of at least %u pages of 2048 + 64 bytes (this device: "
               "%u blocks of %u pages of %u + %u bytes)",
               static_cast<unsigned>(kMinDevBlocks), static_cast<unsigned>(kSysPages),
               static_cast<unsigned>(m_dev_blocks), static_cast<unsigned>(m_pages_per_blk),
               static_cast<unsigned>(m_mainarea_sz_bytes), static_cast<unsigned>(m_spare_sz_bytes));
        return;
    }

    // The sizes have no defaults that could suit a target: each is required.
    const char* const names[3] = {m_sBootDMSSSize, m_sData1Size, m_sData2Size};
    u32* const values[3] = {&m_boot_blocks, &m_data1_blocks, &m_data2_blocks};
    for (int i = 0; i < 3; ++i) {
        *values[i] = 0;
        if (!m_prog_api_p->SFValueGet(names[i], values[i])) {
            Refuse(__LINE__, "Missing parameter: %s", names[i]);
            return;
        }
    }
    if (m_boot_blocks > 384) {
        Refuse(__LINE__, "Too many bytes in Boot and DMSS Code");
        return;
    }
    if (m_data1_blocks > 640) {
        Refuse(__LINE__, "Data 1 Size too large");
        return;
    }
    if (m_data2_blocks > 1023) {
        Refuse(__LINE__, "Data 2 Size too large");
        return;
    }
    // Logical block 0 carries the system block: an empty boot area would leave
    // it unmapped although it is always programmed.
    if (m_boot_blocks == 0) {
        Refuse(__LINE__, "Boot and DMSS Size must be at least 1 block: block 0 holds the system block");
        return;
    }

    m_data1_start = 384;
    m_data2_start = 1024;
    m_fs_start = 2047;

    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!m_map_p[s].allocate(m_prog_api_p, m_dev_blocks)) {
            Refuse(__LINE__, "No enough memory for the block map of socket %u", static_cast<unsigned>(s));
            return;
        }
        std::fill(m_map_p[s].data(), m_map_p[s].data() + m_dev_blocks, kPadding);
    }

    FlashProgAPI* api = m_prog_api_p;
    for (u32 b = m_boot_blocks; b < m_data1_start; ++b) api->SectorSelectSet(SECTOR_SEL_PROGRAM, b, 0);
    for (u32 b = m_data1_start + m_data1_blocks; b < m_data2_start; ++b) api->SectorSelectSet(SECTOR_SEL_PROGRAM, b, 0);
    for (u32 b = m_data2_start + m_data2_blocks; b < m_fs_start; ++b) api->SectorSelectSet(SECTOR_SEL_PROGRAM, b, 0);
    api->SectorSelectSet(SECTOR_SEL_PROGRAM, 0, 1);
    api->SectorSelectCommit();
    bbmgr_platform::DebugText("Initialize Function Out\n");
}

// --- power-up: system blocks, maps and pages ---------------------------------------------

int BBMgr_PantechH9_Skip::BadBlocksReadNotify() {
    m_built = 0;
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0 || m_refused) return result;
    return BMPBufferGenerate() ? 0 : 1;
}

bool BBMgr_PantechH9_Skip::BMPBufferGenerate() {
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!init_system_block(s)) return false;
        fill_h9_system_parameters(s);
        if (!MapBlocks(s)) return false;
        gen_nand_system_block_image(s);
        m_built = static_cast<u8>(m_built | (1u << s));
    }
    return true;
}

bool BBMgr_PantechH9_Skip::init_system_block(u32 s) {
    if (!m_sys_blk_p[s].allocate(m_prog_api_p, kSysBlockBytes) ||
        !m_sys_img_p[s].allocate(m_prog_api_p, kSysPages * kSysPageBytes)) {
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile, "No enough memory for the system block pages");
        return false;
    }
    std::memset(m_sys_blk_p[s].data(), 0xFF, kSysBlockBytes);
    std::memset(m_sys_img_p[s].data(), 0xFF, kSysPages * kSysPageBytes);
    return true;
}

void BBMgr_PantechH9_Skip::fill_h9_system_parameters(u32 s) {
    u8* const blk = m_sys_blk_p[s].data();
    m_cur_sys_blk = blk;
    for (const u32 at : kVersionAt) std::memcpy(blk + at, m_OKNFS_SYS_VER, sizeof m_OKNFS_SYS_VER);
    StoreLE32(blk + kValuesAt, 3);
    StoreLE32(blk + kValuesAt + 4, 13);
    StoreLE32(blk + kValuesAt + 8, 11);
    for (u32 p = 0; p < 3; ++p) {
        u8* const d = blk + kPartitionAt + kPartitionStride * p;
        StoreLE32(d, 0x00010001u);
        StoreLE32(d + 4, kPartitionBlocks[p][0] * kUnitsPerBlock);
        StoreLE32(d + 8, (kPartitionBlocks[p][1] - kPartitionBlocks[p][0]) * kUnitsPerBlock);
        u8* const r = blk + kRecordAt + kRecordBytes * p;
        std::memcpy(r, m_nand_nfs_id, 8);
        StoreLE32(r + 8, 0);
        std::memcpy(r + kRecordBytes - 8, m_nand_nfs_id, 8);
    }
}

bool BBMgr_PantechH9_Skip::add_bad_block(u32 p, u32 block) {
    bbmgr_platform::DebugText("add_bad_block drive = %d, bad_block = %d\n", static_cast<int>(p),
                              static_cast<int>(block));
    u8* const r = m_cur_sys_blk + kRecordAt + kRecordBytes * p;
    const u32 count = LoadLE32(r + 8);
    // A further entry would run over the record's closing signature.
    if (count >= kRecordEntries) {
        char text[120];
        std::snprintf(text, sizeof text, "More than %u bad blocks in partition %u: the system block has no room",
                      static_cast<unsigned>(kRecordEntries), static_cast<unsigned>(p));
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile, text);
        return false;
    }
    StoreLE32(r + 12 + 4 * count, block * kUnitsPerBlock);
    StoreLE32(r + 8, count + 1);
    return true;
}

bool BBMgr_PantechH9_Skip::MapArea(u32 s, u32 first_log, u32 count, u32 first_phys, u32 limit) {
    const BadBlkTable* list = m_bad_blk_list[s];
    const u32 listed = BadBlockNum[s];
    const auto isListed = [&](u32 blk) {
        for (u32 i = 0; i < listed; ++i)
            if (list[i].bad_blk == blk) return true;
        return false;
    };
    u32* const map = m_map_p[s].data();
    u32 x = first_phys;
    for (u32 l = first_log; l < first_log + count; ++l) {
        while (x < m_dev_blocks && isListed(x)) {
            if (!add_bad_block(getLogicalPartion(x), x)) return false;
            ++x;
        }
        if (x >= m_dev_blocks) break;
        map[l] = x++;
    }
    if (x > limit || (count > 0 && map[first_log + count - 1] == kPadding)) {
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile, kMapOverrun);
        return false;
    }
    return true;
}

bool BBMgr_PantechH9_Skip::MapBlocks(u32 s) {
    bbmgr_platform::DebugText("MapBlocks Function In Socket Count = %d\n", static_cast<int>(s));
    u32* const map = m_map_p[s].data();
    std::fill(map, map + m_dev_blocks, kPadding);
    if (!MapArea(s, 0, m_boot_blocks, 0, m_data1_start)) return false;
    if (!MapArea(s, m_data1_start, m_data1_blocks, m_data1_start, m_data2_start)) return false;
    const u32 end = NumBlocksProgGet();
    return end <= m_data2_start || MapArea(s, m_data2_start, end - m_data2_start, m_data2_start, m_dev_blocks);
}

void BBMgr_PantechH9_Skip::gen_nand_system_block_image(u32 s) {
    const u8* const blk = m_sys_blk_p[s].data();
    u8 page[kSysPageBytes];
    for (u32 i = 0; i < kSysPages; ++i) {
        std::memset(page, 0xFF, sizeof page);
        for (u32 k = 0; k < 4; ++k) std::memcpy(page + rs520::kUnitBytes * k, blk + 2048 * i + 512 * k, 512);
        // The data that would land on the spare area's first bytes (where a bad
        // block mark is looked for) moves into the first unit's spare bytes.
        if (i < 2) {
            std::memcpy(page + kMovedTo, blk + 2048 * i + kMovedFrom, 4);
            std::memset(page + kMarkBytesAt, 0xFF, 4);
        }
        u8* const out = m_sys_img_p[s].data() + kSysPageBytes * i;
        for (u32 k = 0; k < 4; ++k) shm_gen_ecc520(page + rs520::kUnitBytes * k, out + rs520::kUnitBytes * k);
    }
}

// --- translation and page data -----------------------------------------------------------

void BBMgr_PantechH9_Skip::BlockNumTranslate(u32 log, u32* phys) {
    bool padding = false;
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        phys[s] = kPadding;
        if (m_refused || ((m_built >> s) & 1u) == 0 || log >= m_dev_blocks) continue;
        phys[s] = m_map_p[s][log];
        padding = padding || phys[s] == kPadding;
    }
    if (padding)
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile, "A bad block (unused) padding sector is being translated.");
}

void BBMgr_PantechH9_Skip::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    mode = DATA_MODE_GANG;
    bbmgr_platform::DebugText("PageDataGet Function Out BlockNum = %d, PageNum = %d\n", static_cast<int>(blk),
                              static_cast<int>(page));
    // The framework refuses pages past the image, the scheme's blocks or the
    // block, or outside the window (40): then no page is handed out.
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    if (data[0] == nullptr || m_refused || blk != 0 || page >= kSysPages) return;
    mode = DATA_MODE_SET;
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        // Before the pages are built (or for a socket whose build ended with an
        // error) the socket gets no page.
        data[s] = ((m_built >> s) & 1u) != 0 ? m_sys_img_p[s].data() + kSysPageBytes * page : nullptr;
        if (data[s] == nullptr) continue;
        bbmgr_platform::DebugText("\n\n\n SKT num = %d\n\n", static_cast<int>(s));
        const u8* const bytes = data[s];
        for (u32 i = 0; i < kSysPageBytes; i += 16) {
            char line[16 + 16 * 3 + 1];
            int n = std::snprintf(line, sizeof line, "\n%08X :", static_cast<unsigned>(i));
            for (u32 j = 0; j < 16; ++j)
                n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "%02X ", bytes[i + j]);
            bbmgr_platform::DebugText("%s", line);
        }
        bbmgr_platform::DebugText("\n");
    }
}
