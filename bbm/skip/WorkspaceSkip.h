// The skip of the i.MX targets whose boot workspace (DpsWorkspace.h) lies at
// the start of the device's fourth-last logical block and is patched per
// socket. The image is placed bottom-up with the skip translation over
// m_dev_blocks - m_blk_bad_max logical blocks; the last four logical blocks go
// top-down onto each socket's four highest good blocks (in the same order);
// the logical blocks between the two have no physical block and are out of
// the program selection, so no two logical blocks ever share a physical one.
//
// The workspace, the first `pages` full pages of logical block m_dev_blocks -
// 4, is read once from the image into the host's work space, its signature
// compared. After every power-up scan each socket gets its own copy: the block
// field and the entries' block numbers name that socket's physical blocks, the
// bad block count is the socket's; what else a target needs in its copy (more
// fields, the unit codes its controller checks) the scheme adds in PatchCopy.
// Every one of the last four blocks receives the same patched pages of its
// socket; their further pages are the image's.
//
// Work space layout: the image's workspace at offset 0, socket index s's copy
// at (s + 1) x the workspace size. A work space smaller than five workspaces
// (545) or a short image read (552) leaves the scheme without a workspace: the
// workspace pages are then left out rather than written unpatched.
//
// What differs between the targets is a record of values (WorkspaceForm) and
// the small overrides below.
#pragma once

#include "BBMgr_Skip.h"
#include "DpsWorkspace.h"
#include "SocketBuffers.h"

namespace dps {

/// How a target lays its workspace out on the device.
struct WorkspaceForm {
    u32 pages;      ///< full pages of the workspace at the start of its block
    u32 unitBytes;  ///< one unit: 512 data bytes and the unit's own spare bytes
};

}  // namespace dps

class WorkspaceSkip : public BBMgr_Skip {
public:
    WorkspaceSkip(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
                  FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start, u32 die_area_end,
                  u32 die_image_end, u32 dev_area_size, u32 bbmark_offset, const dps::WorkspaceForm& form,
                  const char* file);

    /// The base initialisation, then InitializeWorkspace.
    void Initialize() override;
    /// phys[s] = socket s's map entry; 0xFFFFFFFF for an unmapped block.
    void BlockNumTranslate(u32 log, u32* phys) override;
    using BBMgr_Skip::BlockNumTranslate;
    /// m_dev_blocks.
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    /// The workspace pages of the last four logical blocks: each socket's
    /// patched copy (DATA_MODE_SET); everything else the image.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    /// The base clearing, the maps emptied, the socket copies restored from the image's workspace.
    void NewDevicesNotify() override;
    /// The base checks; then the maps and the patched socket copies.
    int BadBlocksReadNotify() override;

    /// The workspace blocks: the device's last four logical blocks.
    static constexpr u32 kWorkspaceBlocks = 4;

protected:
    /// The per-socket maps, the program selection, and the workspace from the
    /// image with its entries kept.
    void InitializeWorkspace();
    /// What the target adds to socket s's copy after the shared fields.
    virtual void PatchCopy(u32 s, dps::DpsWorkspace& ws) = 0;
    /// One signature byte of the image's workspace differs: error 40 (no text).
    virtual void WrongSignature();

    /// True for a page that the workspace copies fill.
    bool IsWorkspacePage(u32 blk, u32 page) const {
        return blk < m_dev_blocks && blk + kWorkspaceBlocks >= m_dev_blocks && page < m_form.pages;
    }
    /// Socket index s's copy (s = -1: the image's workspace); null without a workspace.
    u8* Copy(int s) const;
    /// Socket s's physical block of logical block `log`; 0xFFFFFFFF when unmapped.
    u32 Mapped(u32 s, u64 log) const;
    /// Entry j's block number as the image's workspace holds it, and its kind word.
    u32 EntryBlock(u32 j) const { return m_entry_block[j]; }
    u32 EntryKind(u32 j) const { return m_entry_kind[j]; }

    const char* m_file;
    u32 m_main_bytes;
    u32 m_spare_bytes;
    u32 m_page_bytes;
    u32 m_block_bytes;

private:
    u32* Map(u32 s) const { return reinterpret_cast<u32*>(m_maps[s]); }
    void ClearMaps();
    void PatchShared(u32 s);

    dps::WorkspaceForm m_form;
    bbm_pages::SocketBuffers m_maps{bbm_pages::SocketBuffers::From::Host};  ///< logical -> physical, u32 each
    u32 m_trans[MAX_SOCKET_NUM] = {0, 0, 0, 0};
    u32 m_entry_kind[dps::kEntries] = {};
    u32 m_entry_block[dps::kEntries] = {};
    u8* m_work_space = nullptr;  ///< the host's work space; null without a valid workspace
    u32 m_ws_bytes = 0;          ///< bytes of one workspace
};
