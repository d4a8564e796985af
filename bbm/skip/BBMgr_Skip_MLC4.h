// "Skip bad blocks MLC4": the same placement and erased pages as "Skip bad
// blocks MLC2", under the name its targets' operators know.
#pragma once

#include "BadBlockMgr.h"

class BBMgr_Skip_MLC4 : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void BlockNumTranslate(u32 log, u32* phys) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    /// The image page (DATA_MODE_GANG), or none for a page the target keeps
    /// erased. A read still reads every page (the base PageDataGetRead).
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    ~BBMgr_Skip_MLC4() override;

    /// Skip translation from `start`, errors naming this scheme's file.
    virtual void BlockNumTranslate(u32 log, u32* phys, u32 start);
};
