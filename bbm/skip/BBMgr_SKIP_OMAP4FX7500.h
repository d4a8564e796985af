// "SKIP OMAP4FX7500": for targets that boot from the first block. Logical block
// 0 is always physical block 0; every other block is skipped from block 0. A
// socket whose block 0 is bad is refused (the framework's checks).
#pragma once

#include "BBMgr_Skip.h"

class BBMgr_SKIP_OMAP4FX7500 : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    using BBMgr_Skip::BlockNumTranslate;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    ~BBMgr_SKIP_OMAP4FX7500() override;
    /// Block 0 fixed, the rest skipped from `start`; errors name this scheme's file.
    void BlockNumTranslate(u32 log, u32* phys, u32 start) override;
};
