// Independent models of the FlashFX layouts for the tests: where a socket's map
// copies, replacements and header blocks go, and the bytes of the map page
// and of the dBBM header, written from the target's rules in a form of their
// own (sets of blocks and lists of free ones rather than the scheme's walks).
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "../../ecc/test_hamming_reference.h"

namespace fxmodel {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

constexpr u32 kFree = 0xFFFFFFFFu, kBad = 0x7FFFFFFEu, kMap = 0x7FFFFFFFu;

/// value with bit `pos` set or cleared so that the value has an odd number of 1 bits.
inline u32 Odd(u32 value, int pos) {
    const u32 bit = u32{1} << pos;
    value &= ~bit;
    return (std::popcount(value) % 2 == 0) ? value | bit : value;
}

/// One socket's map as the flash layer reads it.
struct Fx3Map {
    bool ok = true;
    std::vector<u32> entries;   ///< R entries: entry k describes block D - 1 - k
    u32 firstCopy = 0;          ///< the lower map block
    std::map<u32, u32> rep;     ///< bad block -> its replacement
};

/// The 3.0 layer's rule: bad reserve blocks marked; the map copies on the first
/// two adjacent good reserve blocks counted from the top (entries 0..R-2, the
/// pair excluded); every bad block below the reserve, lowest first,
/// on the highest reserve block still free.
inline Fx3Map Model30(u32 D, u32 R, const std::set<u32>& bad) {
    Fx3Map m;
    m.entries.assign(R, kFree);
    for (u32 b : bad)
        if (b >= D - R) m.entries[D - 1 - b] = kBad;
    std::optional<u32> pair;
    for (u32 k = 0; (k + 2 < R || (k == 0 && R == 2)) && !pair; ++k)
        if (m.entries[k] == kFree && m.entries[k + 1] == kFree) pair = k;
    if (!pair) return {false, {}, 0, {}};
    m.entries[*pair] = m.entries[*pair + 1] = kMap;
    m.firstCopy = D - 2 - *pair;
    std::vector<u32> freeBlocks;  // highest first
    for (u32 k = 0; k < R; ++k)
        if (m.entries[k] == kFree) freeBlocks.push_back(D - 1 - k);
    std::size_t next = 0;
    for (u32 b : bad) {
        if (b >= D - R) continue;
        if (next == freeBlocks.size()) return {false, {}, 0, {}};
        const u32 r = freeBlocks[next++];
        m.rep[b] = r;
        m.entries[D - 1 - r] = b | 0x80000000u;
    }
    return m;
}

/// The rule from the top (Marvell and TI): from the top, a bad block is passed
/// and a good block whose lower neighbour is bad is given up with it until two
/// good blocks stand together (the map pair); below the pair every bad block
/// below the reserve (and at or above `start`), lowest first, takes the next
/// good block downwards; every other bad reserve block is marked bad. With a
/// non-zero `start` replacement entries hold (bad - start) with odd parity in
/// bit 31.
inline Fx3Map ModelTop(u32 D, u32 R, const std::set<u32>& bad, u32 start = 0) {
    Fx3Map m;
    m.entries.assign(R, kFree);
    const auto isBad = [&](long b) { return bad.count(static_cast<u32>(b)) != 0; };
    const auto entry = [&](long b) -> u32& { return m.entries[static_cast<std::size_t>(long(D) - 1 - b)]; };
    const long low = long(D) - long(R);
    long t = long(D) - 1;
    while (isBad(t) || isBad(t - 1)) t -= isBad(t) ? 1 : 2;
    if (t - 1 < low) return {false, {}, 0, {}};
    for (long b = long(D) - 1; b > t; --b) entry(b) = kBad;
    entry(t) = entry(t - 1) = kMap;
    m.firstCopy = static_cast<u32>(t - 1);
    long next = t - 2;
    for (u32 b : bad) {
        if (long(b) >= low || b < start) continue;
        while (next >= low && isBad(next)) entry(next--) = kBad;
        if (next < low) return {false, {}, 0, {}};
        m.rep[b] = static_cast<u32>(next);
        entry(next--) = start == 0 ? (b | 0x80000000u) : Odd(b - start, 31);
    }
    for (u32 b : bad)
        if (long(b) >= low && entry(b) == kFree) entry(b) = kBad;
    return m;
}

/// The bytes of a FlashFX 3.0 map page (main area of `mainBytes`, spare FF)
/// on an 8-bit device.
struct Fx3Header {
    u32 blocks;    ///< blocks below the reserve area
    u16 blockSize; ///< the block size field, parity bit included
    u16 pageSize;
    u32 reserve;
};
inline std::vector<u8> Fx3Page(const Fx3Header& h, u32 copy, const std::vector<u32>& entries, u32 mainBytes,
                               u32 spareBytes) {
    std::vector<u8> p(mainBytes + spareBytes, 0xFF);
    const u8 sig[8] = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C};
    std::copy(sig, sig + 8, p.begin());
    const auto le = [&](u32 at, u32 v, int bytes) {
        for (int i = 0; i < bytes; ++i) p[at + i] = static_cast<u8>(v >> (8 * i));
    };
    const u32 blocks = Odd(h.blocks, 31), reserve = Odd(h.reserve, 15);
    le(8, blocks, 4);
    le(12, h.blockSize, 2);
    le(14, copy == 0 ? 0 : 0xFFFF, 2);
    le(16, blocks, 4);
    le(20, h.blockSize, 2);
    le(22, h.pageSize, 2);
    le(26, reserve, 2);
    le(28, reserve, 2);
    for (std::size_t k = 0; k < entries.size(); ++k) le(32 + 4 * static_cast<u32>(k), entries[k], 4);
    return p;
}

