// "Skip with Atmel BBM Largepage": the operator's name for plain skip placement
// on Atmel large-page targets; it builds BBMgr_Skip.
#include "BBMgr_Skip.h"

BBMGR_REGISTER_SCHEME(SkipAtmelLargepage, 181, "Skip with Atmel BBM Largepage", "..\\BBMgr_Skip_Atmel_Largepage",
                      &BBMgr_Skip::Construct)
