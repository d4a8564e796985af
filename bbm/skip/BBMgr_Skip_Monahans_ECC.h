// "Skip With Monahans ECC": skip placement as "Skip Bad Blocks" in a class of
// its own straight over BadBlockMgr. Despite its name it computes no code: the
// spare area is programmed as the image has it.
#pragma once

#include "BadBlockMgr.h"

class BBMgr_Skip_Monahans_ECC : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void BlockNumTranslate(u32 log, u32* phys) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    ~BBMgr_Skip_Monahans_ECC() override;

    /// Skip translation from `start`, errors naming this scheme's file.
    virtual void BlockNumTranslate(u32 log, u32* phys, u32 start);
};
