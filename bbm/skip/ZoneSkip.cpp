#include "ZoneSkip.h"

#include <cstdio>

#include "AlgorithmTypes.h"
#include "SkipTranslate.h"

namespace bbm_skip {

std::uint32_t ZoneLogicalBlocks(const BadBlockMgr& mgr, std::uint32_t zones, const ZoneForm& form) {
    if (zones == 0) return 0;
    // Counted from the whole zones, not from the device size: blocks of a
    // partial last zone have no spare blocks behind them.
    const std::uint64_t logical = static_cast<std::uint64_t>(zones) * kZoneLogical + (form.extraBlock0 ? 1u : 0u);
    return mgr.m_img_blocks < logical ? mgr.m_img_blocks : static_cast<std::uint32_t>(logical);
}

void ZoneTranslate(BadBlockMgr& mgr, std::uint32_t log, std::uint32_t* phys, const ZoneForm& form,
                   const char* file) {
    std::uint32_t zone;
    std::uint32_t candidate;
    if (form.extraBlock0) {
        zone = log == 0 ? 0 : (log - 1) / kZoneLogical;
        candidate = zone > 0 ? log + (kZoneBlocks - kZoneLogical) * zone - 1 : log;
    } else {
        zone = log / kZoneLogical;
        candidate = log + (kZoneBlocks - kZoneLogical) * zone;
    }
    // The skip loop with the zone's first block as its lower bound: bad blocks
    // of earlier zones are never counted.
    SkipTranslate(mgr, candidate, phys, kZoneBlocks * zone, file);
}

int ZoneCheck(BadBlockMgr& mgr, std::uint32_t zones, std::uint32_t limit) {
    int result = 0;
    for (std::uint32_t s = 0; s < BadBlockMgr::MAX_SOCKET_NUM; ++s) {
        const BadBlockMgr::BadBlkTable* list = mgr.m_bad_blk_list[s];
        const std::uint32_t listed = list != nullptr ? mgr.BadBlockNum[s] : 0u;
        for (std::uint32_t z = 0; z < zones; ++z) {
            std::uint32_t count = 0;
            for (std::uint32_t k = 0; k < listed; ++k) {
                const std::uint64_t b = list[k].bad_blk;
                const std::uint64_t zoneStart = static_cast<std::uint64_t>(kZoneBlocks) * z;
                if (b >= zoneStart && b < zoneStart + kZoneBlocks) ++count;
            }
            if (count <= limit) continue;
            char text[80];
            std::snprintf(text, sizeof text, "Too many bad blocks in DUT%d (Zone %d: %d blks)", static_cast<int>(s + 1),
                          static_cast<int>(z), static_cast<int>(count));
            mgr.m_prog_api_p->EvtLogPost(text);
            if (!mgr.m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<std::uint8_t>(1u << s), 0, 1)) {
                result = 1;
            }
            break;
        }
    }
    return result;
}

}  // namespace bbm_skip
