// "Skip Bad Blocks within PrivateArea": the image placed with the plain skip
// from block 0, but the logical block space is the target's private area
// ("Blocks of Private Area", 33 by default) instead of the device less the bad
// block reserve. The area never exceeds that reserve's bound, so a socket that
// passes the bad block count check finds a good block for every logical block.
// Large pages only.
#pragma once

#include "PlainSkip.h"

inline constexpr bbm_skip::SkipClass kBBMgr_Skip_PRAClass{"..\\BBMgr_Skip_PrivateArea", "BBMgr_Skip_PRA: dtor\n"};

class BBMgr_Skip_PRA : public bbm_skip::PlainSkip<BBMgr_Skip_PRA, kBBMgr_Skip_PRAClass> {
public:
    using PlainSkip::PlainSkip;

    /// The base initialisation, the large-page check, then the area setting.
    void Initialize() override;
    /// min(m_img_blocks, m_private_area_blocks).
    u32 NumBlocksProgGet() override;

    /// Default of the private area, in blocks.
    static constexpr u32 kDefaultPrivateAreaBlocks = 33;
    u32 m_private_area_blocks = kDefaultPrivateAreaBlocks;
};
