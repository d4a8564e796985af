// Independent pieces of the replacement-table scheme tests: the replacement
// rule and the table pages as the targets read them, and bit-level references
// of the pages' codes (Hamming line and column parities, BCH by bit-serial
// division with the generators written out, Reed-Solomon by whole-polynomial
// long division). Nothing here uses the code under test.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "Rs1024Reference.h"

namespace rtabletest {

using u8 = std::uint8_t;
using u32 = std::uint32_t;
using Page = std::vector<u8>;

constexpr u32 kMain = 2048;
constexpr u32 kFull = 2112;

// --- codes --------------------------------------------------------------------------

/// The 3-byte Hamming code of 512 bytes, complemented: line parities LPk over
/// the bytes whose index has bit k set (LPk' clear), column parities over the
/// XOR of all bytes; bit 7 first LP3 LP3' .. LP0 LP0', LP7 .. LP4', CP4 CP4'
/// CP2 CP2' CP1 CP1' LP8 LP8'.
inline std::array<u8, 3> Hamming(const u8* d) {
    const auto par = [](unsigned x) { return static_cast<unsigned>(__builtin_popcount(x) & 1); };
    unsigned lp[9] = {}, lpn[9] = {}, x = 0;
    for (unsigned i = 0; i < 512; ++i) {
        x ^= d[i];
        for (int k = 0; k < 9; ++k) ((i >> k) & 1u ? lp[k] : lpn[k]) ^= par(d[i]);
    }
    const auto pair = [&](unsigned a, unsigned b) { return (a << 1) | b; };
    unsigned b0 = 0, b1 = 0;
    for (int k = 3; k >= 0; --k) b0 = (b0 << 2) | pair(lp[k], lpn[k]);
    for (int k = 7; k >= 4; --k) b1 = (b1 << 2) | pair(lp[k], lpn[k]);
    unsigned b2 = pair(par(x & 0xF0), par(x & 0x0F));
    b2 = (b2 << 2) | pair(par(x & 0xCC), par(x & 0x33));
    b2 = (b2 << 2) | pair(par(x & 0xAA), par(x & 0x55));
    b2 = (b2 << 2) | pair(lp[8], lpn[8]);
    return {static_cast<u8>(~b0), static_cast<u8>(~b1), static_cast<u8>(~b2)};
}

/// Remainder of the message bits (bytes bit 7 first, then `zeros` zero bits)
/// times x^deg by g (g[i] = coefficient of x^i), packed after `lead` zero bits
/// most significant bit first into 7 bytes.
inline std::array<u8, 7> BchParity(const std::vector<u8>& g, const std::vector<u8>& msg, int zeros, int lead) {
    const std::size_t deg = g.size() - 1;
    std::vector<u8> reg(deg, 0);
    const auto step = [&](u8 bit) {
        const u8 fb = static_cast<u8>(bit ^ reg[deg - 1]);
        for (std::size_t i = deg - 1; i > 0; --i) reg[i] = static_cast<u8>(reg[i - 1] ^ (fb & g[i]));
        reg[0] = static_cast<u8>(fb & g[0]);
    };
    for (u8 b : msg)
        for (int k = 7; k >= 0; --k) step(static_cast<u8>((b >> k) & 1));
    for (int z = 0; z < zeros; ++z) step(0);
    std::array<u8, 7> out{};
    int pos = lead;
    for (std::size_t i = deg; i-- > 0; ++pos)
        if (reg[i]) out[static_cast<std::size_t>(pos / 8)] = static_cast<u8>(out[static_cast<std::size_t>(pos / 8)] | (0x80u >> (pos % 8)));
    return out;
}

/// g of the Broadcom-style code over GF(2^14): the listed exponents.
inline const std::vector<u8>& Gf14Generator() {
    static const std::vector<u8> g = [] {
        std::vector<u8> c(57, 0);
        for (int e : {0, 2, 4, 5, 6, 8, 9, 11, 12, 14, 16, 17, 18, 20, 21, 25, 26, 33, 35, 36, 37, 40, 41, 43, 47, 48,
                      51, 52, 53, 55, 56})
            c[static_cast<std::size_t>(e)] = 1;
        return c;
    }();
    return g;
}

/// g of the BCM code over GF(2^13): 0x14523043AB86AB.
inline const std::vector<u8>& Gf13Generator() {
    static const std::vector<u8> g = [] {
        const std::uint64_t v = 0x14523043AB86ABull;
        std::vector<u8> c(53, 0);
        for (int i = 0; i <= 52; ++i) c[static_cast<std::size_t>(i)] = static_cast<u8>((v >> i) & 1u);
        return c;
    }();
    return g;
}

/// Spare chunks of a 2048-byte main area: chunk i bytes 0..8 0xFF, 9..15 the
/// 7 parity bytes over the sector and nine 0xFF (`zeros` zero bits and `lead`
/// as the code packs them).
inline void ChunkCodes(Page& page, const std::vector<u8>& g, int zeros, int lead) {
    for (u32 i = 0; i < 4; ++i) {
        std::vector<u8> msg(page.begin() + 512 * i, page.begin() + 512 * (i + 1));
        msg.resize(521, 0xFF);
        const auto p = BchParity(g, msg, zeros, lead);
        std::fill_n(page.begin() + kMain + 16 * i, 9, 0xFF);
        std::copy(p.begin(), p.end(), page.begin() + kMain + 16 * i + 9);
    }
}

/// The Reed-Solomon code of one 528-byte sector into its spare bytes 6..15.
inline void SectorCode(u8* sector) {
    const auto code = rs1024ref::SectorCheckBytes(sector, sector + 512);
    std::copy(code.begin(), code.end(), sector + 512 + 6);
}

// --- the replacement rule -------------------------------------------------------------

struct Rule {
    u32 first, lowest;  // candidates from first down to lowest
    u32 replaceBelow;   // bad blocks below it are replaced, lowest first
    bool countMade;     // the count: replacements made + passed over, else listed below countBelow + passed over
    u32 countBelow;
};

struct Replacements {
    std::vector<std::pair<u32, u32>> pairs;  // every listed block with its replacement (0: none)
    u32 cnt = 0;
    u32 redirect = 0;  // the block below the last replacement (first when none)
    bool exhausted = false;
};

inline Replacements Replace(const std::set<u32>& bad, const Rule& r) {
    Replacements out;
    u32 cand = r.first, made = 0, passed = 0, last = 0;
    bool any = false;
    for (u32 b : bad) {
        u32 rep = 0;
        if (b < r.replaceBelow) {
            while (cand >= r.lowest && bad.count(cand)) --cand, ++passed;
            if (cand >= r.lowest) {
                rep = cand;
                last = cand--;
                any = true;
                ++made;
            } else {
                out.exhausted = true;
            }
        }
        out.pairs.emplace_back(b, rep);
    }
    u32 below = 0;
    for (u32 b : bad) below += b < r.countBelow;
    out.cnt = r.countMade ? made + passed : below + passed;
    out.redirect = any ? last - 1 : r.first;
    return out;
}

inline void Le(u8* at, u32 v, int n) {
    for (int i = 0; i < n; ++i) at[i] = static_cast<u8>(v >> (8 * i));
}
inline void Be(u8* at, u32 v, int n) {
    for (int i = 0; i < n; ++i) at[i] = static_cast<u8>(v >> (8 * (n - 1 - i)));
}

/// The 16-bit table page: 81 7E, count, {bad, replacement} of the listed blocks
/// below `entriesBelow`, 0xFF elsewhere; the Hamming code at spare 6..8.
inline Page HyundaiPage(const Replacements& r, u32 entriesBelow) {
    Page p(kFull, 0xFF);
    p[0] = 0x81;
    p[1] = 0x7E;
    Le(&p[2], r.cnt, 2);
    u32 at = 4;
    for (const auto& [b, rep] : r.pairs) {
        if (b >= entriesBelow) continue;
        Le(&p[at], b, 2);
        Le(&p[at + 2], rep, 2);
        at += 4;
    }
    const auto h = Hamming(p.data());
    std::copy(h.begin(), h.end(), p.begin() + kMain + 6);
    return p;
}

/// The 32-bit big-endian table page (main 0x00) with the chunk codes of `g`.
inline Page Be32Page(const Replacements& r, u32 entriesBelow, const std::vector<u8>& g, int zeros, int lead) {
    Page p(kFull, 0x00);
    Be(&p[0], 0x8192A5A7u, 4);
    Be(&p[4], r.cnt, 4);
    Be(&p[8], r.redirect, 4);
    u32 at = 12;
    for (const auto& [b, rep] : r.pairs) {
        if (b >= entriesBelow) continue;
        Be(&p[at], b, 4);
        Be(&p[at + 4], rep, 4);
        at += 8;
    }
    ChunkCodes(p, g, zeros, lead);
    return p;
}

/// A page of four 528-byte sectors carrying `stream` in their data parts.
inline Page SectorPage(const std::vector<u8>& stream) {
    Page p(kFull, 0x00);
    for (u32 i = 0; i < 4; ++i) std::fill_n(p.begin() + 528 * i + 512, 16, 0xFF);
    for (std::size_t t = 0; t < stream.size(); ++t) p[528 * (t / 512) + t % 512] = stream[t];
    for (u32 i = 0; i < 4; ++i) SectorCode(&p[528 * i]);
    return p;
}

/// The 32-bit little-endian table stream (A6 A5 92 81, count, next free block,
/// pairs of the listed blocks below 960).
inline std::vector<u8> Le32Stream(const Replacements& r) {
    std::vector<u8> s(12, 0);
    Le(&s[0], 0x8192A5A6u, 4);
    Le(&s[4], r.cnt, 4);
    Le(&s[8], r.redirect, 4);
    for (const auto& [b, rep] : r.pairs) {
        if (b >= 960) continue;
        s.resize(s.size() + 8, 0);
        Le(&s[s.size() - 8], b, 4);
        Le(&s[s.size() - 4], rep, 4);
    }
    return s;
}

}  // namespace rtabletest
