// "AMAX GBBM v2.2" (112): the six-block scheme of "GBBM v2.2 for SMD Image
// Format" whose control pages are built again whenever a pass over the device
// starts (the request for page 0 of logical block 0). The bad block lists
// change only at a scan, so each rebuild gives the pages of the last build;
// the rebuild repeats the build's own reports for a socket over its limits.
#pragma once

#include "rba/BBMgr_GBBM22_SMDImageFormat.h"

class BBMgr_GBBM22_AMAX : public BBMgr_GBBM22_SMDImageFormat {
public:
    static const xsr::XsrRecord kRecord;
    template <class... A>
    explicit BBMgr_GBBM22_AMAX(A... a) : BBMgr_GBBM22_SMDImageFormat(kRecord, a...) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
};