/// The header and replacements of a FlashFX Pro 3.3 (dBBM) socket.
struct Dbbm {
    bool ok = true;
    u32 highest = 0;          ///< the highest good block
    u32 below = 0;            ///< the next good block below it
    std::map<u32, u32> rep;   ///< bad block -> the block holding its data
};

inline Dbbm Failed() {
    Dbbm m;
    m.ok = false;
    return m;
}

/// The 3.3 rule: the two highest good blocks (the highest above D - B, the
/// next at D - B or above); every bad block at or below D - B, lowest first,
/// on the next free good block from the top (the two header blocks passed),
/// never below D - R and never on a block that `imageOwns`; bad blocks above
/// D - B stand for themselves.
template <class Owns>
inline Dbbm ModelDbbm(u32 D, u32 B, u32 R, const std::set<u32>& bad, Owns imageOwns) {
    Dbbm m;
    long h = long(D) - 1;
    while (bad.count(static_cast<u32>(h))) --h;
    if (h != long(D) - 1 && h <= long(D) - long(B)) return Failed();
    long l = h - 1;
    while (bad.count(static_cast<u32>(l))) --l;
    if (l != h - 1 && l < long(D) - long(B)) return Failed();
    m.highest = static_cast<u32>(h);
    m.below = static_cast<u32>(l);
    long next = long(D) - 1;
    for (u32 b : bad) {
        if (long(b) > long(D) - long(B)) {
            m.rep[b] = b;
            continue;
        }
        while (next == h || next == l || bad.count(static_cast<u32>(next)) || imageOwns(static_cast<u32>(next))) --next;
        if (next < long(D) - long(R)) return Failed();
        m.rep[b] = static_cast<u32>(next--);
    }
    return m;
}

/// The dBBM header bytes (8-bit device) of `R` described blocks, the serial,
/// field 36 and the entries (block -> value), the CRC at 44 left zero.
inline std::vector<u8> DbbmBytes(u32 D, u32 R, u32 pagesPerBlock, u32 mainBytes, u32 serial, u32 field36,
                                 const std::map<u32, u32>& entries) {
    std::vector<u8> h(48 + 4 * R, 0xFF);
    const auto le = [&](u32 at, u32 v, int bytes) {
        for (int i = 0; i < bytes; ++i) h[at + i] = static_cast<u8>(v >> (8 * i));
    };
    const char* sig = "dBBM5.00";
    std::copy(sig, sig + 8, h.begin());
    u32 n = 1;
    while ((u32{1} << n) < mainBytes) ++n;
    le(8, serial, 4);
    le(12, 12, 4);
    le(16, pagesPerBlock, 2);
    le(18, n, 1);
    le(19, 0, 1);
    le(20, R, 2);
    le(22, 0, 2);
    le(24, D - R, 4);
    le(28, R, 4);
    le(32, 1, 4);
    le(36, field36 & 0xFFFFFFu, 3);
    le(39, 0, 1);
    le(40, 0, 4);
    le(44, 0, 4);
    for (const auto& [blk, v] : entries) le(44 + 4 * (D - blk), v, 4);
    return h;
}

