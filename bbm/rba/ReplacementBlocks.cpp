#include "ReplacementBlocks.h"

#include <algorithm>

namespace rba {

using u32 = std::uint32_t;

bool Listed(const BadBlockMgr::BadBlkTable* list, u32 n, u32 blk) {
    const auto* end = list + n;
    const auto* it =
        std::lower_bound(list, end, blk, [](const BadBlockMgr::BadBlkTable& e, u32 b) { return e.bad_blk < b; });
    return it != end && it->bad_blk == blk;
}

u32 NextUnlisted(const BadBlockMgr::BadBlkTable* list, u32 n, u32 from, Toward dir, u32 lo, u32 hi) {
    std::int64_t b = from;
    const std::int64_t step = dir == Toward::Up ? 1 : -1;
    for (; b >= lo && b < hi; b += step)
        if (!Listed(list, n, static_cast<u32>(b))) return static_cast<u32>(b);
    return kNoReplacement;
}

u32 NthUnlisted(const BadBlockMgr::BadBlkTable* list, u32 n, u32 k, u32 from, Toward dir, u32 lo, u32 hi) {
    u32 b = from;
    for (u32 i = 0;; ++i) {
        b = NextUnlisted(list, n, b, dir, lo, hi);
        if (b == kNoReplacement || i == k) return b;
        if (dir == Toward::Up) {
            if (b + 1 >= hi) return kNoReplacement;
            ++b;
        } else {
            if (b <= lo) return kNoReplacement;
            --b;
        }
    }
}

}  // namespace rba
