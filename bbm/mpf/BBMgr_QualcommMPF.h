// "Qualcomm Multiple Partition style": the operator gives up to 16 partitions
// (first block, last block, data blocks) in the settings "QMP Partition N
// Start/End/Length". The image uses the device's block numbers; each partition
// lays its data onto its own good blocks, so data move up into the partition's
// reserve (the blocks after its data) and never into the next partition. Blocks
// without image data (before the first partition, between one partition's data
// and the next partition, after the last data) leave the program selection. The
// engine's bad block scan uses the scheme's mark table (one code per spare
// byte: spare byte 0, and the operator's own position). No code is computed and
// nothing but the image is written.
#pragma once

#include <vector>

#include "mpf/PartitionScheme.h"
#include "skip/BBMgr_Qualcomm.h"

class BBMgr_QualcommMPF : public mpf::PartitionScheme<BBMgr_Qualcomm> {
public:
    using PartitionScheme::PartitionScheme;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    /// Table, program selection, maps, mark table (a second call keeps the
    /// first mark table and reads no mark setting again).
    void Initialize() override;
    ~BBMgr_QualcommMPF() override;

    /// start[j] is not 0xFFFFFFFF.
    bool IsPartitionUsed(u32 j) const { return j < m_table.capacity() && m_table[j].used(); }
    /// Blocks that Initialize took out of the program selection on entry j's account.
    const std::vector<u32>& DeselectedCounts() const { return m_deselected; }

private:
    std::vector<u32> m_deselected;
};
