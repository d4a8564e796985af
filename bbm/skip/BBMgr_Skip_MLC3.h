// "Skip bad blocks MLC3": the plain skip from block 0; while the host programs,
// every image page that is all 0xFF (main and spare area) is left out, so that
// the device page stays truly erased (the all-0xFF page skip).
#pragma once

#include "MlcSkip.h"

inline constexpr bbm_skip::SkipClass kBBMgr_Skip_MLC3Class{"..\\BBMgr_Skip_MLC3", "BBMgr_Skip_MLC3: dtor\n"};

class BBMgr_Skip_MLC3
    : public bbm_skip::MlcSkip<BBMgr_Skip_MLC3, kBBMgr_Skip_MLC3Class, &bbm_skip::LeaveOutAllFFPages> {
public:
    using MlcSkip::MlcSkip;
};
