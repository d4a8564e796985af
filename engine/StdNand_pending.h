// Temporary: a stand-in for the NAND bus driver until its header is in the
// tree. It switches itself off when the real header appears; delete this file
// then.
#pragma once

#if __has_include("NANDAPI.h")
#include "NANDAPI.h"
inline bool NandApiIsQLSupported(NANDHardwareAPI* p) { return p->IsQLSupported(); }
#else
#define NAND_PENDING_NANDAPI 1
class NANDHardwareAPI {
public:
    static void DeleteObj(NANDHardwareAPI* p);
};
inline bool NandApiIsQLSupported(NANDHardwareAPI*) { return false; }
#endif
