// "Skip_MX31": for i.MX31 targets that boot from a NAND device whose last four
// logical blocks carry the boot workspace (DpsWorkspace.h) in their first
// eight pages. The image is placed bottom-up with the skip translation over
// m_dev_blocks - m_blk_bad_max logical blocks; the last four logical blocks of
// the device go top-down onto each socket's four highest good blocks; the
// logical blocks between the two have no physical block and are out of the
// program selection.
//
// The workspace is read once from the image (the first eight pages of logical
// block m_dev_blocks - 4) into the host's work space, its signature compared.
// After every power-up scan each socket gets its own copy: the block field and
// the entries' block numbers name that socket's physical blocks, the bad block
// count is the socket's, and the first three pages' units carry the i.MX31 NAND
// flash controller's codes again (main code at unit bytes 518-520, spare code
// over unit bytes 512-514 at 521-522). Every one of the last four blocks
// receives the same eight patched pages of its socket; their further pages are
// the image's.
//
// Work space layout: the image's workspace at offset 0, socket index s's copy
// at (s + 1) x the workspace size.
#pragma once

#include "BBMgr_Skip.h"
#include "SocketBuffers.h"

class BBMgr_Skip_MX31 : public BBMgr_Skip {
public:
    BBMgr_Skip_MX31(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
                    FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start,
                    u32 die_area_end, u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    /// The base initialisation, the per-socket maps, the program selection, and
    /// the workspace from the image. A work space smaller than five workspaces
    /// (545) or a short image read (552) leaves the scheme without a workspace:
    /// it then writes none (the workspace pages are left out).
    void Initialize() override;
    /// phys[s] = socket s's map entry; 0xFFFFFFFF for an unmapped block.
    void BlockNumTranslate(u32 log, u32* phys) override;
    using BBMgr_Skip::BlockNumTranslate;
    /// m_dev_blocks.
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    /// Pages 0 to 7 of the last four logical blocks: each socket's patched copy
    /// (DATA_MODE_SET); everything else the image.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    /// The base clearing, the maps emptied, the socket copies restored from the image's workspace.
    void NewDevicesNotify() override;
    /// The base checks; then the maps and the patched socket copies.
    int BadBlocksReadNotify() override;
    ~BBMgr_Skip_MX31() override;

    /// Pages of the workspace, and the bytes of one of its units.
    static constexpr u32 kWorkspacePages = 8;
    static constexpr u32 kUnitBytes = 528;
    /// Pages whose units get their codes again.
    static constexpr u32 kCodedPages = 3;

private:
    /// Socket index s's copy (s = -1: the image's workspace); null without a workspace.
    u8* Copy(int s) const;
    void PatchCopy(u32 s);
    /// Socket s's map; null when the host had no memory for the maps.
    u32* Map(u32 s) const { return reinterpret_cast<u32*>(m_maps[s]); }
    void ClearMaps();

    u32 m_main_bytes;
    u32 m_spare_bytes;
    u32 m_page_bytes;
    u32 m_block_bytes;
    bbm_pages::SocketBuffers m_maps{bbm_pages::SocketBuffers::From::Host};  ///< logical -> physical, u32 each
    u32 m_trans[MAX_SOCKET_NUM] = {0, 0, 0, 0};
    u32 m_entry_kind[16] = {};
    u32 m_entry_block[16] = {};
    u8* m_work_space = nullptr;  ///< the host's work space; null without a valid workspace
    u32 m_ws_bytes = 0;          ///< bytes of one workspace (eight pages)
};