/// The 3-byte software code of a 512-byte sector as the FlashFX 4.1 layer
/// checks it: the complemented line parities LP15..LP8 and LP7..LP0, then
/// CP5..CP0 complemented over two 1 bits.
inline std::vector<u8> Dcl41Code(const u8* sector) {
    const ecctest::RefParities p = ecctest::ReferenceParities(sector, 512);
    return {static_cast<u8>(~ecctest::PackNamed(p, "LP15 LP14 LP13 LP12 LP11 LP10 LP9 LP8")),
            static_cast<u8>(~ecctest::PackNamed(p, "LP7 LP6 LP5 LP4 LP3 LP2 LP1 LP0")),
            static_cast<u8>(~ecctest::PackNamed(p, "CP5 CP4 CP3 CP2 CP1 CP0 0 0"))};
}

/// NANDCalcSwEcc from its definition: each 1 bit of address a toggles bit k
/// when bit k of a is 1 and bit 12 + k when it is 0.
inline u32 RefSwEcc(const u8* d, std::size_t n) {
    u32 code = 0;
    for (std::size_t i = 0; i < n; ++i)
        for (unsigned bit = 0; bit < 8; ++bit)
            if ((d[i] >> bit) & 1u)
                for (unsigned k = 0; k < 12; ++k) code ^= (((8 * i + bit) >> k) & 1u) ? (1u << k) : (1u << (12 + k));
    return code;
}

/// The sector code of the BCM5892 and Tera targets: NANDCalcSwEcc complemented, low byte first.
inline std::vector<u8> SwEccSectorCode(const u8* sector) {
    const u32 e = RefSwEcc(sector, 512);
    return {static_cast<u8>(~e), static_cast<u8>(~(e >> 8)), static_cast<u8>(~(e >> 16))};
}

/// The header page a socket's spare must show: the image's spare with the
/// fixed bytes, the sector codes at `eccAt` and, when `covers`, the short code
/// of spare bytes 0 .. covers - 1 after them.
inline std::vector<u8> HeaderSpare(const std::vector<u8>& page, u32 mainBytes, const std::map<u32, u8>& fixed,
                                   u32 eccAt, u32 covers) {
    std::vector<u8> sp(page.begin() + mainBytes, page.end());
    for (const auto& [at, v] : fixed) sp[at] = v;
    const u32 sectors = mainBytes / 512;
    for (u32 k = 0; k < sectors; ++k) {
        const std::vector<u8> c = SwEccSectorCode(page.data() + 512 * k);
        for (u32 i = 0; i < 3; ++i)
            if (eccAt + 3 * k + i < sp.size()) sp[eccAt + 3 * k + i] = c[i];
    }
    if (covers > 0) {
        std::vector<u8> frame(512, 0xFF);
        std::copy(sp.begin(), sp.begin() + covers, frame.begin());
        const u32 e = RefSwEcc(frame.data(), 512);
        const u8 t1 = static_cast<u8>(~(e >> 8)), t2 = static_cast<u8>(~(e >> 16));
        const u32 at = eccAt + 3 * sectors;
        if (at < sp.size()) sp[at] = static_cast<u8>(~e);
        if (at + 1 < sp.size()) sp[at + 1] = static_cast<u8>((t1 >> 4) | (t2 << 4));
    }
    return sp;
}

/// The fixed spare bytes of the header pages: BCM5892 and Tera, by main-area size.
inline const std::map<u32, u8> kBcm2048{{1, 0x0F}, {2, 0x42}, {3, 0x64}, {4, 0xD9}, {5, 0x12}};
inline const std::map<u32, u8> kBcm512{{4, 0x0F}, {0, 0x42}, {1, 0x64}, {2, 0xD9}, {3, 0x12}};
inline const std::map<u32, u8> kTera2048{{0, 0xFF}, {1, 0x0F}, {2, 0x42},  {3, 0x64},
                                         {4, 0xD9}, {5, 0x12}, {44, 0xC2}, {45, 0xC2}};
inline const std::map<u32, u8> kTera512{{0, 0x42}, {1, 0x64}, {2, 0xD9},  {3, 0x12},
                                        {4, 0x0F}, {5, 0xFF}, {11, 0xC2}, {12, 0xC2}};

}  // namespace fxmodel
