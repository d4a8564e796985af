// "Samsung GBBM2 XSR" (262): the three-block scheme of "Samsung GBBM2" for a
// target that also reads a "PARTI" partition page (partitions read until the
// first missing setting, counted as one plus those with a start and a length,
// given in bytes when "Partition Table Format start size" is non-zero), and
// whose locked-area map starts 0xFE 0xFC 0x00 0x00. 512-byte 8-bit pages carry
// the partition page in LPCB pages 2-3; 512-word 16-bit pages carry every
// control page's 512 bytes twice with the 16-bit spare pattern; 1024-word
// 16-bit pages are composed of four sectors (a marker sector beside the UPCB
// header, the partition page beside the LPCB header), each with the XSR sector
// code (ECC_GenM over the sector with its 4-byte groups' halves exchanged) in
// bytes 8-11 of its spare field, blank pages included. 2048-word pages are
// refused with 552 "Under development." at Initialize.
#pragma once

#include "rba/XsrScheme.h"

class BBMgr_Samsung_GBBM2_XSR : public xsr::XsrScheme {
public:
    static const xsr::XsrRecord kRecord;
    template <class... A>
    explicit BBMgr_Samsung_GBBM2_XSR(A... a) : XsrScheme(kRecord, a...) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

protected:
    bool FinishesPages() const override;
    void FinishPage(u8* page) override;
};
