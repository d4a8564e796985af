// "Skip with mixed ECC": the image partition by partition from the 16 "QMP
// Partition N Start/End/Length" settings, as "Qualcomm Multiple Partition
// style" places it, with the first partition programmed without the device's
// on-chip error correction and everything from the start of the second
// partition on with it. The engine uses its default mark scan; every page is
// the image's, the same for all sockets.
#pragma once

#include <vector>

#include "mpf/PartitionScheme.h"
#include "skip/BBMgr_Qualcomm.h"

class BBMgr_Skip_MixedECC : public mpf::PartitionScheme<BBMgr_Qualcomm> {
public:
    using PartitionScheme::PartitionScheme;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    /// ONCHIP_ECC_EXPECTED from partition 2's start on; ONCHIP_ECC_NONE below it
    /// and for every block when partition 2 is unused.
    u8 QueryExpOnChipECCState(int blk) override;
    ~BBMgr_Skip_MixedECC() override;

    bool IsPartitionUsed(u32 j) const { return j < m_table.capacity() && m_table[j].used(); }
    const std::vector<u32>& DeselectedCounts() const { return m_deselected; }

private:
    std::vector<u32> m_deselected;
};
