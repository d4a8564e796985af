#include "BBMgr_Skip_SG_BBT.h"

#include <algorithm>
#include <cstring>

#include "BBMgrPlatform.h"
#include "mpf/PartitionMap.h"
#include "mpf/ProgramSelection.h"
#include "skip/SkipTranslate.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_SG_BBT";
constexpr BadBlockMgr::u32 kPageWords = 2048;
constexpr BadBlockMgr::u32 kMarkOffset = 48;
constexpr BadBlockMgr::u32 kTableBlocks = 2;
constexpr BadBlockMgr::u32 kNoBlock = 0xFFFFFFFFu;
}  // namespace

BBMGR_REGISTER_SCHEME(Skip_SG_BBT, 227, "Skip_SG_BBT", kFile, &BBMgr_SG_BBT::Construct)

BBMgr_SG_BBT::BBMgr_SG_BBT(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                           u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                           u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                           u32 bbmark_offset)
    : BBMgr_Skip(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                 die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset),
      m_main_bytes(m_page_size * m_dev_word_size),
      m_spare_bytes(m_spare_sz * m_dev_word_size),
      m_page_bytes(m_main_bytes + m_spare_bytes),
      m_geometry_ok(m_page_size == kPageWords && sg_bbt::SGBbtPage::Supported(m_main_bytes, m_spare_bytes)) {
    if (m_page_size == kPageWords) m_bbmark_offset = kMarkOffset;
    if (!m_geometry_ok && m_prog_api_p != nullptr)
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile, "Not supported NAND GEOMETRY ");
}

BadBlockMgr* BBMgr_SG_BBT::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_SG_BBT>(params); }

BBMgr_SG_BBT::~BBMgr_SG_BBT() {
    m_map_p.Release();
    bbmgr_platform::DebugText("BBMgr_SG_BBT: dtor\n");
}

sg_bbt::SGBbtPage BBMgr_SG_BBT::Tables(unsigned s) const {
    u8* area = m_ws_p != nullptr ? m_ws_p + s * sg_bbt::kPages * m_page_bytes : nullptr;
    return sg_bbt::SGBbtPage(area, m_main_bytes, m_spare_bytes);
}

void BBMgr_SG_BBT::Initialize() {
    BadBlockMgr::Initialize();
    m_ws_p = nullptr;
    m_built = false;
    if (!m_geometry_ok || m_dev_blocks <= m_blk_bad_max || m_dev_blocks < kTableBlocks) {
        // Nothing is placed, nothing programmed.
        mpf::DeselectAll(*this);
        if (m_geometry_ok)
            m_prog_api_p->ErrorThrow(553, __LINE__, kFile, "BB: max allowed leaves no block for the image.");
        return;
    }
    if (!m_map_p.Take(m_prog_api_p, 4u * m_dev_blocks, kFile, "the block maps")) {
        mpf::DeselectAll(*this);
        return;
    }
    m_map_p.Fill(0xFF);

    // Between the image and the tables: no block, never programmed.
    for (u32 b = m_dev_blocks - m_blk_bad_max; b + kTableBlocks < m_dev_blocks; ++b)
        m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, b, 0);
    void* where = nullptr;
    const u32 size = m_prog_api_p->WorkSpaceGet(&where);
    const u64 needed = std::max<u64>(kMinWorkSpace, u64{MAX_SOCKET_NUM} * sg_bbt::kPages * m_page_bytes);
    const bool room = where != nullptr && size >= needed;
    if (room) {
        m_ws_p = static_cast<u8*>(where);
        m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, m_dev_blocks - 1, 1);
        m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, m_dev_blocks - 2, 1);
        for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) Tables(s).Reset();
    } else {
        // Without their pages the table blocks stay unwritten.
        m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, m_dev_blocks - 1, 0);
        m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, m_dev_blocks - 2, 0);
    }
    m_prog_api_p->SectorSelectCommit();
    if (!room) m_prog_api_p->ErrorThrow(545, __LINE__, kFile, "Work Space not large enough, check Database !!!");
}

void BBMgr_SG_BBT::NewDevicesNotify() {
    BBMgr_Skip::NewDevicesNotify();
    m_built = false;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) Tables(s).Reset();
}

int BBMgr_SG_BBT::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0 || !m_map_p.ready()) return result;
    m_map_p.Fill(0xFF);
    const u32 image = m_dev_blocks - m_blk_bad_max;
    u32 phys[MAX_SOCKET_NUM];
    for (u32 k = 0; k < image; ++k) {
        bbm_skip::SkipTranslate(*this, k, phys, 0, kFile);
        for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) reinterpret_cast<u32*>(m_map_p[s])[k] = phys[s];
    }
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_ws_p == nullptr) break;
        // Tables top-down; an image block on a table's block gives its place up
        // and, when the job programs it, fails the socket.
        mpf::PlaceTopDown(*this, s, reinterpret_cast<u32*>(m_map_p[s]), kTableBlocks,
                          "Not enough good blocks for the image and the BB tables on DUT%d");
        Tables(s).Build(*this, s);
    }
    m_built = true;
    return 0;
}

void BBMgr_SG_BBT::BlockNumTranslate(u32 log, u32* phys) {
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s)
        phys[s] = m_built && m_map_p.ready() && log < m_dev_blocks ? reinterpret_cast<const u32*>(m_map_p[s])[log]
                                                                   : kNoBlock;
}

void BBMgr_SG_BBT::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    BBMgr_Skip::PageDataGet(blk, page, mode, data, info);
    u32 phys[MAX_SOCKET_NUM];
    BlockNumTranslate(blk, phys);
    const bool tableBlock = blk + kTableBlocks >= m_dev_blocks;
    if (tableBlock && page < 2) {
        const u32 q = (blk == m_dev_blocks - 1 ? sg_bbt::kMainHeader : sg_bbt::kMirrorHeader) + page;
        mode = DATA_MODE_SET;
        for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s)
            data[s] = m_ws_p != nullptr && phys[s] != kNoBlock ? Tables(s).Page(q) : nullptr;
        return;
    }
    // A socket on which the block has no place gets no data.
    bool all = true;
    for (u32 p : phys) all = all && p != kNoBlock;
    if (all) return;
    u8* const shared = mode == DATA_MODE_GANG ? data[0] : nullptr;
    for (unsigned s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (mode == DATA_MODE_GANG) data[s] = shared;
        if (phys[s] == kNoBlock) data[s] = nullptr;
    }
    mode = DATA_MODE_SET;
}
