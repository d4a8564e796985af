// "Skip Bad Blocks for MLC": the plain skip from block 0, with pages 2 to 5 (and
// 126, 127 on parts with such pages) of logical block 0 left erased for the
// target's boot code.
#pragma once

#include "MlcSkip.h"

inline constexpr bbm_skip::SkipClass kBBMgr_Skip_MLCClass{"..\\BBMgr_Skip_MLC", "BBMgr_Skip_MLC: dtor\n"};

class BBMgr_Skip_MLC
    : public bbm_skip::MlcSkip<BBMgr_Skip_MLC, kBBMgr_Skip_MLCClass, &bbm_skip::LeaveOutMlcPages> {
public:
    using MlcSkip::MlcSkip;
};
