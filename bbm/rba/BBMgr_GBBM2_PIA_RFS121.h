// "Samsung GBBM2.2 For PIA File" (77): the six-block XSR scheme for a target
// that reads no EPIA page. UPCB 1 carries the unlocked PCB header (naming
// UPCB 2) and the unlocked-area map, LPCB 1 the locked header (naming LPCB 1
// itself), the "XSRPARTI" partition page and the locked-area map; UPCB 2,
// LPCB 2 and the blank control blocks stay blank. The partitions are read
// until the first missing setting, counted as one plus those with a start and
// a length, and given in bytes when "Partition Table Format start size" is
// non-zero. Map pages take one part (127 entries). On large pages the control
// sectors stand beside the map's header sector and every page carries the PIA
// code of its first 512 bytes in spare bytes 8-11. The engine reads the
// control blocks back too.
#pragma once

#include "rba/XsrScheme.h"

class BBMgr_GBBM2_PIA_RFS121 : public xsr::XsrScheme {
public:
    static const xsr::XsrRecord kRecord;
    template <class... A>
    explicit BBMgr_GBBM2_PIA_RFS121(A... a) : XsrScheme(kRecord, a...) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
};
