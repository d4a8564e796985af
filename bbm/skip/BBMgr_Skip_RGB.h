// "Skip with Required Good Blocks": the image placed with the plain skip from
// block 0 on devices whose blocks in the range the operator names ("Required
// good block area: Start block" and "...: Number of blocks") are all good; a
// device with a bad block in the range is refused. Large pages only.
#pragma once

#include "RequiredGoodBlocks.h"

inline constexpr bbm_skip::SkipClass kBBMgr_Skip_RGBClass{"..\\BBMgr_Skip_RGB", "BBMgr_Skip_RGB: dtor\n"};
inline constexpr std::uint32_t kRgbMarkBytes[] = {5};
inline constexpr bbm_skip::RequiredGoodForm kRgbForm{"BBMgr_Skip_RGB", true, 0, 0, SPBBMARK_LOW_AND, kRgbMarkBytes, 1};

class BBMgr_Skip_RGB : public bbm_skip::RequiredGoodSkip<BBMgr_Skip_RGB, kBBMgr_Skip_RGBClass, kRgbForm> {
public:
    using RequiredGoodSkip::RequiredGoodSkip;
};
