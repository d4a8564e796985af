// "Skip with Partition V21 style": "Skip with Partition style" (28 partitions in
// the SMP form, reserves and gaps out of the program selection, the 64-code
// mark table) with a special range of logical blocks ("SWP: Special Range Start
// Block" to "SWP: Special Range End Block", an even number of blocks) mapped in
// pairs: inside the partition that holds the whole range a bad block costs its
// whole pair, so the two blocks of every logical pair always lie on two adjacent
// good physical blocks.
#pragma once

#include "mpf/PartitionScheme.h"
#include "skip/BBMgr_Skip.h"

class BBMgr_SkipMPF_V21 : public mpf::PartitionScheme<BBMgr_Skip> {
public:
    using PartitionScheme::PartitionScheme;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    ~BBMgr_SkipMPF_V21() override;

    u32 m_swp_start = 509;   ///< first logical block of the paired range
    u32 m_swp_end = 3708;    ///< last logical block of the paired range, inclusive

private:
    /// The map walk of one partition (single steps, pairs inside the range).
    void Walk(unsigned s, const mpf::Partition& p, u32* map) const;
};
