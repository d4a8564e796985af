// "Skip bad blocks MLC5": the placement and erased pages of "Skip bad blocks
// MLC2", under the name its targets' operators know.
#pragma once

#include "MlcSkip.h"

inline constexpr bbm_skip::SkipClass kBBMgr_Skip_MLC5Class{"..\\BBMgr_Skip_MLC5", "BBMgr_Skip_MLC5: dtor\n"};

class BBMgr_Skip_MLC5
    : public bbm_skip::MlcSkip<BBMgr_Skip_MLC5, kBBMgr_Skip_MLC5Class, &bbm_skip::LeaveOutMlc2Pages> {
public:
    using MlcSkip::MlcSkip;
};
