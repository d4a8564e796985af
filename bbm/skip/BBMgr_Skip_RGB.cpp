#include "BBMgr_Skip_RGB.h"

BBMGR_REGISTER_SCHEME(SkipRGB, 94, "Skip with Required Good Blocks", kBBMgr_Skip_RGBClass.file,
                      &BBMgr_Skip_RGB::Construct)
