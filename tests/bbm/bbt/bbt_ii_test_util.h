// Shared pieces of the table-block scheme tests: an independent model of the
// skip placement, a direct PageDataGet over a window the test owns (to show
// that a scheme never writes the host's image), and small page builders.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "BadBlockMgr.h"
#include "SchemeBench.h"

namespace bbt2test {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using Page = std::vector<u8>;
constexpr u32 kNone = 0xFFFFFFFFu;

/// Logical block `log` on a socket with these bad blocks: its (log + 1)-th good block.
inline u32 SkipModel(const std::set<u32>& bad, u32 log) {
    u32 seen = 0;
    for (u32 b = 0;; ++b) {
        if (bad.count(b)) continue;
        if (seen++ == log) return b;
    }
}

/// The k-th good block counted down from `top` (k from 0).
inline u32 TopDownModel(const std::set<u32>& bad, u32 top, u32 k) {
    for (u32 b = top + 1; b-- > 0;) {
        if (bad.count(b)) continue;
        if (k-- == 0) return b;
    }
    return kNone;
}

/// Calls PageDataGet for every page of logical block `blk` over a window of
/// that block the test owns (every byte 0x5A + page) and answers whether the
/// window still holds what it held.
inline bool WindowUntouched(BadBlockMgr* scheme, const bench::Geometry& g, u32 blk) {
    const u32 pb = g.pageBytes();
    std::vector<u8> window(std::size_t(g.pages_per_blk) * pb);
    for (u32 p = 0; p < g.pages_per_blk; ++p)
        std::fill_n(window.begin() + std::size_t(p) * pb, pb, static_cast<u8>(0x5A + p));
    const std::vector<u8> before = window;
    ImagePageInfo info{};
    info.beg_data_p = window.data();
    info.end_data_p = window.data() + window.size() - 1;
    info.setBegAddr(std::uint64_t(blk) * g.pages_per_blk * pb);
    info.beg_sector = blk;
    info.num_sectors = 1;
    for (u32 p = 0; p < g.pages_per_blk; ++p) {
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_GANG;
        u8* data[4] = {};
        scheme->PageDataGet(blk, p, mode, data, info);
    }
    return window == before;
}

}  // namespace bbt2test
