// "BroadCom XOR Remapping": the target sees the device through an address
// window in which a target byte address is the device address XORed with
// 0x1FC00000, less a start offset chosen by the device size. The operator's 16
// QMP partitions are given in the target's block numbering. Each socket's bad
// blocks are turned into target numbers and sorted, every partition is skipped
// in target numbering as the QMP scheme does it, and each mapped block is turned
// back into the device's own block number. On a 128 MiB device both directions
// come to block XOR 0x3E0 (the 32 groups of 32 blocks in reverse group order).
#pragma once

#include <vector>

#include "mpf/HostArray.h"
#include "mpf/PartitionScheme.h"
#include "skip/BBMgr_Qualcomm.h"

class BBMgr_BH200_Broadcom : public mpf::PartitionScheme<BBMgr_Qualcomm> {
public:
    using PartitionScheme::PartitionScheme;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    /// Table, start offset, program selection (target numbering), maps, remapped lists.
    void Initialize() override;
    /// The framework's checks, then the remapped lists and the maps.
    int BadBlocksReadNotify() override;
    ~BBMgr_BH200_Broadcom() override;

    /// 0x18000000 up to 128 MiB of main area, 0x10000000 up to 256 MiB, else 0.
    static u32 StartOffsetFor(u64 deviceBytes);
    /// Target block of device block b, and device block of target block x.
    u32 TargetBlock(u32 b) const;
    u32 DeviceBlock(u32 x) const;
    u32 StartOffset() const { return m_dwStartOffset; }

    bool IsPartitionUsed(u32 j) const { return j < m_table.capacity() && m_table[j].used(); }
    /// Blocks that Initialize took out of the program selection on entry j's account.
    const std::vector<u32>& DeselectedCounts() const { return m_deselected; }
    /// Socket s's bad blocks in target numbering, ascending (after a power-up).
    std::vector<u32> RemappedBad(unsigned s) const;

private:
    u32 BlockBytes() const { return m_page_size * m_dev_word_size * m_pages_per_blk; }
    void ComputeStartOffset();
    void MapInTargetNumbering();

    std::vector<u32> m_deselected;
    /// Per socket: the bad blocks in target numbering, in the framework's list
    /// form so that the shared skip walk runs over them unchanged.
    mpf::HostArray<BadBlkTable> m_remapped[MAX_SOCKET_NUM];
    u32 m_remappedNum[MAX_SOCKET_NUM] = {0, 0, 0, 0};
    u32 m_dwStartOffset = 0;
};
