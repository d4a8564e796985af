// "Skip with Partition style" (ID 149), without OMAP boot: up to 16 partitions
// in the SMP form (pages), each laid onto its own good blocks. The partitions'
// reserve blocks leave the program selection (partition 1's too, so that a bad
// block in it can never push its last blocks onto partition 2); blocks outside
// the partitions keep the host's selection. No special mark table, no code.
#pragma once

#include "mpf/PartitionScheme.h"
#include "skip/BBMgr_Skip.h"

class BBMgr_SkipMPF_No_OMAP : public mpf::PartitionScheme<BBMgr_Skip> {
public:
    using PartitionScheme::PartitionScheme;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    ~BBMgr_SkipMPF_No_OMAP() override;

    static constexpr u32 kPartitions = 16;
};
