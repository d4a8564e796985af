#include "ProgramSelection.h"

#include <cstdarg>
#include <cstdio>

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

void SelectDataOnly(BadBlockMgr& mgr, const PartitionTable& table, const DataOnlyOptions& options) {
    FlashProgAPI* api = mgr.m_prog_api_p;
    for (u32 b = 0; b < mgr.m_dev_blocks; ++b) api->SectorSelectSet(SECTOR_SEL_PROGRAM, b, false);
    const u32 entries = options.entries < table.count() ? options.entries : table.count();
    for (u32 j = 0; j < entries; ++j) {
        const Partition& p = table[j];
        if (!p.used()) continue;
        if (j == options.fromTheTop) {
            for (u32 l = 0; l < p.length && l <= p.end - p.start; ++l)
                if (p.end - l < mgr.m_dev_blocks) api->SectorSelectSet(SECTOR_SEL_PROGRAM, p.end - l, true);
            continue;
        }
        for (u32 b = p.start; b < p.dataEnd() && b < mgr.m_dev_blocks; ++b)
            api->SectorSelectSet(SECTOR_SEL_PROGRAM, b, true);
    }
    for (u32 b : options.also)
        if (b < mgr.m_dev_blocks) api->SectorSelectSet(SECTOR_SEL_PROGRAM, b, true);
    if (options.commit) api->SectorSelectCommit();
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

void RefuseTable(BadBlockMgr& mgr, PartitionTable* table, u32 code, u16 line, const char* file, const char* format,
                 ...) {
    if (table != nullptr) table->refuse();
    DeselectAll(mgr);
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    mgr.m_prog_api_p->ErrorThrow(code, line, file, text);
}

void RefuseTable(BadBlockMgr& mgr, PartitionTable* table, u32 code, u16 line, const char* file) {
    if (table != nullptr) table->refuse();
    DeselectAll(mgr);
    mgr.m_prog_api_p->ErrorThrow(code, line, file, nullptr);
}

}  // namespace mpf
