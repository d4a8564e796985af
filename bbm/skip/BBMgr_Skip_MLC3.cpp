#include "BBMgr_Skip_MLC3.h"

BBMGR_REGISTER_SCHEME(SkipMLC3, 139, "Skip bad blocks MLC3", kBBMgr_Skip_MLC3Class.file, &BBMgr_Skip_MLC3::Construct)
