// Temporary: stand-ins for the NAND bus driver and the bad block framework
// until their headers are in the tree. Each half switches itself off when the
// real header appears; delete this file once both have.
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

#if __has_include("BadBlockMgr.h")
#include "BadBlockMgr.h"
#else
#define NAND_PENDING_BADBLOCKMGR 1
class BadBlockMgr {
public:
    static void DeleteObj(BadBlockMgr* p);
};
#endif
