#include "TechsonicTable.h"

#include <cstdio>
#include <cstring>

#include "BBMgrHelpers.h"
#include "SkipTranslate.h"

namespace {
constexpr std::uint32_t kSignatureBytes = 13;
constexpr std::uint32_t kCountAt = 16;
}  // namespace

const char* const BBMgr_TechsonicTable::m_spec_func_offset = "device blocks offset";

BBMgr_TechsonicTable::BBMgr_TechsonicTable(const TechsonicTableFormat& format, u32 dev_blocks, u32 img_blocks,
                                           u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
                                           FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                                           u32 die_image_start, u32 die_area_end, u32 die_image_end,
                                           u32 dev_area_size, u32 bbmark_offset)
    : BBMgr_Skip(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                 die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset),
      m_format(format) {}

// --- initialisation -------------------------------------------------------------------

void BBMgr_TechsonicTable::Initialize() {
    BadBlockMgr::Initialize();
    // Two bytes per entry after the header, up to the end of the page buffer.
    const u32 pageBytes = m_full_page_bytes;
    const u32 capacity = pageBytes > m_format.firstEntry ? (pageBytes - m_format.firstEntry) / 2 : 0;
    if (bbm_pages::ListFitsPage(*this, capacity, m_format.file)) {
        if (m_table_page.Take(m_prog_api_p, pageBytes, m_format.file, "bad block table page")) m_table_page.Fill(0xFF);
    }

    u32 offset = 0;
    if (m_prog_api_p->SFValueGet(m_spec_func_offset, &offset)) m_dev_blocks_offset = offset;
    if (m_dev_blocks_offset != 0 && Room() == 0) {
        char text[120];
        std::snprintf(text, sizeof text, "'device blocks offset' %u leaves no block for the image",
                      static_cast<unsigned>(m_dev_blocks_offset));
        m_prog_api_p->ErrorThrow(553, __LINE__, m_format.file, text);
    }

    if (m_format.selectsTableBlock) {
        const u32 n = NumBlocksProgGet();
        const u32 block = n != 0 ? n - 1 : 0;
        m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, block, true);
        m_prog_api_p->SectorSelectSet(SECTOR_SEL_ERASE, block, true);
        m_prog_api_p->SectorSelectCommit();
    }
}

// --- placement ------------------------------------------------------------------------

BadBlockMgr::u32 BBMgr_TechsonicTable::Room() const {
    const u64 taken = u64(m_dev_blocks_offset) + m_blk_bad_max;
    return taken < m_dev_blocks ? static_cast<u32>(m_dev_blocks - taken) : 0;
}

BadBlockMgr::u32 BBMgr_TechsonicTable::NumBlocksReadGet() {
    const u32 room = Room();
    return m_img_blocks < room ? m_img_blocks : room;
}

BadBlockMgr::u32 BBMgr_TechsonicTable::NumBlocksProgGet() {
    // One block more than the image for the table, unless the offset leaves it out.
    return NumBlocksReadGet() + (m_dev_blocks_offset == 0 ? 1 : 0);
}

void BBMgr_TechsonicTable::BlockNumTranslate(u32 log, u32* phys) {
    if (m_dev_blocks_offset == 0 && log + 1 == NumBlocksProgGet()) {
        BBMgr_Skip::BlockNumTranslate(0, phys);
        return;
    }
    BBMgr_Skip::BlockNumTranslate(log + m_dev_blocks_offset + 1, phys);
}

void BBMgr_TechsonicTable::BlockNumTranslate(u32 log, u32* phys, u32 start) {
    bbm_skip::SkipTranslate(*this, log, phys, start, m_format.file);
}

// --- the table ------------------------------------------------------------------------

void BBMgr_TechsonicTable::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    const u32 n = NumBlocksProgGet();
    if (blk >= n || page >= m_pages_per_blk) {
        mode = DATA_MODE_GANG;
        for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
        m_prog_api_p->ErrorThrow(40, __LINE__, m_format.file, nullptr);
        return;
    }
    if (m_dev_blocks_offset == 0 && blk + 1 == n) {
        m_table_page.Hand(mode, data);
        return;
    }
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
}

int BBMgr_TechsonicTable::BadBlocksReadNotify() {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    const u32 countMax = m_format.countBytes >= 2 ? 0xFFFFu : 0xFFu;
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (BadBlockNum[s] + 1 > countMax) {
            char text[100];
            std::snprintf(text, sizeof text, "Too many bad blocks for the bad block table on Skt%d",
                          static_cast<int>(SocketNumChange(s + 1)));
            m_prog_api_p->EvtLogPost(text);
            if (!m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1)) result = 1;
        }
        BuildTable(s);
    }
    return result;
}

void BBMgr_TechsonicTable::BuildTable(u32 s) {
    u8* page = m_table_page[s];
    if (page == nullptr) return;
    std::memset(page, 0xFF, m_table_page.bytes());
    std::memcpy(page, m_format.signature, kSignatureBytes);
    page[kSignatureBytes] = 0x00;
    const u32 count = BadBlockNum[s] + 1;
    for (u32 i = kCountAt; i < m_format.firstEntry; ++i) page[i] = 0x00;
    for (u32 i = 0; i < m_format.countBytes; ++i) page[kCountAt + i] = static_cast<u8>(count >> (8 * i));
    u8* entry = page + m_format.firstEntry;
    for (u32 k = 0; k < BadBlockNum[s]; ++k, entry += 2)
        StoreLE16(entry, static_cast<u16>(m_bad_blk_list[s][k].bad_blk));
}
