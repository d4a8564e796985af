// "Harman Multiple Partition V2.1": a registration of "Qualcomm Multiple
// Partition style" under its own name; it behaves as that scheme in every
// operation, setting and message.
#include "BBMgr_QualcommMPF.h"

BBMGR_REGISTER_SCHEME(HarmanMPF_V21, 167, "Harman Multiple Partition V2.1", "..\\BBMgr_HarmanMPF_V21",
                      &BBMgr_QualcommMPF::Construct)
