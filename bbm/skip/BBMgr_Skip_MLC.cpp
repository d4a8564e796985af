#include "BBMgr_Skip_MLC.h"

BBMGR_REGISTER_SCHEME(SkipMLC, 98, "Skip Bad Blocks for MLC", kBBMgr_Skip_MLCClass.file, &BBMgr_Skip_MLC::Construct)
