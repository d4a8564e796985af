#include "rba/XsrReplacement.h"

namespace xsr {

bool PlaceReplacements(const ReplacementArea& area, BadBlockMgr::BadBlkTable* list, std::uint32_t count,
                       std::uint32_t* up, std::uint32_t* down) {
    using i64 = long long;
    const i64 dev = area.devBlocks;
    std::vector<bool> bad(area.devBlocks, false);
    for (std::uint32_t i = 0; i < count; ++i)
        if (list[i].bad_blk < area.devBlocks) bad[list[i].bad_blk] = true;

    // The frontiers never leave the device: a walk that would is an exhausted RBA.
    const auto goodUp = [&](i64 b) {
        while (b < dev && bad[static_cast<std::size_t>(b)]) ++b;
        return b;
    };
    const auto goodDown = [&](i64 b) {
        while (b >= 0 && bad[static_cast<std::size_t>(b)]) --b;
        return b;
    };

    i64 lastDown = dev;  // the lowest block taken downward so far
    i64 next = dev - 1;
    for (std::uint32_t k = 0; k < area.downBlocks; ++k) {
        lastDown = goodDown(next);
        if (lastDown < 0) return false;
        down[k] = static_cast<std::uint32_t>(lastDown);
        next = lastDown - 1;
    }
    i64 downFrontier = next;

    i64 lastUp = -1;  // the highest block taken upward so far
    next = area.rbaStart;
    for (std::uint32_t k = 0; k < area.upBlocks; ++k) {
        lastUp = goodUp(next);
        if (lastUp >= dev) return false;
        up[k] = static_cast<std::uint32_t>(lastUp);
        next = lastUp + 1;
    }
    i64 upFrontier = next;

    for (std::uint32_t i = 0; i < count; ++i) {
        BadBlockMgr::BadBlkTable& e = list[i];
        const std::uint32_t b = e.bad_blk;
        if (b >= area.rbaStart) {
            e.rep_blk = b;
        } else if (b < area.replacedFrom) {
            continue;  // skipped over in its own area, not replaced
        } else if (b < area.unlockedStart) {
            lastDown = goodDown(downFrontier);
            if (lastDown < 0) return false;
            e.rep_blk = static_cast<std::uint32_t>(lastDown);
            downFrontier = lastDown - 1;
        } else {
            lastUp = goodUp(upFrontier);
            if (lastUp >= dev) return false;
            e.rep_blk = static_cast<std::uint32_t>(lastUp);
            upFrontier = lastUp + 1;
        }
    }
    return lastUp < lastDown;
}

}  // namespace xsr
