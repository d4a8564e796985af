// "Mixed style Multiple Partition" with a fixed boot partition: two fixed
// partitions, each skipping its own bad blocks. The boot partition, blocks 0 to
// 7, holds the image's first four blocks; the file-system partition, block 8 to
// the device's end, holds the image from logical block 4 on ("Phoenix
// FileSystem Partition Length" blocks of it). The image is contiguous: logical
// block 4 is the file system's first block and lands on physical block 8 or the
// first good block after it. Only the image's blocks are selected.
#pragma once

#include "mpf/PartitionMap.h"
#include "skip/BBMgr_Skip.h"

class BBMgr_PhoenixSkipType : public BBMgr_Skip {
public:
    BBMgr_PhoenixSkipType(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                          u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                          u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                          u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(u32 log, u32* phys) override { m_maps.translate(log, phys); }
    u32 NumBlocksProgGet() override { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    int BadBlocksReadNotify() override;
    ~BBMgr_PhoenixSkipType() override;

    static constexpr u32 kBootBlocks = 8;     ///< the boot partition: physical blocks 0 to 7
    static constexpr u32 kBootData = 4;       ///< image blocks in the boot partition
    /// The two partitions (0 boot, 1 file system): first and last physical block,
    /// image blocks, bad blocks tolerated.
    u32 m_start[2] = {0, kBootBlocks};
    u32 m_end[2] = {kBootBlocks - 1, 0};
    u32 m_length[2] = {kBootData, 0};
    u32 m_badLimit[2] = {kBootData, 0};
    /// True when Initialize refused the file-system length (nothing is mapped).
    bool m_refused = false;

private:
    mpf::PartitionMaps m_maps;
};
