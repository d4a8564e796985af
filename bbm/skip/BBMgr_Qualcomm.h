// "Qualcomm MSM6100 style": skip placement exactly as "Skip Bad Blocks", and the
// base of the multi-partition family, whose schemes react to new image data in
// NewImageDataNotify.
#pragma once

#include "BBMgr_Skip.h"

class BBMgr_Qualcomm : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    /// Nothing to do here; derived schemes override it.
    void NewImageDataNotify() override;
    ~BBMgr_Qualcomm() override;
};
