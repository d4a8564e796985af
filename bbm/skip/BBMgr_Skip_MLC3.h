// "Skip bad blocks MLC3": the image placed with the plain skip from block 0;
// while programming, every image page that is all 0xFF is left out, so that the
// device page stays truly erased (the all-0xFF page skip).
#pragma once

#include "BadBlockMgr.h"

class BBMgr_Skip_MLC3 : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void BlockNumTranslate(u32 log, u32* phys) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    /// The image page (DATA_MODE_GANG); none for an all-0xFF page while the host
    /// programs. A read still reads every page (the base PageDataGetRead).
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    ~BBMgr_Skip_MLC3() override;

    /// Skip translation from `start`, errors naming this scheme's file.
    virtual void BlockNumTranslate(u32 log, u32* phys, u32 start);
};
