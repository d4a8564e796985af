// An independent model of the relocation table for the scheme tests: the
// replacement of each bad block by a direct count over the blocks, the table
// page byte by byte, and the spare codes placed from the bit-level references.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../../ecc/bch_reference.h"
#include "MonahansCodeReference.h"
#include "SchemeBench.h"

namespace reloctest {

using bench::u32;
using bench::u8;

constexpr u32 kNone = 0xFFFFFFFFu;

/// The (j + 1)-th block below `top` that is not bad, one block at a time.
inline std::optional<u32> CountDown(const std::set<u32>& bad, u32 j, u32 top) {
    u32 seen = 0;
    for (u32 b = top; b-- > 0;) {
        if (bad.count(b)) continue;
        if (seen++ == j) return b;
    }
    return std::nullopt;
}

/// The (j + 1)-th block from `start` up, below `limit`, that is not bad.
inline std::optional<u32> CountUp(const std::set<u32>& bad, u32 j, u32 start, u32 limit) {
    u32 seen = 0;
    for (u32 b = start; b < limit; ++b) {
        if (bad.count(b)) continue;
        if (seen++ == j) return b;
    }
    return std::nullopt;
}

/// Where the pool is and which way replacements are counted.
struct Pool {
    u32 reserved = 16;
    u32 next = 1024;  ///< the block just above the pool
    bool downward = true;
    u32 start = 0;    ///< upward: first block counted
    u32 limit = 1024; ///< upward: the device's blocks
    u32 first() const { return next - reserved; }
};

/// One socket's table: the (bad, value) entries in order, and where each bad
/// block below the pool goes.
struct Table {
    std::vector<std::pair<u32, u32>> entries;
    std::map<u32, u32> moved;
};

inline Table ModelTable(const std::set<u32>& bad, const Pool& pool) {
    Table t;
    u32 j = 0;
    for (u32 b : bad) {
        const auto rep = pool.downward ? CountDown(bad, j, pool.next) : CountUp(bad, j, pool.start, pool.limit);
        ++j;
        if (b >= pool.first()) {
            t.entries.push_back({b, 0xFFFF});
        } else {
            t.entries.push_back({b, rep.value_or(kNone) & 0xFFFF});
            if (rep) t.moved[b] = *rep;
        }
    }
    return t;
}

/// A 16-bit field as the device word reads it: low byte first on 8-bit
/// devices, high byte first in a 16-bit page buffer.
inline void PutWord(std::vector<u8>& page, std::size_t at, u32 v, u32 wordSize) {
    const u8 lo = static_cast<u8>(v), hi = static_cast<u8>(v >> 8);
    page[at] = wordSize == 2 ? hi : lo;
    page[at + 1] = wordSize == 2 ? lo : hi;
}

/// The table page before its code: "NR", the count, the entries, 0xFF up to
/// room for `reserved` entries, then the image page's own bytes.
inline std::vector<u8> ModelPage(const Table& t, u32 reserved, u32 wordSize, const std::vector<u8>& image) {
    std::vector<u8> page = image;
    std::fill(page.begin(), page.begin() + 4 + 4 * reserved, 0xFF);
    PutWord(page, 0, 0x524E, wordSize);
    PutWord(page, 2, static_cast<u32>(t.entries.size()), wordSize);
    for (std::size_t j = 0; j < t.entries.size(); ++j) {
        PutWord(page, 4 + 4 * j, t.entries[j].first, wordSize);
        PutWord(page, 6 + 4 * j, t.entries[j].second, wordSize);
    }
    return page;
}

/// Code bytes into the spare area; on 16-bit devices each device word holds
/// its first code byte low, so the buffer takes each pair swapped.
inline void PutCode(std::vector<u8>& page, std::size_t spareAt, const std::vector<u8>& code, bool swapPairs) {
    for (std::size_t i = 0; i < code.size(); ++i) page[2048 + spareAt + i] = code[swapPairs ? (i ^ 1u) : i];
}

/// The 6-byte code of each 512-byte sector k at spare 40 + 6k.
inline void PlaceSixByte(std::vector<u8>& page, u32 wordSize) {
    for (u32 k = 0; k < 4; ++k)
        PutCode(page, 40 + 6 * k, monahansref::RefMonahans6(page.data() + 512 * k, wordSize), wordSize == 2);
}

/// The two Atmel codes of each sector at spare 40 + 6k (pairs swapped on
/// 16-bit devices unless `plain`).
inline void PlaceAtmel(std::vector<u8>& page, u32 wordSize, bool plain) {
    for (u32 k = 0; k < 4; ++k)
        PutCode(page, 40 + 6 * k, monahansref::RefTwoHalves(page.data() + 512 * k), wordSize == 2 && !plain);
}

/// 0xFF in spare bytes 16k + 8 .. 16k + 15.
inline void PlaceErased(std::vector<u8>& page) {
    for (u32 k = 0; k < 4; ++k) std::fill_n(page.begin() + 2048 + 16 * k + 8, 8, u8{0xFF});
}

/// The boot ROM code (t = 16 over GF(2^15)) of the 2080 bytes at d by the
/// bit-serial division: message bytes in order, each from bit 0, the first the
/// highest coefficient; byte j of the parity holds x^(8j) in bit 7.
inline std::vector<u8> RefBootRomCode(const u8* d) {
    static const bchref::Bits g = bchref::PolyFromHex("1464A5F88435B6FF6EB11FABF673F6AE2F02BF3ECBE322A13B6F3E9EE7741");
    const bchref::Bits r = bchref::LfsrRemainder(g, bchref::LsbFirstBits(d, 2080));
    std::vector<u8> out(30, 0);
    for (std::size_t i = 0; i < 240; ++i) out[i / 8] |= static_cast<u8>(r[i] << (7 - i % 8));
    return out;
}

/// The boot ROM code reversed into spare bytes 32..61: over the page as it
/// stands, or (deviceOrder, 16-bit) over the page with every pair swapped.
inline void PlaceBootRom(std::vector<u8>& page, u32 wordSize, bool deviceOrder) {
    std::vector<u8> over = page;
    if (deviceOrder && wordSize == 2)
        for (std::size_t i = 0; i + 1 < over.size(); i += 2) std::swap(over[i], over[i + 1]);
    std::vector<u8> code = RefBootRomCode(over.data());
    std::reverse(code.begin(), code.end());
    PutCode(page, 32, code, wordSize == 2);
}

/// A bad block set as a text for failure messages.
inline std::string Describe(const std::set<u32>& bad) {
    std::string s = "{";
    for (u32 b : bad) s += std::to_string(b) + " ";
    return s + "}";
}

/// The scheme's translation of one logical block, per socket.
inline std::vector<u32> Translate(BadBlockMgr* s, u32 log) {
    u32 phys[4] = {kNone, kNone, kNone, kNone};
    s->BlockNumTranslate(log, phys);
    return {phys[0], phys[1], phys[2], phys[3]};
}

}  // namespace reloctest
