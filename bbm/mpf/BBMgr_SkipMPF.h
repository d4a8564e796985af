// "Skip with Partition style" (ID 66): up to 28 partitions given in pages
// ("SMP Partition Number", then "SMP Partition N Start/End/Length"). Each
// partition lays its data onto its own good blocks from its start; the blocks at
// a partition's end that its data do not need (its reserve) and every block
// outside the partitions leave the program selection. The engine's bad block
// scan uses the scheme's 64-code mark table (spare byte 0 and the operator's own
// position). Nothing but the image is written.
#pragma once

#include "mpf/PartitionScheme.h"
#include "skip/BBMgr_Skip.h"

class BBMgr_SkipMPF : public mpf::PartitionScheme<BBMgr_Skip> {
public:
    using PartitionScheme::PartitionScheme;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    ~BBMgr_SkipMPF() override;

    static constexpr u32 kPartitions = 28;
    static constexpr u32 kMarkCodes = 64;

    /// The 64-code mark table of the SMP schemes (once), with the operator's position.
    static void BuildMarkTable(BadBlockMgr& mgr, mpf::MarkTable& table, const char* file);
};
