// "1000 Logical Block Skip 2.0": zones of 1024 physical blocks holding exactly
// 1000 logical blocks each, bad blocks skipped inside a zone only. A zone with
// more bad blocks than its 24 spare blocks cannot hold its logical blocks (its
// last ones would land on the next zone's blocks, which that zone's own logical
// blocks use too), so such a socket is refused as "1000 Logical Block Skip"
// refuses one over its limit.
#pragma once

#include "ZoneSkip.h"

inline constexpr bbm_skip::SkipClass kBBMgr_2_1000_LogBlock_SkipClass{"..\\BBMgr_1000_Logical_Block_Skip_2",
                                                                      "BBMgr_2_1000_LogBlock_Skip: dtor\n"};
inline constexpr bbm_skip::ZoneForm kLogicalBlockSkip2Form{false, 24};

class BBMgr_2_1000_LogBlock_Skip
    : public bbm_skip::ZoneSkipScheme<BBMgr_2_1000_LogBlock_Skip, kBBMgr_2_1000_LogBlock_SkipClass,
                                      kLogicalBlockSkip2Form> {
public:
    using ZoneSkipScheme::ZoneSkipScheme;
};
