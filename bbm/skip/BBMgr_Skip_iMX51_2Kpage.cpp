#include "BBMgr_Skip_iMX51_2Kpage.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <cstring>

#include "BBMgrPlatform.h"
#include "BchIMX51.h"
#include "FlashBbt.h"
#include "mpf/TablePage.h"
#include "SkipTranslate.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_iMX51_2Kpage";
constexpr BadBlockMgr::u32 kMaxPartitions = 16;
/// The first 528-byte unit: map 0-511, signature block 512-519, code 520-527.
constexpr BadBlockMgr::u32 kMapBytes = 512;
constexpr BadBlockMgr::u32 kCodeAt = 520;
constexpr flash_bbt::PageForm kForm{{}, 512, 3};

/// The table page: map, signature block and the 8-byte BCH code of the unit.
mpf::TablePageForm TableForm() {
    mpf::TablePageForm form;
    form.parts = kForm;
    form.mapBytes = kMapBytes;
    form.code = [](BadBlockMgr::u8* page, BadBlockMgr::u32) { imx51_bch::ECC_Skip_iMX51_8BYTE(page, page + kCodeAt); };
    return form;
}
}  // namespace

BBMGR_REGISTER_SCHEME(Skip_iMX51_2Kpage, 197, "Skip_iMX51_2Kpage", kFile, &BBMgr_Skip_iMX51_2Kpage::Construct)

BBMgr_Skip_iMX51_2Kpage::BBMgr_Skip_iMX51_2Kpage(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                                                 u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width,
                                                 u32 die_area_start, u32 die_image_start, u32 die_area_end,
                                                 u32 die_image_end, u32 dev_area_size, u32 bbmark_offset)
    : BBMgr_Skip(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                 die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset) {
    u32 offset = 0;
    if (m_prog_api_p != nullptr && m_prog_api_p->SFValueGet("Bad Block Marker Offset", &offset))
        m_bbmark_offset = offset;
}

BadBlockMgr* BBMgr_Skip_iMX51_2Kpage::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Skip_iMX51_2Kpage>(params);
}

bool BBMgr_Skip_iMX51_2Kpage::ReadPartitions() {
    u32 n = 0;
    if (!SFValueGetPrivate("SMP Partition Number", &n, __LINE__, kFile)) return false;
    char text[120];
    if (n > kMaxPartitions) {
        std::snprintf(text, sizeof text, "SMP Partition Number %u is above the %u partitions this scheme holds.",
                      static_cast<unsigned>(n), static_cast<unsigned>(kMaxPartitions));
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile, text);
        return false;
    }
    m_table.reset(n);
    m_table.setCount(n);
    const u64 blockBytes = u64(m_pages_per_blk) * m_mainarea_sz_bytes;
    // The tables and the room their bad blocks take stay out of the partitions.
    const u32 reserved = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
    for (u32 i = 0; i < n; ++i) {
        u32 start = 0, end = 0, length = 0;
        const std::string base = "SMP Partition " + std::to_string(i + 1) + " ";
        if (!SFValueGetPrivate((base + "Start").c_str(), &start, __LINE__, kFile) ||
            !SFValueGetPrivate((base + "End").c_str(), &end, __LINE__, kFile) ||
            !SFValueGetPrivate((base + "Length").c_str(), &length, __LINE__, kFile))
            return false;
        mpf::Partition& p = m_table[i];
        p.start = static_cast<u32>(start / blockBytes);
        const u64 endBlocks = (u64(end) + 1) / blockBytes;
        p.end = endBlocks == 0 ? 0 : static_cast<u32>(endBlocks - 1);
        p.length = static_cast<u32>((u64(length) + blockBytes - 1) / blockBytes);
        if (endBlocks == 0 || p.end >= m_dev_blocks) {
            m_prog_api_p->ErrorThrow(553, __LINE__, kFile, "Partition End Address exceeds device size.");
            return false;
        }
        if (p.end >= reserved || p.start + p.length > reserved) {
            std::snprintf(text, sizeof text,
                          "SMP Partition %u reaches the bad block table blocks and their reserve (blocks %u to %u).",
                          static_cast<unsigned>(i + 1), static_cast<unsigned>(reserved),
                          static_cast<unsigned>(m_dev_blocks - 1));
            m_prog_api_p->ErrorThrow(553, __LINE__, kFile, text);
            return false;
        }
        p.size = p.end >= p.start ? p.end - p.start + 1 : 0;
    }
    return true;
}

