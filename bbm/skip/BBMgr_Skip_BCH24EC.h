// "Skip BCH24-EC": skip placement as "Skip Bad Blocks". Despite its name it
// computes no code: the spare area is programmed as the image has it.
#pragma once

#include "BBMgr_Skip.h"

class BBMgr_Skip_BCH24EC : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    ~BBMgr_Skip_BCH24EC() override;
};
