#include "BBMgr_Skip_MLC5.h"

BBMGR_REGISTER_SCHEME(SkipMLC5, 186, "Skip bad blocks MLC5", kBBMgr_Skip_MLC5Class.file, &BBMgr_Skip_MLC5::Construct)
