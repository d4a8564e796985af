// "Multi bad block scheme multi partition style": three bad block schemes side
// by side on one device, each over a run of consecutive partitions. The first
// run keeps every block in place and leaves bad blocks out; the second keeps
// blocks in place in pairs and leaves out every pair holding a bad block; the
// third lays each partition's data onto its own good blocks (the Qualcomm
// partition skip). "ALG_MBBS: BBS 0 partition" and "ALG_MBBS: BBS 1 partition"
// name the last partition of the first and of the second run (0 when absent).
// Partitions are given as "ALG_MBBS: Partition N Start/Length/Size", N from 0;
// a partition whose three settings are not all there is unused.
//
// A logical block without a good physical block on a socket is not programmed
// there: PageDataGet hands that socket no page, and the blank check leaves it
// out too (BBMDisturbBlankCheck).
//
// Settings that would map a block outside its partition or the device are
// refused at Initialize with 553 and a text naming the setting; a refused table
// maps nothing and takes every block out of the program selection.
#pragma once

#include <cstdint>
#include <vector>

#include "mpf/HostArray.h"
#include "mpf/PartitionScheme.h"
#include "skip/BBMgr_Qualcomm.h"

class BBMgr_MBBS_MPF : public mpf::PartitionScheme<BBMgr_Qualcomm> {
public:
    using PartitionScheme::PartitionScheme;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    /// The image page; a socket whose map has no block for `blk` gets none (DATA_MODE_SET).
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    /// The base checks; when they pass, the socket byte maps and the three runs' maps.
    int BadBlocksReadNotify() override;
    bool BBMDisturbBlankCheck() override { return true; }
    ~BBMgr_MBBS_MPF() override;

    bool IsPartitionUsed(u32 i) const { return i < m_table.capacity() && m_table[i].used(); }
    /// The last partition of run r (0 or 1).
    u32 RunEnd(unsigned r) const { return m_runEnd[r]; }
    /// Blocks that Initialize took out of the program selection on entry j's account.
    const std::vector<u32>& DeselectedCounts() const { return m_deselected; }

protected:
    /// Reads and checks the partitions and the run ends (false: refused, every
    /// block deselected). `file` names the scheme in the errors.
    bool LoadRuns(const char* file);

private:
    bool ReadPartitions(const char* file);
    bool CheckRuns(const char* file);
    void Refuse();
    /// Lays partition j onto socket s's map by the rule of its run.
    void MapPartition(unsigned s, u32 j, const mpf::Partition& p, u32* map);
    /// A run-1 or run-2 partition without a single good block (pair) on socket s.
    void ReportShortage(unsigned s, u32 j);
    bool Bad(unsigned s, u64 blk) const { return blk >= m_dev_blocks || m_badMap[s][static_cast<u32>(blk)] != 0; }

    u32 m_runEnd[2] = {0, 0};
    /// Whether run r (0, 1) ended on socket s at this power-up.
    bool m_runEnded[MAX_SOCKET_NUM][2] = {};
    /// Per socket: 1 for each listed bad block.
    mpf::HostArray<u8> m_badMap[MAX_SOCKET_NUM];
    std::vector<u32> m_deselected;
};
