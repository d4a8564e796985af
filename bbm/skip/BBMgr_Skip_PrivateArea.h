// "Skip Bad Blocks within PrivateArea": the image placed with the plain skip
// from block 0, but the logical block space is the target's private area
// ("Blocks of Private Area", 33 by default) instead of the device less the bad
// block reserve. The area never exceeds that reserve's bound, so a socket that
// passes the bad block count check finds a good block for every logical block.
// Large pages only.
#pragma once

#include "BadBlockMgr.h"

class BBMgr_Skip_PRA : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    /// The base initialisation, the large-page check, then the area setting.
    void Initialize() override;
    void BlockNumTranslate(u32 log, u32* phys) override;
    /// min(m_img_blocks, m_private_area_blocks).
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    ~BBMgr_Skip_PRA() override;

    /// Skip translation from `start`, errors naming this scheme's file.
    virtual void BlockNumTranslate(u32 log, u32* phys, u32 start);

    /// Default of the private area, in blocks.
    static constexpr u32 kDefaultPrivateAreaBlocks = 33;
    u32 m_private_area_blocks = kDefaultPrivateAreaBlocks;
};
