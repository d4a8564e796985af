// "Skip_MX31": for i.MX31 targets that boot from a NAND device whose last four
// logical blocks carry the boot workspace (DpsWorkspace.h) in their first
// eight pages, placed and patched as WorkspaceSkip.h describes. Each socket's
// copy also gets the i.MX31 NAND flash controller's codes of its first three
// pages' 528-byte units again (main code at unit bytes 518-520, spare code over
// unit bytes 512-514 at 521-522).
#pragma once

#include "WorkspaceSkip.h"

class BBMgr_Skip_MX31 : public WorkspaceSkip {
public:
    BBMgr_Skip_MX31(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
                    FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start,
                    u32 die_area_end, u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_Skip_MX31() override;

    /// Pages of the workspace, and the bytes of one of its units.
    static constexpr u32 kWorkspacePages = 8;
    static constexpr u32 kUnitBytes = 528;
    /// Pages whose units get their codes again.
    static constexpr u32 kCodedPages = 3;

private:
    void PatchCopy(u32 s, dps::DpsWorkspace& ws) override;
};
