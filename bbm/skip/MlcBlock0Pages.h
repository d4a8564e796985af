// The pages of logical block 0 that the multi-level-cell skip schemes leave
// unprogrammed (erased): their targets' boot code keeps its own data there and
// expects to find those pages erased. Pages past a device's block never occur.
#pragma once

#include <cstdint>
#include <span>

namespace bbm_skip {

/// "Skip Bad Blocks for MLC".
inline constexpr std::uint32_t kMlcBlock0Pages[] = {2, 3, 4, 5, 126, 127};
/// "Skip bad blocks MLC2", "MLC4" and "MLC5".
inline constexpr std::uint32_t kMlc2Block0Pages[] = {4, 5, 6, 7, 8, 9, 126, 127};

/// After a PageDataGet: clears all four data pointers when `blk` is logical
/// block 0 and `page` is one of `pages` (the page is neither programmed nor verified).
inline void LeaveOutBlock0Pages(std::uint32_t blk, std::uint32_t page, std::span<const std::uint32_t> pages,
                                std::uint8_t** data) {
    if (blk != 0) return;
    for (std::uint32_t p : pages) {
        if (p != page) continue;
        for (int s = 0; s < 4; ++s) data[s] = nullptr;
        return;
    }
}

}  // namespace bbm_skip
