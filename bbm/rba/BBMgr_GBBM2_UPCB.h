// "Samsung GBBM2_UPCB" (28): the three-block scheme of "Samsung GBBM2" for
// targets that also expect UPCB 2 to carry a PCB header on large pages, and
// whose image may hold the LPCB's first page in the block after the two UPCBs
// or in the last block of the device image ("LPCB location in image file": 0
// and 2 the block after UPCB 2, 1 the image's last block).
//
// Large pages (1024 words on a 16-bit bus, 2048 on an 8-bit bus) are composed
// of four 512-byte sectors: page 0 of each control block is the image's page
// with its first two sectors replaced by the header (UPCB 1's naming UPCB 2,
// UPCB 2's naming UPCB 1, the LPCB's naming itself), page 1 the block map
// twice beside its header sector, the rest blank. 512-word pages carry the XSR
// small-page spare layout on both bus widths. The engine reads the control
// blocks back too.
#pragma once

#include <vector>

#include "rba/XsrScheme.h"

class BBMgr_GBBM2_UPCB : public xsr::XsrScheme {
public:
    static const xsr::XsrRecord kRecord;
    template <class... A>
    explicit BBMgr_GBBM2_UPCB(A... a) : XsrScheme(kRecord, a...) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    /// A page of the whole device image, also outside the scheme's blocks and
    /// the window: its address in the window when it lies whole there, else a
    /// copy from the host (ImageBufGet) in a page buffer of the scheme; the same
    /// pointer for every socket (DATA_MODE_GANG). Error 40 (no text) for a page
    /// beyond the device image or one the host cannot deliver whole.
    virtual void PageDataGetExtra(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info);
    void PageDataGetRead(u32 blk, u32 page, u8*& dst, ImagePageInfo& info) override;

    u32 m_LPCB_Location = 0;  ///< 0: the block after UPCB 2; 1: the device image's last block

protected:
    bool ReadSchemeSettings() override;
    const u8* BasePage(u32 k, u32 blk, u32 page, ImagePageInfo& info) override;

private:
    std::vector<u8> m_ExtraPage;
};
