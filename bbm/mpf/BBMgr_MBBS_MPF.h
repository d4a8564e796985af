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
    /// The last partition of in-place run r (0 or 1; 0 when the run is absent).
    u32 RunEnd(unsigned r) const { return r < m_runs.size() ? m_runs[r].last : 0; }
    /// Blocks that Initialize took out of the program selection on entry j's account.
    const std::vector<u32>& DeselectedCounts() const { return m_deselected; }

protected:
    /// A run of partitions that keeps its blocks in place, in groups of `group`
    /// blocks: a group holds data when all its blocks are good (`allGood`) or
    /// when any is (the good ones only). A partition without such a group (or,
    /// with `everyGroup`, a group without data) ends the run on that socket. Partitions after the last run skip bad blocks.
    struct InPlaceRun {
        u32 last = 0;   ///< the run's last partition index
        u32 group = 1;  ///< blocks per group
        bool allGood = true;
        /// Every group must hold data (a group without ends the run there);
        /// false: one group per partition is enough.
        bool everyGroup = false;
        const char* lastName = "";  ///< the setting that gives `last`
    };
    static constexpr u32 kLastPartition = 15;

    /// Reads the partitions ("ALG_MBBS: Partition N Start/Length/Size"); false: refused.
    bool ReadPartitions(const char* file);
    /// Checks the runs against the table; false: refused (every block deselected).
    bool CheckRuns(const char* file);
    /// Empties the table and takes every block out of the program selection.
    void Refuse();
    /// The map rules of the runs (after the last in-place run, the partition skip and its shortage test).
    void InstallMapRules(const char* file);
    /// Takes the socket byte maps from host memory (553 without).
    bool AllocateBadMaps(const char* file);
    /// Rebuilds the byte maps from this power-up's lists, then the maps; false without byte maps.
    bool MapRuns();
    /// The mark table: one code per spare byte, only on main areas of 512, 2048 and 4096 bytes.
    void BuildMarkTable(const char* file);
    bool Bad(unsigned s, u64 blk) const { return blk >= m_dev_blocks || m_badMap[s][static_cast<u32>(blk)] != 0; }
    /// Posts the shortage line of partition j and fails socket s.
    void ReportShortage(unsigned s, u32 j);

    std::vector<InPlaceRun> m_runs;
    /// Per socket: 1 for each listed bad block.
    mpf::HostArray<u8> m_badMap[MAX_SOCKET_NUM];
    std::vector<u32> m_deselected;

private:
    /// Lays partition j onto socket s's map by the rule of its run.
    void MapPartition(unsigned s, u32 j, const mpf::Partition& p, u32* map);
    /// Whether in-place run r ended on socket s at this power-up.
    bool m_runEnded[MAX_SOCKET_NUM][2] = {};
};
