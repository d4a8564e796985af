// "Generic MPF IMX27 BBT": the image partition by partition from the sixteen
// "QMP Partition N" settings (the partition template), every partition skipping
// its socket's bad blocks; no partition may reach the device's last four
// blocks, which hold the tables: the main table ("Bbt0", logical block
// m_dev_blocks - 1) and the mirror ("1tbB", m_dev_blocks - 2) on the two highest
// good blocks among them, page 0 only (the blocks' other pages stay erased):
// the two-bit map from byte 0, the signature block at m_page_size / 4 and the
// i.MX controller's Hamming codes behind it. A socket with fewer than two good
// blocks there fails. Both tables are programmed first; at power-up the tables
// of devices programmed before are read back (their codes checked; a mirror
// serves where the main table fails).
#pragma once

#include "mpf/QmpTemplate.h"
#include "mpf/TableReadBack.h"
#include "skip/BBMgr_Qualcomm.h"

class BBMgr_GMPF_NFC_IMX27_BBT : public mpf::ReadBackScheme<mpf::QmpTemplateScheme<BBMgr_Qualcomm>> {
public:
    BBMgr_GMPF_NFC_IMX27_BBT(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                             u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                             u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                             u32 bbmark_offset);
    ~BBMgr_GMPF_NFC_IMX27_BBT() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    /// The template's form of this scheme.
    static mpf::QmpTemplateForm TemplateForm();

    /// Blocks at the device's top that hold the tables.
    static constexpr u32 kTableArea = 4;

    void Initialize() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;
    int GetNumBlocksPreProg() override { return 2; }
    u32 GetPreProgBlock(u32 index, u32* phys) override;
    bool HasSpecialBBmark() override { return true; }
};
