// "MTK_MTD_MP": the image holds the data of up to 32 partitions back to back,
// without padding ("Partition N Physical Start" and "Partition N Data Size" in
// bytes, N from 0); each partition's data go to its physical start on the
// device. Bad blocks are skipped over the whole device from block 0, so a bad
// block in an early partition shifts every later block too. Logical blocks
// outside every partition's data are not programmed; translating one raises 40,
// except in a read, where it is left out.
#pragma once

#include "BadBlockMgr.h"

class BBMgr_MTK_MTD_MP : public BadBlockMgr {
public:
    BBMgr_MTK_MTD_MP(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
                     FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start,
                     u32 die_area_end, u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 blk, u32* phys) override;
    u32 NumBlocksProgGet() override { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    ~BBMgr_MTK_MTD_MP() override;

    static constexpr u32 kPartitions = 32;
    static constexpr u32 kUnused = 0xFFFFFFFFu;
    bool IsPartitionUsed(u32 i) const { return i < kPartitions && m_phys_start[i] != kUnused; }

    u32 m_phys_start[kPartitions];   ///< first physical block; kUnused when the partition is unused
    u32 m_data_start[kPartitions];   ///< first logical block of the partition's data
    u32 m_data_blocks[kPartitions];  ///< blocks of data

private:
    /// The used partition whose data hold logical block `blk`; kPartitions when none.
    u32 PartitionOf(u32 blk) const;
};
