// "Generic Multiple Partition": the partitions of "Qualcomm Multiple Partition
// style" (the settings "QMP Partition N Start/End/Length", each partition
// skipping its own bad blocks inside its reserve), with only the data blocks of
// the partitions selected for programming, whatever the host had selected. On
// small-page devices the engine's bad block scan compares spare words 0 and 5.
// Nothing but the image is written.
#pragma once

#include "mpf/PartitionScheme.h"
#include "skip/BBMgr_Qualcomm.h"

class BBMgr_GenericMPF : public mpf::PartitionScheme<BBMgr_Qualcomm> {
public:
    using PartitionScheme::PartitionScheme;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    /// Table, program selection, maps, the seven-code mark pattern.
    void Initialize() override;
    /// Only small-page devices (at most 512 main-area words per page) use the pattern.
    bool HasSpecialBBmark() override;
    ~BBMgr_GenericMPF() override;

    bool IsPartitionUsed(u32 j) const { return j < m_table.capacity() && m_table[j].used(); }
};
