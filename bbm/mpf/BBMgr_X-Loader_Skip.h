// "X-Loader Skip": "Generic Multiple Partition" under its own registration; it
// behaves as that scheme in every operation, setting and message.
#pragma once

#include "BBMgr_GenericMPF.h"

class BBMgr_XLoader_Skip : public BBMgr_GenericMPF {
public:
    using BBMgr_GenericMPF::BBMgr_GenericMPF;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
};
