// "XSR with ADI solution" (172): a boot area in blocks 0-7 and the six-block
// XSR layout above it. The first "BootCode SizeBlock" logical blocks are the
// boot code, placed by skipping bad blocks (the rest of the eight blocks is
// padding and is not programmed); logical block n of the XSR area (8 up to
// the RBA) is physical block n, its bad blocks replaced from the RBA as in the
// six-block rules (none for a bad block of the boot area). The image ends with
// the RBA, so the six control blocks are the logical blocks of the RBA's first
// six. UPCB 1 carries the unlocked header (naming UPCB 2) and map, LPCB 1 the
// locked header (naming LPCB 2), the "XSRPARTI" partition page (partitions
// until the first missing setting) and map; map pages take one part (127
// entries); on large pages the maps stand beside a shared map page that holds
// only its header, and every page carries the ADI code of its first 512 bytes
// in spare bytes 8-10. The engine reads the control blocks back too.
#pragma once

#include "rba/XsrScheme.h"

class BBMgr_ADI_XSR : public xsr::XsrScheme {
public:
    static const xsr::XsrRecord kRecord;
    template <class... A>
    explicit BBMgr_ADI_XSR(A... a) : XsrScheme(kRecord, a...) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    int BadBlocksReadNotify() override;

protected:
    int ScreenSockets() override;
    void TranslateImageBlock(u32 log, u32* phys) override;
};
