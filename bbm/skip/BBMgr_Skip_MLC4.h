// "Skip bad blocks MLC4": the placement and erased pages of "Skip bad blocks
// MLC2", under the name its targets' operators know.
#pragma once

#include "MlcSkip.h"

inline constexpr bbm_skip::SkipClass kBBMgr_Skip_MLC4Class{"..\\BBMgr_Skip_MLC4", "BBMgr_Skip_MLC4: dtor\n"};

class BBMgr_Skip_MLC4
    : public bbm_skip::MlcSkip<BBMgr_Skip_MLC4, kBBMgr_Skip_MLC4Class, &bbm_skip::LeaveOutMlc2Pages> {
public:
    using MlcSkip::MlcSkip;
};
