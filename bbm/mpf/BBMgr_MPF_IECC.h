// "MPF IECC": the image partition by partition from the 16 "QMP Partition N
// Start/End/Length" settings, every used partition skipping its own bad blocks
// inside its reserve; blocks outside every partition keep their own number.
// Only the partitions' data blocks are selected. From the block named by
// "Internal ECC Starting Block #" on, the engine is told to expect the
// device's own on-chip error correction. The bad block scan is the table style,
// but no table page is read, so the scheme always declines and the engine's
// own scan decides. Nothing but the image is written.
//
// The event-log listing of the partitions and mapped bad blocks follows every
// power-up; the level "Debug Messages in Eventlog" (1 when absent) grades the rest.
#pragma once

#include "mpf/PartitionScheme.h"
#include "mpf/TableReadBack.h"
#include "skip/BBMgr_Qualcomm.h"

class BBMgr_MPF_IECC : public mpf::PartitionScheme<BBMgr_Qualcomm> {
public:
    BBMgr_MPF_IECC(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
                   FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start,
                   u32 die_area_end, u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    using PartitionScheme::BlockNumTranslate;
    void BlockNumTranslate(u32 log, u32* phys) override;
    int BadBlocksReadNotify() override;
    bool HasSpecialBBmark() override { return true; }
    BB_MARK_STYLE_E BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_TableQueryPage(int i, int& blk, int& page) override { return m_readBack.query(*this, i, blk, page); }
    u8 QueryExpOnChipECCState(int blk) override;
    ~BBMgr_MPF_IECC() override;

    bool IsPartitionUsed(u32 j) const { return j < m_table.capacity() && m_table[j].used(); }
    /// 1 + the index of the highest used partition (0 when none).
    u32 maxPartitions() const { return m_maxPartitions; }

    u32 m_level = 1;                    ///< "Debug Messages in Eventlog"
    u32 m_ieccStart = 0xFFFFFFFFu;      ///< "Internal ECC Starting Block #"

protected:
    /// What the boot-area variant changes: the class name and the setting in
    /// its first event-log line, its own map rules.
    struct Variant {
        const char* file;
        const char* className;
        const char* blockSetting;   ///< the setting read into `block`
        const char* builtText;      ///< printf: date, time, the block, the level
        bool blockMandatory;        ///< the setting has no default: missing is refused
        u32 blockDefault;
    };
    BBMgr_MPF_IECC(const Variant& v, u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                   u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                   u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);
    /// The setting's value (the start block here, the kernel block in the variant).
    u32& block() { return m_ieccStart; }
    /// Posts "SKT:%d, Blocks mapped %d --> %d" for each listed bad block of socket s.
    virtual void PrintMappedBlocks(unsigned s);

    Variant m_variant;
    u32 m_maxPartitions = 0;
    mpf::TableReadBack m_readBack;
};
