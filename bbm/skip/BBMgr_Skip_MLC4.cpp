#include "BBMgr_Skip_MLC4.h"

BBMGR_REGISTER_SCHEME(SkipMLC4, 176, "Skip bad blocks MLC4", kBBMgr_Skip_MLC4Class.file, &BBMgr_Skip_MLC4::Construct)
