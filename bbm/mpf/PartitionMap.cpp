#include "PartitionMap.h"

#include <cstdio>

#include "AlgorithmTypes.h"
#include "BBMgrPlatform.h"
#include "TablePlacement.h"

namespace mpf {

bool PartitionMaps::allocate(BadBlockMgr& mgr, u32 blocks, const char* file) {
    if (allocated()) return true;
    for (auto& m : m_map) {
        if (!m.allocate(mgr.m_prog_api_p, blocks)) {
            for (auto& n : m_map) n.reset();
            Raise(mgr, 553, __LINE__, file, "Not enough host memory for the partition maps (4 x %u bytes)",
                  static_cast<unsigned>(blocks * 4u));
            return false;
        }
        for (u32 b = 0; b < blocks; ++b) m[b] = kNoBlock;
    }
    return true;
}

void PartitionMaps::translate(u32 log, u32* phys) const {
    for (unsigned s = 0; s < BadBlockMgr::MAX_SOCKET_NUM; ++s)
        phys[s] = (allocated() && log < blocks()) ? m_map[s][log] : kNoBlock;
}

void PartitionMaps::setBadCount(unsigned s, u32 j, u32 n) {
    if (j >= m_bad[s].size()) m_bad[s].resize(j + 1, 0);
    m_bad[s][j] = n;
}

u32 CountBad(const BadBlockMgr& mgr, unsigned s, u32 first, u32 last) {
    u32 n = 0;
    for (u32 k = 0; k < mgr.BadBlockNum[s]; ++k) {
        const u32 b = mgr.m_bad_blk_list[s][k].bad_blk;
        if (b >= first && b <= last) ++n;
    }
    return n;
}

bool IsListedBad(const BadBlockMgr& mgr, unsigned s, u32 blk) {
    for (u32 k = 0; k < mgr.BadBlockNum[s]; ++k)
        if (mgr.m_bad_blk_list[s][k].bad_blk == blk) return true;
    return false;
}

void MapSkipRun(const BadBlockMgr& mgr, unsigned s, const SkipRun& run, u32* map) {
    const BadBlockMgr::BadBlkTable* list = mgr.m_bad_blk_list[s];
    const u32 n = list != nullptr ? mgr.BadBlockNum[s] : 0;
    u32 k = 0;
    while (k < n && list[k].bad_blk < run.skipFrom) ++k;  // the list is ascending
    u64 p = run.physFirst;  // 64 bits: a run near the top of the address space cannot wrap
    for (u64 b = run.logFirst; b <= run.logLast; ++b) {
        while (k < n && list[k].bad_blk < p) ++k;
        while (k < n && list[k].bad_blk == p) {
            ++p;
            ++k;
        }
        map[b] = p <= run.physLast ? static_cast<u32>(p) : kNoBlock;
        ++p;
    }
}

void BuildMaps(BadBlockMgr& mgr, const PartitionTable& table, PartitionMaps& maps, const MapRules& rules,
               const char* file) {
    if (!maps.allocated()) return;
    const u32 blocks = maps.blocks();
    for (unsigned s = 0; s < BadBlockMgr::MAX_SOCKET_NUM; ++s) {
        u32* map = maps.socket(s);
        for (u32 b = 0; b < blocks; ++b) map[b] = kNoBlock;
        maps.clearBadCounts(s, table.capacity());
        for (u32 j = 0; j < table.count(); ++j) {
            const Partition& p = table[j];
            if (!p.used()) continue;
            // The table checks keep both out; never write outside the map.
            if (p.end >= blocks) {
                bbmgr_platform::Assert(mgr.m_prog_api_p, 32, __LINE__, file, "assert failed: endPart<m_dev_blocks");
                continue;
            }
            if (p.start > p.end) {
                bbmgr_platform::Assert(mgr.m_prog_api_p, 32, __LINE__, file, "assert failed: logBlock>=0");
                continue;
            }
            const u32 bad = CountBad(mgr, s, p.start, p.end);
            maps.setBadCount(s, j, bad);
            if (rules.walk) {
                rules.walk(s, j, p, map);
            } else {
                const u64 first = u64{p.start} + rules.dataShift;
                if (first <= p.end)
                    MapSkipRun(mgr, s, SkipRun{static_cast<u32>(first), p.end, p.start, p.start, p.end}, map);
            }
            const bool tested = !rules.testsShortage || rules.testsShortage(j, p);
            // The data no longer fit: more bad blocks than the reserve, or (for a
            // walk that loses more than one block per bad block) a data block
            // left without a place.
            const u64 lastData = u64{p.dataEnd()} - 1 + rules.dataShift;
            const bool shortage =
                bad > p.reserve() || (p.length > 0 && (lastData > p.end || map[lastData] == kNoBlock));
            if (tested && shortage) {
                char text[128];
                std::snprintf(text, sizeof text, rules.shortageText, static_cast<int>(j),
                              static_cast<int>(BadBlockMgr::SocketNumChange(s + 1)));
                mgr.m_prog_api_p->EvtLogPost(text);
                mgr.m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<std::uint8_t>(1u << s), 0, 1);
            }
        }
    }
}

