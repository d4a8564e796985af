// "Skip with Partition style" (ID 120), for OMAP boot: up to 16 partitions in
// the SMP form (pages). Partition 1 is the boot partition: every block of it but
// the last is selected and receives, page for page with its spare bytes, a copy
// of the image's first block, laid onto the partition's good blocks (one bad
// block is tolerated there). Later partitions lose their reserve blocks from the
// program selection; blocks outside the partitions keep the host's selection.
// No special mark table, no code.
#pragma once

#include "mpf/PartitionScheme.h"
#include "skip/BBMgr_Skip.h"

class BBMgr_SkipMPF_OMAP : public mpf::PartitionScheme<BBMgr_Skip> {
public:
    using PartitionScheme::PartitionScheme;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    /// The boot copy for logical blocks up to partition 1's end (DATA_MODE_SET,
    /// the same page for every socket; no page without the copy), else the image.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    ~BBMgr_SkipMPF_OMAP() override;

    static constexpr u32 kPartitions = 16;

private:
    u8* m_boot_block = nullptr;  ///< host work space holding the image's first block; the host's, not freed
};
