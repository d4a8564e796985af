#include "BBMgr_Skip_Inventec.h"

BBMGR_REGISTER_SCHEME(SkipInventec, 88, "Skip_Inventec", kBBMgr_Skip_InventecClass.file,
                      &BBMgr_Skip_Inventec::Construct)
