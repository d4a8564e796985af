// "QMP v2.1 Enhance": a registration of "Qualcomm Multiple Partition v2.1" under
// its own name; it behaves as that scheme in every operation, setting and message.
#include "BBMgr_QualcommMPF_21.h"

BBMGR_REGISTER_SCHEME(QualcommMPF_21_Enhance, 266, "QMP v2.1 Enhance", "..\\BBMgr_QualcommMPF_21_Enhance",
                      &BBMgr_QualcommMPF_21::Construct)
