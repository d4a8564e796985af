#include "WorkspaceSkip.h"

#include <algorithm>
#include <cstring>

#include "mpf/TablePlacement.h"

namespace {
constexpr BadBlockMgr::u32 kNone = 0xFFFFFFFFu;
/// Workspace and socket copies in the host's work space.
constexpr BadBlockMgr::u32 kCopies = 1 + BadBlockMgr::MAX_SOCKET_NUM;
}  // namespace

WorkspaceSkip::WorkspaceSkip(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                             u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                             u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                             u32 bbmark_offset, const dps::WorkspaceForm& form, const char* file)
    : BBMgr_Skip(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                 die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset),
      m_file(file),
      m_main_bytes(m_page_size * m_dev_word_size),
      m_spare_bytes(m_spare_sz * m_dev_word_size),
      m_page_bytes(m_main_bytes + m_spare_bytes),
      m_block_bytes(m_page_bytes * m_pages_per_blk),
      m_form(form),
      m_ws_bytes(form.pages * m_page_bytes) {
    for (u32& kind : m_entry_kind) kind = dps::kEmptyKind;
}

// --- initialisation -------------------------------------------------------------------

void WorkspaceSkip::Initialize() {
    BadBlockMgr::Initialize();
    InitializeWorkspace();
}

void WorkspaceSkip::InitializeWorkspace() {
    // Without maps every block stays unmapped: the engine addresses none of them.
    if (!m_maps.ready() && m_maps.Take(m_prog_api_p, m_dev_blocks * static_cast<u32>(sizeof(u32)), m_file, "block map"))
        ClearMaps();

    // The blocks between the image's bottom-up part and the workspace blocks
    // hold nothing.
    for (u32 b = 0; b < m_dev_blocks; ++b) {
        const u64 at = b;
        const bool on = at + m_blk_bad_max + kWorkspaceBlocks < m_dev_blocks || at + kWorkspaceBlocks >= m_dev_blocks;
        m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, b, on);
    }
    m_prog_api_p->SectorSelectCommit();

    m_work_space = nullptr;
    for (u32& kind : m_entry_kind) kind = dps::kEmptyKind;
    void* where = nullptr;
    const u32 size = m_prog_api_p->WorkSpaceGet(&where);
    if (where == nullptr || static_cast<u64>(size) < static_cast<u64>(kCopies) * m_ws_bytes) {
        m_prog_api_p->ErrorThrow(545, __LINE__, m_file, "Work Space not large enough, check Database !!!");
        return;
    }
    u8* ws = static_cast<u8*>(where);
    const u64 offset = static_cast<u64>(m_block_bytes) * (m_dev_blocks - kWorkspaceBlocks);
    if (m_dev_blocks < kWorkspaceBlocks || offset > 0xFFFFFFFFu ||
        m_prog_api_p->ImageBufGet(static_cast<u32>(offset), &ws, m_ws_bytes) < m_ws_bytes) {
        m_prog_api_p->ErrorThrow(552, __LINE__, m_file, "ImageBufGet Failed");
        return;
    }
    m_work_space = static_cast<u8*>(where);

    const dps::DpsWorkspace image(m_work_space, m_ws_bytes, m_form.unitBytes);
    for (u32 j = 0; j < dps::kEntries; ++j) {
        m_entry_kind[j] = image.Get(dps::EntryKindAt(j));
        m_entry_block[j] = image.Get(dps::EntryBlockAt(j));
    }
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) std::memcpy(Copy(static_cast<int>(s)), m_work_space, m_ws_bytes);
    // One report per differing byte; the workspace is used all the same.
    for (u32 i = image.SignatureDiffs(); i > 0; --i) WrongSignature();
}

void WorkspaceSkip::WrongSignature() { m_prog_api_p->ErrorThrow(40, __LINE__, m_file, nullptr); }

BadBlockMgr::u8* WorkspaceSkip::Copy(int s) const {
    if (m_work_space == nullptr) return nullptr;
    return m_work_space + static_cast<std::size_t>(s + 1) * m_ws_bytes;
}

// --- placement ----------------------------------------------------------------------------

BadBlockMgr::u32 WorkspaceSkip::NumBlocksProgGet() { return m_dev_blocks; }

BadBlockMgr::u32 WorkspaceSkip::NumBlocksReadGet() { return NumBlocksProgGet(); }

BadBlockMgr::u32 WorkspaceSkip::Mapped(u32 s, u64 log) const {
    const u32* map = Map(s);
    return (map != nullptr && log < m_dev_blocks) ? map[log] : kNone;
}

void WorkspaceSkip::BlockNumTranslate(u32 log, u32* phys) {
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) phys[s] = Mapped(s, log);
}

void WorkspaceSkip::ClearMaps() {
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (u32* map = Map(s)) std::fill(map, map + m_dev_blocks, kNone);
    }
}

void WorkspaceSkip::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    ClearMaps();  // no placement survives a change of devices
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (u8* copy = Copy(static_cast<int>(s))) std::memcpy(copy, m_work_space, m_ws_bytes);
    }
}

int WorkspaceSkip::BadBlocksReadNotify() {
    const int base = BadBlockMgr::BadBlocksReadNotify();
    if (base != 0) return base;

    ClearMaps();
    // Bottom-up: the skip translation from block 0.
    const u32 bottomUp = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
    for (u32 log = 0; log < bottomUp; ++log) {
        BBMgr_Skip::BlockNumTranslate(log, m_trans, 0);
        for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (u32* map = Map(s)) map[log] = m_trans[s];
        }
    }
    // Top-down: the last logical block on the highest good block, and so on.
    for (u32 d = 1; d <= kWorkspaceBlocks && d <= m_dev_blocks; ++d) {
        const u32 log = m_dev_blocks - d;
        for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (u32* map = Map(s)) map[log] = mpf::TopDownBlock(*this, s, log);
        }
    }
    if (m_work_space != nullptr) {
        for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) PatchShared(s);
    }
    return 0;
}

void WorkspaceSkip::PatchShared(u32 s) {
    dps::DpsWorkspace ws(Copy(static_cast<int>(s)), m_ws_bytes, m_form.unitBytes);
    ws.Set(dps::kBlockAt, Mapped(s, static_cast<u64>(m_dev_blocks) - m_blk_bad_max - kWorkspaceBlocks));
    ws.Set(dps::kBadCountAt, BadBlockNum[s]);
    for (u32 j = 0; j < dps::kEntries; ++j) {
        if (m_entry_kind[j] != dps::kEmptyKind) ws.Set(dps::EntryBlockAt(j), Mapped(s, m_entry_block[j]));
    }
    PatchCopy(s, ws);
}

// --- page data ----------------------------------------------------------------------------

void WorkspaceSkip::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    if (IsWorkspacePage(blk, page)) {
        // Without a workspace nothing is written there rather than an unpatched one.
        mode = DATA_MODE_SET;
        for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
            u8* copy = Copy(static_cast<int>(s));
            data[s] = copy != nullptr ? copy + static_cast<std::size_t>(page) * m_page_bytes : nullptr;
        }
        return;
    }
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
}
