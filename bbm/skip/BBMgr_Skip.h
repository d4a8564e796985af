// "Skip Bad Blocks": the image is laid down block after block on each socket's
// device, stepping over that socket's own bad blocks, with the worst allowed
// number of bad blocks kept free at the top so that every socket holds the same
// number of logical blocks. Base of the skip family.
#pragma once

#include "BadBlockMgr.h"

class BBMgr_Skip : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    /// The engine's translation: the three-argument form from block 0, called
    /// through the table of virtual operations so that a derived scheme's own
    /// translation serves the engine too.
    void BlockNumTranslate(u32 log, u32* phys) override;
    /// min(m_img_blocks, m_dev_blocks - m_blk_bad_max).
    u32 NumBlocksProgGet() override;
    /// The object's own program bound.
    u32 NumBlocksReadGet() override;
    ~BBMgr_Skip() override;

    /// Skip translation from `start`: logical blocks below `start` keep their
    /// number, skipping begins at `start`.
    virtual void BlockNumTranslate(u32 log, u32* phys, u32 start);
};
