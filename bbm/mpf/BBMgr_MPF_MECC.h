// "MPF MECC": the partitions of "Generic MPF NFC_IMX_ECC & BBT" (the 16 "QMP
// Partition N Start/End/Length" settings, each skipping its own bad blocks)
// with a switch, "BBT Enabled" (0 or 1, no default): with 0 the last partition
// is the table partition and the last two logical blocks carry a main ("Bbt0")
// and a mirror ("1tbB") flash bad block table in page 0, in the controller's
// first 528-byte unit (the two-bit map from byte 0 stepping over the unit's 16
// spare bytes, the signature block in them) with the 4-byte split-layout
// Hamming code of units 0 and 1; with 1 every partition is skip-mapped and no
// table exists. At power-up the tables of devices programmed before are read
// back. The event log is graded by "Debug Messages in Eventlog" (1 when absent).
//
// The table partition's logical blocks are laid from its end down onto its good
// blocks (logical m_dev_blocks - 1 on the highest good block), so that neither
// table nor data block ever lands on a bad block or on the other's block.
#pragma once

#include "mpf/PartitionScheme.h"
#include "mpf/TableReadBack.h"
#include "skip/BBMgr_Qualcomm.h"

class BBMgr_MPF_MECC : public mpf::ReadBackScheme<mpf::PartitionScheme<BBMgr_Qualcomm>> {
public:
    BBMgr_MPF_MECC(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
                   FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start,
                   u32 die_area_end, u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    /// The partition settings and their texts: those of 173 with its own for a length.
    static mpf::PartitionForm PartitionSettings();

    void Initialize() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;
    bool HasSpecialBBmark() override { return true; }
    int GetNumBlocksPreProg() override { return tables() ? 1 : 0; }
    u32 GetPreProgBlock(u32 index, u32* phys) override;
    ~BBMgr_MPF_MECC() override;

    /// Whether the last partition holds the tables ("BBT Enabled" 0).
    bool tables() const { return m_bbtEnabled == 0 && m_maxPartitions > 0; }
    u32 maxPartitions() const { return m_maxPartitions; }

    u32 m_bbtEnabled = 1;  ///< "BBT Enabled"
    u32 m_level = 1;       ///< "Debug Messages in Eventlog"

private:
    /// The table partition from its end down onto its good blocks (socket s).
    void MapTablePartition(unsigned s, u32 j, const mpf::Partition& p, u32* map);
    void Post(const char* format, ...) __attribute__((format(printf, 2, 3)));

    u32 m_maxPartitions = 0;
};
