// "Generic MPF NFC BBT ECC": the image partition by partition from the sixteen
// "QMP Partition N" settings (the partition template), each partition skipping
// its socket's bad blocks. With "BBT Enabled" 0 the last partition is the table
// partition: it must end at the device's last block, its top blocks (at least
// two) go top-down on its highest good blocks, and page 0 of the last two
// logical blocks carries the socket's flash bad block table, main ("Bbt0") on
// the highest good block, mirror ("1tbB") on the next good block below: the
// two-bit map from byte 0 over the controller's 528-byte units, the signature
// block in unit 0's spare bytes, the Reed-Solomon parity of all four units.
// With "BBT Enabled" 1 (its preset) no table is written and every partition
// skips. At power-up the tables of devices programmed before are read back
// (their parity checked; the mirror serves where the main table fails).
#pragma once

#include "mpf/QmpTemplate.h"
#include "mpf/TableReadBack.h"
#include "skip/BBMgr_Qualcomm.h"

class BBMgr_GMPF_NFC_IMX35_BBT : public mpf::ReadBackScheme<mpf::QmpTemplateScheme<BBMgr_Qualcomm>> {
public:
    BBMgr_GMPF_NFC_IMX35_BBT(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                             u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                             u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                             u32 bbmark_offset);
    ~BBMgr_GMPF_NFC_IMX35_BBT() override;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    /// The template's form of this scheme.
    static mpf::QmpTemplateForm TemplateForm();

    void Initialize() override;
    using BadBlockMgr::BlockNumTranslate;
    void BlockNumTranslate(u32 log, u32* phys) override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;
    int GetNumBlocksPreProg() override;
    u32 GetPreProgBlock(u32 index, u32* phys) override;
    bool HasSpecialBBmark() override { return true; }
    int BB_TableAnalyzeResult(int i, u16** pages) override;

    /// The controller's Reed-Solomon parity of the 528-byte unit at buf + offset (9 bytes into parity).
    static void ComputeNFC_ECC_IMX35(const u8* buf, u8* parity, u32 offset);

    u32 bbtEnabled() const { return m_bbt_enabled; }
    u32 dbgLevel() const { return m_dbg_level; }

private:
    /// "BBT Enabled": 0 = this scheme writes the tables; preset 1 (none written).
    u32 m_bbt_enabled = 1;
    /// "Debug Messages in Eventlog", preset 1.
    u32 m_dbg_level = 1;
};
