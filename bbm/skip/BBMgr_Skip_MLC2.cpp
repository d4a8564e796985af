#include "BBMgr_Skip_MLC2.h"

BBMGR_REGISTER_SCHEME(SkipMLC2, 138, "Skip bad blocks MLC2", kBBMgr_Skip_MLC2Class.file, &BBMgr_Skip_MLC2::Construct)
