#include "ProgramSelection.h"

namespace mpf {

u32 DeselectDown(BadBlockMgr& mgr, u32 first, u32 last) {
    if (mgr.m_dev_blocks == 0) return 0;
    if (last >= mgr.m_dev_blocks) last = mgr.m_dev_blocks - 1;
    if (first > last) return 0;
    for (u32 b = last;; --b) {
        mgr.m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, b, false);
        if (b == first) break;
    }
    return last - first + 1;
}

std::vector<u32> SelectGapsAndTail(BadBlockMgr& mgr, const PartitionTable& table, GapsAndTailOptions options) {
    const u32 n = table.count();
    std::vector<u32> counts(table.capacity(), 0);
    for (u32 j = n; j-- > 0;) {
        const Partition& p = table[j];
        u32 count = 0;
        if (p.used()) {
            if (j == n - 1 && options.lastEntryTail) count += DeselectDown(mgr, p.dataEnd(), mgr.m_dev_blocks - 1);
            if (j >= 1) {
                const u32 from = table[j - 1].dataEnd();
                if (from < p.start) count += DeselectDown(mgr, from, p.start - 1);
            } else if (p.start > 0) {
                count += DeselectDown(mgr, 0, p.start - 1);
            }
        } else if (j >= 1 && table[j - 1].used()) {
            count += DeselectDown(mgr, table[j - 1].dataEnd(), mgr.m_dev_blocks - 1);  // the tail
        }
        counts[j] = count;
        if (options.commit) mgr.m_prog_api_p->SectorSelectCommit();
    }
    return counts;
}

void SelectDataOnly(BadBlockMgr& mgr, const PartitionTable& table) {
    for (u32 b = 0; b < mgr.m_dev_blocks; ++b) mgr.m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, b, false);
    for (u32 j = 0; j < table.count(); ++j) {
        const Partition& p = table[j];
        if (!p.used()) continue;
        for (u32 b = p.start; b < p.dataEnd() && b < mgr.m_dev_blocks; ++b)
            mgr.m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, b, true);
    }
}

void DeselectReserves(BadBlockMgr& mgr, const PartitionTable& table, u32 lowest) {
    for (u32 j = table.count(); j-- > lowest;) {
        const Partition& p = table[j];
        if (!p.used() || p.length > p.size) continue;
        DeselectDown(mgr, p.dataEnd(), p.end);
    }
}

void DeselectGaps(BadBlockMgr& mgr, const PartitionTable& table) {
    u32 c = 0;
    for (u64 b = 0; b < mgr.m_dev_blocks; ++b) {
        while (c < table.count() && !table[c].used()) ++c;
        if (c == table.count() || b < table[c].start) {
            mgr.m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, static_cast<u32>(b), false);
        } else {
            b = table[c].end;
            ++c;
        }
    }
}

void DeselectOutsideData(BadBlockMgr& mgr, const PartitionTable& table, u32 shift) {
    for (u32 b = 0; b < mgr.m_dev_blocks; ++b) {
        bool data = false;
        for (u32 j = 0; j < table.count() && !data; ++j) {
            const Partition& p = table[j];
            data = p.used() && p.length > 0 && u64{b} >= u64{p.start} + shift && u64{b} < u64{p.dataEnd()} + shift;
        }
        if (!data) mgr.m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, b, false);
    }
}

void DeselectAll(BadBlockMgr& mgr) {
    for (u32 b = 0; b < mgr.m_dev_blocks; ++b) mgr.m_prog_api_p->SectorSelectSet(SECTOR_SEL_PROGRAM, b, false);
    mgr.m_prog_api_p->SectorSelectCommit();
}

}  // namespace mpf
