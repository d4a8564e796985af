// "Thales Navigation Skip": navigation-system images placed with the plain skip
// from block 0 (the top m_blk_bad_max blocks left free); nothing of the
// scheme's own is written.
#pragma once

#include "BadBlockMgr.h"

class BBMgr_Thales_Nav_Skip : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    /// Skip translation from block 0, errors naming this scheme's file.
    void BlockNumTranslate(u32 log, u32* phys) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    ~BBMgr_Thales_Nav_Skip() override;
};
