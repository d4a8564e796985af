// An independent model of skip placement for the skip scheme tests: it walks a
// socket's blocks upwards and counts the good ones, instead of running the
// schemes' window-counting loop, so that the two can be compared.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace skiptest {

/// Where each of `count` logical blocks lands when the image is laid down from
/// `start` upwards over a socket's good blocks: blocks below `start` keep their
/// own number; from `start` on, each logical block takes the next good block.
/// Empty entries: the device ran out of good blocks.
inline std::vector<std::optional<std::uint32_t>> SkipOracleMap(const std::set<std::uint32_t>& bad,
                                                               std::uint32_t count, std::uint32_t devBlocks,
                                                               std::uint32_t start = 0) {
    std::vector<std::optional<std::uint32_t>> map;
    map.reserve(count);
    std::uint32_t next = start;  // first block not yet handed out
    for (std::uint32_t log = 0; log < count; ++log) {
        if (log < start) {
            map.push_back(log);
            continue;
        }
        while (next < devBlocks && bad.count(next)) ++next;
        if (next >= devBlocks) {
            map.push_back(std::nullopt);
        } else {
            map.push_back(next++);
        }
    }
    return map;
}

}  // namespace skiptest
