// "Harman Multiple Partition V3 Qoros": a registration of "Qualcomm Multiple
// Partition style" under its own name; it behaves as that scheme in every
// operation, setting and message.
#include "BBMgr_QualcommMPF.h"

BBMGR_REGISTER_SCHEME(HarmanMPF_V3, 256, "Harman Multiple Partition V3 Qoros", "..\\BBMgr_HarmanMPF_V3",
                      &BBMgr_QualcommMPF::Construct)
