// "Skip_Inventec": the image placed with the plain skip from block 0 on devices
// whose blocks 0 to 9 are all good; a device with a bad block among them is
// refused. Large pages only. The engine also marks every page of each initial
// bad block at the first program for this scheme (the target reads spare byte
// 5 of every 16-byte quarter, as the pattern held here describes).
#pragma once

#include "RequiredGoodBlocks.h"

inline constexpr bbm_skip::SkipClass kBBMgr_Skip_InventecClass{"..\\BBMgr_Skip_Inventec",
                                                               "BBMgr_Skip_Inventec: dtor\n"};
inline constexpr std::uint32_t kInventecMarkBytes[] = {5, 21, 37, 53};
inline constexpr bbm_skip::RequiredGoodForm kInventecForm{
    "BBMgr_Skip_Inventec", false, 0, 10, SPBBMARK_LOW_OR, kInventecMarkBytes, 4};

class BBMgr_Skip_Inventec
    : public bbm_skip::RequiredGoodSkip<BBMgr_Skip_Inventec, kBBMgr_Skip_InventecClass, kInventecForm> {
public:
    using RequiredGoodSkip::RequiredGoodSkip;
};
