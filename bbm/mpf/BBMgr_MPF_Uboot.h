// "Multiple Partition Uboot": the partitions of "Generic Multiple Partition",
// and the last two blocks of every device for its flash bad block table: page
// 0 of the last block holds the main table ("Bbt0"), page 0 of the block before
// it the mirror ("1tbB"); their other pages are written blank. Each table page
// lists every bad block of its socket's device (two bits per block), carries
// the signature and the version in the spare area and is written in the NAND
// flash controller's layout: units of 512 data bytes each followed by 16 spare
// bytes, whose bytes 7 to 15 are the unit's Reed-Solomon parity. The partitions
// must end below the last four blocks (the table area); a bad block in the
// table area fails the socket.
//
// The scheme finds the bad blocks itself at power-up (mark style page check):
// page 0 of every block, a block bad on a socket only when bytes 512, 517 and
// 2048 of page 0 all differ from 0xFF there (devices that ship bad blocks with
// their first pages all 0x00). A factory mark in byte 2048 alone is not seen.
#pragma once

#include <vector>

#include "mpf/BBMgr_GenericMPF.h"
#include "mpf/TablePage.h"

class BBMgr_MPF_Uboot : public BBMgr_GenericMPF {
public:
    BBMgr_MPF_Uboot(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
                    FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start,
                    u32 die_area_end, u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    using BBMgr_GenericMPF::BlockNumTranslate;
    void BlockNumTranslate(u32 log, u32* phys) override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;
    BB_MARK_STYLE_E BB_QueryStyle() override { return BBMARK_PAGECHECK; }
    int BB_InitialHandleBBMark() override;
    int BB_MarkQueryPage(int i, int blk, int& page, u16* expect, u16* mask) override;
    u32 BB_MarkAnalyzePageResult(int i, int blk, u16* result) override;
    int BB_MarkGetNumPages(int blk) override { return 1; }
    bool BB_GetBadBlockInfo(u8* info) override;
    ~BBMgr_MPF_Uboot() override;

    // Operations of its own (after the destructor, in this order).
    virtual void GetBlankPage(DATA_MODE_E& mode, u8** data);
    /// Type 1 = the main table (last block), 2 = the mirror (the block before):
    /// each socket's page built by the table page builder in the controller's
    /// layout (TableForm) and handed out per socket.
    virtual void GetBBTable(int type, DATA_MODE_E& mode, u8** data);
    /// The table page's form: map, signature and per-unit parity.
    mpf::TablePageForm TableForm() const;

    /// The first of the blocks kept for the tables and their margin (the last four).
    u32 tableAreaStart() const { return m_dev_blocks >= 4 ? m_dev_blocks - 4 : 0; }

private:
    /// Controller units of a page: one per 512 main bytes.
    u32 Units() const { return m_mainarea_sz_bytes / 512; }

    std::vector<u8> m_blank;
    std::vector<u8> m_tables[MAX_SOCKET_NUM];
    std::vector<u16> m_expect;
    std::vector<u16> m_mask;
    std::vector<u8> m_info;
};