void BBMgr_Skip_iMX51_2Kpage::SelectBlocks() {
    FlashProgAPI* api = m_prog_api_p;
    long long tail = 0;
    for (u32 i = 0; i < m_table.count(); ++i) {
        const mpf::Partition& p = m_table[i];
        const long long data = static_cast<long long>(p.start) + p.length;
        for (long long b = p.start; b < data; ++b) api->SectorSelectSet(SECTOR_SEL_PROGRAM, static_cast<u32>(b), true);
        for (long long b = data; b <= static_cast<long long>(p.end); ++b)
            api->SectorSelectSet(SECTOR_SEL_PROGRAM, static_cast<u32>(b), false);
        tail = std::max<long long>(static_cast<long long>(p.end) + 1, data);
    }
    for (long long b = tail; b < static_cast<long long>(m_dev_blocks); ++b)
        api->SectorSelectSet(SECTOR_SEL_PROGRAM, static_cast<u32>(b), b + 2 >= static_cast<long long>(m_dev_blocks));
    api->SectorSelectCommit();
}

void BBMgr_Skip_iMX51_2Kpage::Initialize() {
    BadBlockMgr::Initialize();
    const bool partitions = ReadPartitions();
    if (m_mainarea_sz_bytes != 2048) {
        bbmgr_platform::DebugText("BBM Skip_iMX51_2Kpage only support device with 2048 bytes page size.\n");
        mpf::RefuseTable(*this, &m_table, 40, __LINE__, kFile);
        return;
    }
    m_maps.allocate(*this, m_dev_blocks, kFile);
    if (partitions) {
        SelectBlocks();
    } else {
        m_table.refuse();
        mpf::DeselectAll(*this);
    }
    if (!m_tables) {
        if (!m_tables.allocate(m_prog_api_p, 2 * MAX_SOCKET_NUM * kTablePageBytes)) {
            m_prog_api_p->ErrorThrow(553, __LINE__, kFile, "No Enough memory allocated\n");
            return;
        }
        for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) BuildTables(s);
    }
}

void BBMgr_Skip_iMX51_2Kpage::BuildTables(unsigned s) {
    if (!m_tables) return;
    for (u32 which = 0; which < 2; ++which) {
        u8* page = m_tables.data() + (2 * s + which) * kTablePageBytes;
        mpf::BuildTablePage(*this, s, page, kTablePageBytes, TableForm(),
                            which == 0 ? flash_bbt::kMirrorSignature : flash_bbt::kMainSignature);
    }
}

int BBMgr_Skip_iMX51_2Kpage::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    if (!m_maps.allocated()) return 0;
    const u32 bottomUp = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
    u32 phys[MAX_SOCKET_NUM];
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) std::fill_n(m_maps.socket(s), m_dev_blocks, mpf::kNoBlock);
    for (u32 log = 0; log < bottomUp; ++log) {
        bbm_skip::SkipTranslate(*this, log, phys, 0, kFile);
        for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s)
            m_maps.socket(s)[log] = phys[s] < m_dev_blocks ? phys[s] : mpf::kNoBlock;
    }
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        // The tables on the two highest good blocks, top-down; an image block on
        // or above a table block: the socket has no room for both.
        mpf::PlaceTopDown(*this, s, m_maps.socket(s), 2,
                          "Not enough good blocks for the image and the BB tables on DUT%d");
        BuildTables(s);
    }
    return 0;
}

void BBMgr_Skip_iMX51_2Kpage::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    if (page == 0 && blk + 2 >= m_dev_blocks && blk < m_dev_blocks && m_tables) {
        // The tables need no image page.
        mode = DATA_MODE_SET;
        const u32 which = blk == m_dev_blocks - 1 ? 1 : 0;
        for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_tables.data() + (2 * s + which) * kTablePageBytes;
        return;
    }
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
}

BBMgr_Skip_iMX51_2Kpage::~BBMgr_Skip_iMX51_2Kpage() { bbmgr_platform::DebugText("BBMgr_Skip_iMX51_2Kpage: dtor\n"); }
