#include "ftl/CompositeScheme.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "BBMgrPlatform.h"
#include "ftl/FtlSupport.h"

namespace ftl {

namespace {
constexpr u32 kNoBlock = 0xFFFFFFFFu;
/// Spare bytes 0 to 7 of the rear's map pages as the target expects them.
constexpr std::uint8_t kMapSpareMarker[8] = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};
}  // namespace

// --- the rear scheme's host ------------------------------------------------------------------

bool ShiftedSelectionHost::SectorSelectGet(u32 kind, u32 block) {
    return m_host->SectorSelectGet(kind, m_owner->RearToComposite(block));
}

void ShiftedSelectionHost::SectorSelectSet(u32 kind, u32 block, bool on) {
    m_host->SectorSelectSet(kind, m_owner->RearToComposite(block), on);
}

// --- construction -----------------------------------------------------------------------------

CompositeScheme::CompositeScheme(const CompositeVariant& variant, u32 dev_blocks, u32 img_blocks, u32 pages_per_blk,
                                 u32 blk_bad_max, u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p,
                                 u8 dev_width, u32 die_area_start, u32 die_image_start, u32 die_area_end,
                                 u32 die_image_end, u32 dev_area_size, u32 bbmark_offset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                  die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset),
      m_variant(variant) {
    m_rear_host.Attach(prog_api_p, this);
}

CompositeScheme::~CompositeScheme() {
    bbmgr_platform::DebugText("%s: dtor\n", m_variant.className);
    // Built front first: the rear is the newest block of the object buffer.
    if (m_rear_mgr != nullptr) m_rear_mgr->DeleteObj();
    m_rear_mgr = nullptr;
    if (m_front_mgr != nullptr) m_front_mgr->DeleteObj();
    m_front_mgr = nullptr;
}

BadBlockMgr::BB_SCHEME_PARAMS CompositeScheme::Record(u32 dev_blocks, u32 img_blocks) {
    BB_SCHEME_PARAMS p{};
    p.dev_blocks = dev_blocks;
    p.img_blocks = img_blocks;
    p.pages_per_blk = m_pages_per_blk;
    p.blk_bad_max = m_blk_bad_max;
    p.page_size = m_page_size;
    p.spare_sz = m_spare_sz;
    p.prog_api_p = m_prog_api_p;
    p.dev_width = static_cast<u8>(m_dev_width);
    p.die_area_start = m_die_area_start;
    p.die_image_start = m_die_image_start;
    p.die_area_end = m_die_area_end;
    p.die_image_end = m_die_image_end;
    p.dev_area_size = m_dev_area_size;
    return p;
}

BadBlockMgr* CompositeScheme::Construct(BB_SCHEME_PARAMS* params, u32 id) {
    BBSchemeQuery query = nullptr;
    if (!GetBBSchemeCallBack(static_cast<int>(id), &query) || query == nullptr) {
        char text[64];
        std::snprintf(text, sizeof text, "%s ID=0x%2X", "Unsupported ", static_cast<unsigned>(id));
        m_prog_api_p->ErrorThrow(553, __LINE__, m_variant.file, text);
        return nullptr;
    }
    const char* name = nullptr;
    if (!BBSchemeGetName(query, &name) || name == nullptr) {
        m_prog_api_p->ErrorThrow(553, __LINE__, m_variant.file, "Error, BBM not contructed");
        return nullptr;
    }
    char line[160];
    std::snprintf(line, sizeof line, "Bad blocking scheme = %s", name);
    m_prog_api_p->EvtLogPost(line);
    BadBlockMgr* scheme = nullptr;
    if (!BBSchemeContruct(query, params, &scheme) || scheme == nullptr) {
        m_prog_api_p->ErrorThrow(553, __LINE__, m_variant.file, "Error, BBM not contructed");
        return nullptr;
    }
    return scheme;
}

void CompositeScheme::Initialize() {
    bbmgr_platform::DebugText("%s::Initialize () m_dev_word_size = #%dByte\n", m_variant.className,
                              static_cast<int>(m_dev_word_size));
    BadBlockMgr::Initialize();
    m_refused = true;
    if (m_mainarea_sz_bytes != 2048) {
        m_prog_api_p->ErrorThrow(553, __LINE__, m_variant.file, "Only 2048 page devices supportted by this BBM now");
        return;
    }
    ReadLayout();
    if (m_rear_dev_blocks == 0) return;  // ReadLayout refused the layout

    if (m_front_mgr == nullptr) {
        BB_SCHEME_PARAMS whole = Record(m_dev_blocks, m_img_blocks);
        m_front_mgr = Construct(&whole, m_variant.frontId);
    }
    if (m_rear_mgr == nullptr && m_front_mgr != nullptr) {
        BB_SCHEME_PARAMS rear = Record(m_rear_dev_blocks, m_rear_img_blocks);
        rear.prog_api_p = &m_rear_host;
        m_rear_mgr = Construct(&rear, m_variant.rearId);
    }
    if (m_front_mgr == nullptr) {
        m_prog_api_p->ErrorThrow(553, __LINE__, m_variant.file, m_variant.frontMissing);
        return;
    }
    m_front_mgr->Initialize();
    m_front_mgr->NewImageDataNotify();
    if (m_rear_mgr == nullptr) {
        m_prog_api_p->ErrorThrow(553, __LINE__, m_variant.file, m_variant.rearMissing);
        return;
    }
    m_rear_mgr->Initialize();
    m_rear_mgr->NewImageDataNotify();
    // A rear scheme that refused its part of the device has no map blocks.
    if (m_rear_mgr->NumBlocksProgGet() < 2 || m_front_mgr->NumBlocksProgGet() == 0) {
        m_prog_api_p->ErrorThrow(553, __LINE__, m_variant.file,
                                 "The inner schemes cannot serve this device: nothing is programmed");
        return;
    }
    m_refused = false;
    const u32 maps = RearBlocks();
    m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, maps, true);
    m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, maps + 1, true);
    m_prog_api_p->SectorSelectCommit();
}