void PostPartitionListing(BadBlockMgr& mgr, const PartitionTable& table, const PartitionMaps& maps, u32 partitions) {
    const std::uint16_t active = bbmgr_platform::ActiveDUTMask();
    char text[100];
    for (unsigned s = BadBlockMgr::MAX_SOCKET_NUM; s-- > 0;) {
        if (!(active & (1u << s))) continue;
        for (u32 j = 0; j < partitions && j < table.capacity(); ++j) {
            if (j == 0) mgr.m_prog_api_p->EvtLogPost("Skt P StartB EndB Size BB");
            const Partition& p = table[j];
            if (!p.used()) continue;
            std::snprintf(text, sizeof text, "%3X %1X %4d %4d %4d %4d",
                          static_cast<unsigned>(BadBlockMgr::SocketNumChange(s + 1)), static_cast<unsigned>(j),
                          static_cast<int>(p.start), static_cast<int>(p.end), static_cast<int>(p.length),
                          static_cast<int>(maps.badCount(s, j)));
            mgr.m_prog_api_p->EvtLogPost(text);
        }
    }
}

void PlaceTopDown(BadBlockMgr& mgr, unsigned s, u32* map, u32 tables, const char* clashText) {
    const u32 blocks = mgr.m_dev_blocks;
    if (map == nullptr || tables == 0 || blocks < tables) return;
    TableArea area;
    area.top = blocks - 1;
    area.lowest = 0;
    area.tables = tables;
    ShortageRule fail;
    fail.text = clashText;
    fail.activeOnly = true;
    ShortageRule leaveOut = fail;
    leaveOut.action = ShortageRule::Action::LeaveOut;  // reported below, once, with a clash
    const TablePlacement placed = PlaceTables(mgr, s, area, leaveOut);
    for (u32 k = 0; k < tables; ++k) map[blocks - 1 - k] = placed.blocks[k];
    const u32 lowest = placed.blocks[tables - 1];
    // Good blocks above the lowest table block are table blocks: what else lay
    // there has no room on this socket.
    bool clash = placed.shortage;
    for (u32 log = 0; log + tables < blocks; ++log) {
        if (map[log] == kNoBlock || map[log] < lowest) continue;
        map[log] = kNoBlock;
        if (mgr.m_prog_api_p->SectorSelectGet(SECTOR_SEL_PROGRAM, log)) clash = true;
    }
    if (clash) ApplyShortage(mgr, s, fail);
}

void PostMappedBlocks(BadBlockMgr& mgr, const PartitionMaps& maps, unsigned s, const char* selfText, bool postSelf) {
    if (!maps.allocated() || mgr.m_bad_blk_list[s] == nullptr) return;
    char text[100];
    const int skt = static_cast<int>(BadBlockMgr::SocketNumChange(s + 1));
    for (u32 k = 0; k < mgr.BadBlockNum[s] && k <= mgr.m_blk_bad_max; ++k) {
        const u32 b = mgr.m_bad_blk_list[s][k].bad_blk;
        if (b >= maps.blocks()) continue;
        const u32 to = maps.socket(s)[b];
        if (selfText != nullptr && (to == b || to == kNoBlock)) {
            if (!postSelf) continue;
            std::snprintf(text, sizeof text, selfText, skt, static_cast<int>(b));
        } else {
            std::snprintf(text, sizeof text, "SKT:%d, Blocks mapped %d --> %d", skt, static_cast<int>(b),
                          static_cast<int>(to));
        }
        mgr.m_prog_api_p->EvtLogPost(text);
    }
}

}  // namespace mpf
