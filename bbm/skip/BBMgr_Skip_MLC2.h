// "Skip bad blocks MLC2": the plain skip from block 0, with pages 4 to 9 (and
// 126, 127 on parts with such pages) of logical block 0 left erased for the
// target's boot code.
#pragma once

#include "MlcSkip.h"

inline constexpr bbm_skip::SkipClass kBBMgr_Skip_MLC2Class{"..\\BBMgr_Skip_MLC2", "BBMgr_Skip_MLC2: dtor\n"};

class BBMgr_Skip_MLC2
    : public bbm_skip::MlcSkip<BBMgr_Skip_MLC2, kBBMgr_Skip_MLC2Class, &bbm_skip::LeaveOutMlc2Pages> {
public:
    using MlcSkip::MlcSkip;
};
