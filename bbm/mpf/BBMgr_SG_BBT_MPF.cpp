#include "BBMgr_SG_BBT_MPF.h"

#include <algorithm>

#include "BBMgrPlatform.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_SG_BBT_MPF";
/// Main-area words per page of the only geometry served, and the mark's spare word there.
constexpr BadBlockMgr::u32 kPageWords = 2048;
constexpr BadBlockMgr::u32 kMarkOffset = 48;
/// Logical blocks of the tables, counted from the device's end: the main copy's, then the mirror's.
constexpr BadBlockMgr::u32 kTableBlocks = 2;
}  // namespace

BBMGR_REGISTER_SCHEME(SG_BBT_MPF, 244, "Skip_SG_BBT_MPF", kFile, &BBMgr_SG_BBT_MPF::Construct)

BBMgr_SG_BBT_MPF::BBMgr_SG_BBT_MPF(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                                   u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width,
                                   u32 die_area_start, u32 die_image_start, u32 die_area_end, u32 die_image_end,
                                   u32 dev_area_size, u32 bbmark_offset)
    : PartitionScheme(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                      die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset),
      m_main_bytes(m_page_size * m_dev_word_size),
      m_spare_bytes(m_spare_sz * m_dev_word_size),
      m_page_bytes(m_main_bytes + m_spare_bytes),
      m_geometry_ok(m_page_size == kPageWords && sg_bbt::SGBbtPage::Supported(m_main_bytes, m_spare_bytes)) {
    m_file = kFile;
    m_mapRules.shortageText = "Not enough blocks in partition %d on DUT%d \n";
    if (m_page_size == kPageWords) m_bbmark_offset = kMarkOffset;
    // Refused here: every block deselected before the error, which may end the construction.
    if (!m_geometry_ok && m_prog_api_p != nullptr)
        mpf::RefuseTable(*this, &m_table, 553, __LINE__, kFile, "Not supported NAND GEOMETRY ");
}

BadBlockMgr* BBMgr_SG_BBT_MPF::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_SG_BBT_MPF>(params); }

// --- initialisation -------------------------------------------------------------------

void BBMgr_SG_BBT_MPF::Initialize() {
    BadBlockMgr::Initialize();
    m_work_space = nullptr;
    if (!m_geometry_ok || m_dev_blocks < kTableBlocks) {
        // Refused at construction: nothing is placed, nothing programmed.
        m_table.refuse();
        mpf::DeselectAll(*this);
        return;
    }
    if (!LoadTable(mpf::QmpAttributeForm(), kFile)) return;  // every block deselected
    // The tables go onto the device's two highest good blocks: partition data
    // reaching them would be overwritten by a table (or overwrite it).
    const u32 tableLow = m_dev_blocks - kTableBlocks;
    for (u32 j = 0; j < m_table.count(); ++j) {
        const mpf::Partition p = m_table[j];
        if (!p.used() || p.end < tableLow) continue;
        mpf::RefuseTable(*this, &m_table, 553, __LINE__, kFile,
                   "Partition %u (QMP Partition %u, blocks %u to %u) reaches the bad block table blocks %u and %u: "
                   "the partitions must end below block %u",
                   static_cast<unsigned>(j + 1), static_cast<unsigned>(j + 1), static_cast<unsigned>(p.start),
                   static_cast<unsigned>(p.end), static_cast<unsigned>(tableLow),
                   static_cast<unsigned>(m_dev_blocks - 1), static_cast<unsigned>(tableLow));
        return;
    }
    AllocateMaps(kFile);
    mpf::SelectDataOnly(*this, m_table);

    void* where = nullptr;
    const u32 size = m_prog_api_p->WorkSpaceGet(&where);
    const u64 needed = std::max<u64>(kMinWorkSpace, u64{MAX_SOCKET_NUM} * sg_bbt::kPages * m_page_bytes);
    const bool room = where != nullptr && size >= needed;
    if (room) {
        m_work_space = static_cast<u8*>(where);
        // Only with their pages: without them the table blocks stay unwritten.
        m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, m_dev_blocks - 1, true);
        m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, m_dev_blocks - 2, true);
        for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) Tables(s).Reset();
    }
    m_prog_api_p->SectorSelectCommit();
    if (!room) m_prog_api_p->ErrorThrow(545, __LINE__, kFile, "Work Space not large enough, check Database !!!");
}

sg_bbt::SGBbtPage BBMgr_SG_BBT_MPF::Tables(unsigned s) const {
    u8* area = m_work_space != nullptr ? m_work_space + s * sg_bbt::kPages * m_page_bytes : nullptr;
    return sg_bbt::SGBbtPage(area, m_main_bytes, m_spare_bytes);
}

// --- power-up: maps, table blocks, table pages -----------------------------------------

void BBMgr_SG_BBT_MPF::NewDevicesNotify() {
    BBMgr_Skip::NewDevicesNotify();
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) Tables(s).Reset();
}

int BBMgr_SG_BBT_MPF::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    MapBlocks();
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        // Bad blocks at the device's top bring the tables down into the
        // partitions' blocks: a socket whose data lie there has no room for both.
        if (m_work_space != nullptr)
            mpf::PlaceTopDown(*this, s, m_maps.socket(s), kTableBlocks,
                              "Not enough good blocks for the partitions and the BB tables on DUT%d");
        Tables(s).Build(*this, s);
    }
    return 0;
}

// --- page data ---------------------------------------------------------------------------

void BBMgr_SG_BBT_MPF::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    const bool tableBlock = m_dev_blocks >= kTableBlocks && blk + kTableBlocks >= m_dev_blocks && blk < m_dev_blocks;
    if (!tableBlock) {
        BBMgr_Skip::PageDataGet(blk, page, mode, data, info);
        return;
    }
    if (page >= 2) {
        // The image's pages, left out on a socket whose table has no block.
        BBMgr_Skip::PageDataGet(blk, page, mode, data, info);
        LeaveOutUnmapped(blk, mode, data);
        return;
    }
    // Header (page 0) and map (page 1) of the main copy in the last block, of the mirror before it.
    const u32 q = (blk == m_dev_blocks - 1 ? sg_bbt::kMainHeader : sg_bbt::kMirrorHeader) + page;
    u32 phys[MAX_SOCKET_NUM];
    m_maps.translate(blk, phys);
    mode = DATA_MODE_SET;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s)
        data[s] = m_work_space != nullptr && phys[s] != mpf::kNoBlock ? Tables(s).Page(q) : nullptr;
}

BBMgr_SG_BBT_MPF::~BBMgr_SG_BBT_MPF() { bbmgr_platform::DebugText("BBMgr_SG_BBT_MPF: dtor\n"); }
