#include "BBMgr_1000_Logical_Block_Skip_2.h"

BBMGR_REGISTER_SCHEME(LogicalBlockSkip1000v2, 54, "1000 Logical Block Skip 2.0",
                      kBBMgr_2_1000_LogBlock_SkipClass.file, &BBMgr_2_1000_LogBlock_Skip::Construct)
