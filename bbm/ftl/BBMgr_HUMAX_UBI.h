// "HUMAX UBI Style": the set-top-box image whose first block holds the UBI
// partition table of mpf/UbiHeader.h, placed as the UBI partition engine
// places it (each record's data on the good blocks of its physical range, never
// past it; a UBI record's blank blocks on the good blocks after its data). In a
// UBI partition every empty block gets the erase-counter header as page 0 and
// nothing else, so that the target's UBI layer finds each good block of the
// partition formatted:
//  - an image block of the partition whose page 0 (main and spare) is erased;
//  - each blank block whose image page 0 is erased (a socket whose blank block
//    found no room in the range leaves it out).
// The header page is built, not taken from the image: "UBI#", version 1,
// erase counter 0, VID header at 2048, data at 4096, the image sequence number
// that page 0 of the partition's first image block carries, its CRC; the
// target reads every 32-bit word reversed. The spare area carries the HUMAX
// BCH sector codes; on 16-bit devices the page's byte pairs are exchanged.
//
// Whether an image block is empty is decided from its page 0 for each page asked
// for, whatever the order in which the engine asks for the pages.
#pragma once

#include "mpf/BBMgr_UBIFS.h"

class BBMgr_HUMAXUBI : public BBMgr_UBIFSMPF {
public:
    using BBMgr_UBIFSMPF::BBMgr_UBIFSMPF;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    ~BBMgr_HUMAXUBI() override;

    /// The spare codes of a page: 7 BCH bytes per 512-byte sector at spare offset 16 i + 9.
    void CalculateSpareData(const u8* main, u8* spare) const;
    /// The erase-counter header page of UBI record k (null when it has none).
    const u8* EcPage(u32 k) const { return Template(k); }

protected:
    const char* File() const override;
    const char* ClassName() const override { return "BBMgr_HUMAXUBI"; }
    bool FillTemplate(const mpf::UbiLayout& layout, u32 k, u8* page) override;

private:
    bool AllErased(const u8* page) const;
    /// Whether image block blk's page 0 is erased (cached for the last block asked).
    bool BlockEmpty(u32 blk, u32 page, const u8* imagePage);

    mpf::HostArray<u8> m_probe;  ///< one full page: page 0 of a block asked for out of order
    u32 m_blank_block = 0xFFFFFFFFu;
    bool m_blank = false;
};