// --- block ranges ---------------------------------------------------------------------------------

BadBlockMgr::u32 CompositeScheme::RearBlocks() const {
    const u32 n = m_rear_mgr != nullptr ? m_rear_mgr->NumBlocksProgGet() : 0u;
    return m_base + n - 2;
}

BadBlockMgr::u32 CompositeScheme::RearToComposite(u32 b) const {
    const u32 n = m_rear_mgr != nullptr ? m_rear_mgr->NumBlocksProgGet() : 0u;
    return (n >= 2 && b >= n - 2) ? b + m_base : b + m_base + m_shift;
}

BadBlockMgr::u32 CompositeScheme::NumBlocksProgGet() {
    if (m_refused || m_rear_mgr == nullptr) return 0;
    return std::min({m_base + m_rear_mgr->NumBlocksProgGet(), m_dev_blocks, m_img_blocks});
}

void CompositeScheme::BlockNumTranslate(u32 log, u32* phys) {
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = log;
    if (m_refused) {
        for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = kNoBlock;
        return;
    }
    if (log < m_base + m_shift) {
        m_front_mgr->BlockNumTranslate(log, phys);
        return;
    }
    if (log >= m_rear_end) {
        for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = kNoBlock;
        m_prog_api_p->ErrorThrow(553, __LINE__, m_variant.file, "BlockNumTranslate() blk over range!");
        return;
    }
    const u32 maps = RearBlocks();
    const u32 b = log < maps ? log - m_shift : log;
    m_rear_mgr->BlockNumTranslate(b - m_base, phys);
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s)
        if (phys[s] != kNoBlock) phys[s] += m_base;
    if (log >= maps)
        bbmgr_platform::DebugText("BlockNumTranslate blk = %d translated_block_nums[0] = %d\n", static_cast<int>(log),
                                  static_cast<int>(phys[0]));
}

void CompositeScheme::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
    mode = DATA_MODE_GANG;
    if (blk >= NumBlocksProgGet() || page >= m_pages_per_blk) {
        m_prog_api_p->ErrorThrow(40, __LINE__, m_variant.file, nullptr);
        return;
    }
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    const u32 maps = RearBlocks();
    if (blk < maps || page != 0) {
        m_front_mgr->PageDataGet(blk, page, mode, data, info);
        return;
    }
    if (m_variant.rearEndChecked && blk >= m_rear_end) {
        for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
        m_prog_api_p->ErrorThrow(553, __LINE__, m_variant.file, "PageDataGet() block_num over range!");
        return;
    }
    m_rear_mgr->PageDataGet(blk - m_base, 0, mode, data, info);
    const u32 buffers = mode == DATA_MODE_GANG ? 1u : MAX_SOCKET_NUM;
    for (u32 s = 0; s < buffers; ++s) {
        if (data[s] == nullptr || m_spare_sz_bytes < sizeof kMapSpareMarker) continue;
        // In GANG mode one buffer serves every socket: marked once.
        std::memcpy(data[s] + m_mainarea_sz_bytes, kMapSpareMarker, sizeof kMapSpareMarker);
    }
}

// --- bad blocks -----------------------------------------------------------------------------------------


int CompositeScheme::ReportBadBlock(u16 sktMask, u32 blk) {
    const int own = BadBlockMgr::ReportBadBlock(sktMask, blk);
    if (own != 0 || m_refused) return own;
    int answer = 0;
    if (m_variant.frontTakesAll || blk < m_base) answer = m_front_mgr->ReportBadBlock(sktMask, blk);
    if (blk >= m_base && blk < m_rear_end) answer = m_rear_mgr->ReportBadBlock(sktMask, blk - m_base);
    return answer;
}

void CompositeScheme::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    if (m_refused) return;
    m_front_mgr->NewDevicesNotify();
    m_rear_mgr->NewDevicesNotify();
}

int CompositeScheme::BadBlocksReadNotify() {
    const int own = BadBlockMgr::BadBlocksReadNotify();
    if (own != 0 || m_refused) return own;
    const int front = m_front_mgr->BadBlocksReadNotify();
    if (front != 0) return front;
    return m_rear_mgr->BadBlocksReadNotify();
}

}  // namespace ftl
