// "Skip with DPS": for i.MX boot targets that keep their boot workspace
// (DpsWorkspace.h) in page 0 of each of the image's last four logical blocks.
// The image is placed bottom-up with the skip translation; the last four
// logical blocks go top-down onto the socket's four highest good blocks (the
// last logical block on the highest). In page 0 of those four blocks each
// socket gets its own copy of the image's page, with the workspace's block
// numbers translated to that socket's blocks, the socket's bad block count
// entered, and the Hamming code of each 528-byte unit recomputed (spare bytes
// 6 to 8 of the unit). A read covers the image without the four workspace
// blocks.
//
// Bad blocks are found with a mark table of the scheme's own: on an 8-bit
// device a block is bad only when spare bytes 0 and 53 both carry a mark.
#pragma once

#include "PlainSkip.h"
#include "SocketBuffers.h"

inline constexpr bbm_skip::SkipClass kBBMgr_Skip_DPSClass{"..\\BBMgr_Skip_DPS", "BBMgr_Skip_DPS: dtor\n"};

/// N = min(m_img_blocks, m_dev_blocks - m_blk_bad_max) logical blocks, as the plain skip.
class BBMgr_Skip_DPS : public bbm_skip::PlainSkip<BBMgr_Skip_DPS, kBBMgr_Skip_DPSClass> {
public:
    using PlainSkip::PlainSkip;
    using PlainSkip::BlockNumTranslate;

    /// The base initialisation, the mark table (once) and one workspace page
    /// buffer per socket (once).
    void Initialize() override;
    /// N - 4: the workspace blocks are never read back.
    u32 NumBlocksReadGet() override;
    /// The image, except page 0 of the last four logical blocks: one patched
    /// copy per socket (DATA_MODE_SET).
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    /// Reads land in the image window unpatched.
    void PageDataGetRead(u32 blk, u32 page, u8*& dst, ImagePageInfo& info) override;
    /// True once the mark table is built.
    bool HasSpecialBBmark() override { return m_special_bbmark != nullptr; }
    u16* GetSpecialBBmark() override { return m_special_bbmark; }
    ~BBMgr_Skip_DPS() override;

    /// Logical blocks below N - 4: the skip translation from `start` (error 40
    /// past the device). The last four: top-down, each socket's highest good
    /// blocks; `start` plays no part. Beyond N: unmapped (0xFFFFFFFF).
    void BlockNumTranslate(u32 log, u32* phys, u32 start) override;

    /// Codes in the mark table (spare bytes 0 to 55), the last used one the end code.
    static constexpr u32 kMarkCodes = 56;
    /// Bytes of one workspace unit: 512 data bytes and 16 spare bytes.
    static constexpr u32 kUnitBytes = 528;

private:
    /// Patches socket s's copy of a workspace page (a full page of page data):
    /// block numbers, bad block count, unit codes.
    void PatchWorkspacePage(u32 s, u8* page) const;

    bbm_pages::SocketBuffers m_dps_page{bbm_pages::SocketBuffers::From::Host};  ///< one page each
    u16* m_special_bbmark = nullptr;                                         ///< host memory
};
