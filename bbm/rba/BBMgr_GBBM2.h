// "Samsung GBBM2" (33): the XSR replacement scheme with three control blocks.
// UPCB 1 and UPCB 2 are the first two good blocks from the RBA start, the LPCB
// the highest good block of the device. UPCB 1 carries the unlocked PCB header
// page (naming UPCB 2) and the unlocked-area block map, the LPCB the locked
// header page (naming itself), the image's own pages 2 and 3 on small pages,
// and the locked-area map; UPCB 2 stays blank. Served on 512-word pages (both
// widths) and 1024-word 16-bit pages; 2048-word pages are refused with 552
// "Under development." at Initialize.
#pragma once

#include "rba/XsrScheme.h"

class BBMgr_GBBM2 : public xsr::XsrScheme {
public:
    static const xsr::XsrRecord kRecord;
    template <class... A>
    explicit BBMgr_GBBM2(A... a) : XsrScheme(kRecord, a...) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
};
