// "Generic MPF NFC IMX25 BBT": the partitions of "Generic MPF NFC_IMX_ECC &
// BBT" for a NAND flash controller that protects each 528-byte unit with a
// Reed-Solomon code. Every partition but the last skips its own bad blocks
// inside its reserve; the last is the table partition and must end at the
// device's last block: its four top logical blocks (the only ones selected)
// lie on the four highest good blocks, and the last two carry the tables in
// page 0 (main "Bbt0" in the last, mirror "1tbB" in the one before): the
// two-bit map from byte 0 (stepping over the first unit's 16 spare bytes), the
// signature block in those spare bytes and the unit's parity; their other pages
// are written blank. A socket whose table blocks would move more than four
// blocks, or out of the partition, fails. At power-up the tables of devices
// programmed before are read back (TableReadBack).
#pragma once

#include "mpf/PartitionScheme.h"
#include "mpf/TableReadBack.h"
#include "skip/BBMgr_Qualcomm.h"

class BBMgr_GMPF_NFC_IMX25_BBT : public mpf::ReadBackScheme<mpf::PartitionScheme<BBMgr_Qualcomm>> {
public:
    BBMgr_GMPF_NFC_IMX25_BBT(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                             u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                             u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                             u32 bbmark_offset);

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    /// The partition settings and their texts: those of 173 with its own for a length.
    static mpf::PartitionForm PartitionSettings();

    void Initialize() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;
    bool HasSpecialBBmark() override { return true; }
    int GetNumBlocksPreProg() override { return 0; }
    ~BBMgr_GMPF_NFC_IMX25_BBT() override;

    /// Blocks kept at the top of the last partition for the tables.
    static constexpr u32 kTableBlocks = 4;
    /// How far a table block may move down from its own number.
    static constexpr u32 kMaxMove = 4;

private:
    void MapTableBlocks(unsigned s);
    void BuildMarkPattern();

    u32 m_maxPartitions = 0;
};
