// "Skip With 3 ByteECC": plain skip placement under the name its targets'
// operators know; it builds BBMgr_Skip and computes no code (the spare area is
// programmed as the image has it).
#include "BBMgr_Skip.h"

BBMGR_REGISTER_SCHEME(SkipWith3ByteECC, 278, "Skip With 3 ByteECC", "..\\BBMgr_Skip_With_3ByteECC",
                      &BBMgr_Skip::Construct)
