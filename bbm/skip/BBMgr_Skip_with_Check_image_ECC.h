// "Skip with Check image ECC": for targets that boot from the first block and
// cope with a bad block 0. Logical block 0 is always programmed into physical
// block 0, even when it is bad; every other block is skipped from block 0, so a
// bad block 0 still counts as one skipped block. Erase goes through the
// scheme's logical blocks.
#pragma once

#include "BBMgr_Skip.h"

class BBMgr_Skip_with_Check_image_ECC : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    using BBMgr_Skip::BlockNumTranslate;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    /// The framework's checks, except that a bad block 0 is accepted.
    int BadBlocksReadNotify() override;
    bool NeedBBMStyleErase() override { return true; }
    ~BBMgr_Skip_with_Check_image_ECC() override;
    /// Block 0 fixed, the rest skipped from `start`; errors name this scheme's file.
    void BlockNumTranslate(u32 log, u32* phys, u32 start) override;
};
