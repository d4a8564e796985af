// "Generic MPF NFC_IMX_ECC & BBT": the image partition by partition from the 16
// "QMP Partition N Start/End/Length" settings; every partition skips its own
// bad blocks inside its reserve (so the last keeps the device's numbers while
// its blocks are good). The last is the table partition: the last logical
// block of the device receives the flash bad block table, on the highest good
// block of the last partition above the blocks its data took. The table page is the
// image's page 0 of that block with its first m_page_size / 4 bytes replaced by
// the socket's two-bit map and the signature block and the i.MX controller's
// Hamming codes behind them. The table block is programmed (and verified)
// before the other blocks; at power-up the scheme reads back the tables that
// earlier jobs left on the devices (TableReadBack).
//
// Only the data blocks and the table block are selected for programming. Blocks
// outside the partitions, the last partition's reserve and blocks on a bad
// block translate to no block (kNoBlock): a read leaves them out.
#pragma once

#include "mpf/PartitionScheme.h"
#include "mpf/TableReadBack.h"
#include "skip/BBMgr_Qualcomm.h"

class BBMgr_GMPF_NFC_IMX_ECC_BBT : public mpf::ReadBackScheme<mpf::PartitionScheme<BBMgr_Qualcomm>> {
public:
    BBMgr_GMPF_NFC_IMX_ECC_BBT(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                               u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                               u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                               u32 bbmark_offset);

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    /// The QMP partition settings with this family's texts for their faults
    /// (the table schemes built on this one add their own words for a length).
    static mpf::PartitionForm PartitionSettings();

    void Initialize() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;
    bool HasSpecialBBmark() override { return true; }
    int GetNumBlocksPreProg() override { return 1; }
    u32 GetPreProgBlock(u32 index, u32* phys) override;
    ~BBMgr_GMPF_NFC_IMX_ECC_BBT() override;

    /// 1 + the index of the highest used partition (0 when none).
    u32 maxPartitions() const { return m_maxPartitions; }

private:
    void MapTableBlock(unsigned s);
    void PrintMappedBlocks(unsigned s);

    u32 m_maxPartitions = 0;
};
