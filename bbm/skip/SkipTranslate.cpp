/*
 * Turns a logical block into one physical block per socket by stepping over listed bad blocks,
 * with a variant that pins logical block 0.
 */
#include "SkipTranslate.h"

namespace bbm_skip {

void SkipTranslate(BadBlockMgr& mgr, std::uint32_t log, std::uint32_t* phys, std::uint32_t start,
                   const char* file) {
    for (std::uint32_t s = 0; s < BadBlockMgr::MAX_SOCKET_NUM; ++s) phys[s] = log;

    for (std::uint32_t s = 0; s < BadBlockMgr::MAX_SOCKET_NUM; ++s) {
        const BadBlockMgr::BadBlkTable* list = mgr.m_bad_blk_list[s];
        const std::uint32_t listed = list != nullptr ? mgr.BadBlockNum[s] : 0u;
        // 64-bit window bounds: p + 1 can never wrap back into the device.
        std::uint64_t p = log;
        std::uint64_t b = start;
        std::uint32_t count;
        // With bad blocks 2, 3 and 5, log 3 and start 0: window [0, 3] counts 2, so p is 5; [4, 5]
        // counts 1, so p is 6; [6, 6] counts none and 6 stands. The list may be in any order but
        // must name a block only once, since each entry in the window counts.
        do {
            count = 0;
            for (std::uint32_t k = 0; k < listed; ++k) {
                const std::uint64_t bad = list[k].bad_blk;
                if (bad >= b && bad <= p) ++count;
            }
            b = p + 1;
            p += count;
        } while (count != 0);

        // A result past 32 bits saturates rather than wrapping onto a real block.
        phys[s] = p > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(p);
        if (p >= mgr.m_dev_blocks) {
            mgr.m_prog_api_p->ErrorThrow(40, __LINE__, file, nullptr);
        }
    }
}

void SkipTranslateBlock0Fixed(BadBlockMgr& mgr, std::uint32_t log, std::uint32_t* phys, std::uint32_t start,
                              const char* file) {
    if (log == 0) {
        for (std::uint32_t s = 0; s < BadBlockMgr::MAX_SOCKET_NUM; ++s) phys[s] = 0;
        return;
    }
    SkipTranslate(mgr, log, phys, start, file);
}

}  // namespace bbm_skip
