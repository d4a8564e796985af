// "QMP with Special BB Mark": the placement of "Qualcomm Multiple Partition
// style" with a bad block detection of its own (the page-check protocol): a
// block is bad on every socket whose device holds anything but 0xFF in a
// configurable stretch of the main area ("BBM location in Main Area", "BBM
// bytes in Main Area") of a configurable run of pages ("BBM location Page
// within Block", "BBM location Pages"). Values that do not fit are ignored; the
// run of pages is cut at the block's end, so no page of the next block is read.
#pragma once

#include <memory>

#include "mpf/BBMgr_QualcommMPF.h"

class BBMgr_QMP_spBBM : public BBMgr_QualcommMPF {
public:
    BBMgr_QMP_spBBM(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
                    FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start, u32 die_area_end,
                    u32 die_image_end, u32 dev_area_size, u32 bb_mark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    BB_MARK_STYLE_E BB_QueryStyle() override { return BBMARK_PAGECHECK; }
    int BB_InitialHandleBBMark() override;
    int BB_MarkQueryPage(int i, int blk, int& page, u16* expect, u16* mask) override;
    u32 BB_MarkAnalyzePageResult(int i, int blk, u16* result) override;
    int BB_MarkGetNumPages(int blk) override { return m_mark_pages; }
    bool BB_GetBadBlockInfo(u8* bbInfo) override;
    ~BBMgr_QMP_spBBM() override;

    u16 FirstMarkPage() const { return m_first_page; }
    u16 MarkPages() const { return m_mark_pages; }
    u16 MarkLocation() const { return m_location; }
    u16 MarkLength() const { return m_length; }

private:
    bool WidthSupported();

    std::unique_ptr<u8[]> m_BBTable;  ///< per block, bit s = bad on socket index s
    u16 m_first_page = 0;
    u16 m_mark_pages = 2;
    u16 m_location = 0;
    u16 m_length = 1;
};
