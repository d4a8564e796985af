// "GBBM v2.2 for SMD Image Format" (95): the XSR replacement scheme with six
// control blocks. Two blank control blocks, UPCB 1 and UPCB 2 are the first
// four good blocks from the RBA start, LPCB 1 and LPCB 2 the two highest good
// blocks of the device. UPCB 1 carries the unlocked PCB header (naming UPCB 2)
// and the unlocked-area map, LPCB 1 the locked header (naming LPCB 2), the
// "XSRPARTI" partition page ("NumOfPartEntry" entries from the settings) and
// the locked-area map; on 2048-byte 8-bit pages UPCB 1 and UPCB 2 also carry
// the EPIA page ("EPIAID", "EPIASize", the texts "EPIAInf1" and "EPIAInf2")
// and UPCB 2 a header naming UPCB 1. Map pages continue over up to four
// 512-byte parts (254 entries programmed on large pages); the sectors of large
// control pages carry the complemented P1 code in bytes 8-10 of their spare
// fields. The page buffers are slices of the host work space (28 pages).
#pragma once

#include "rba/XsrScheme.h"

class BBMgr_GBBM22_SMDImageFormat : public xsr::XsrScheme {
public:
    static const xsr::XsrRecord kRecord;
    template <class... A>
    explicit BBMgr_GBBM22_SMDImageFormat(A... a) : XsrScheme(kRecord, a...) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

protected:
    template <class... A>
    explicit BBMgr_GBBM22_SMDImageFormat(const xsr::XsrRecord& rec, A... a) : XsrScheme(rec, a...) {}
};
