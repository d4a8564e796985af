// Independent models of the pages of "BBM ZIMG" and "L5000 Multiple Partition
// style", built from the layout descriptions alone: a bit-by-bit Hamming code, a
// bit-serial BCH division over the generator written out by hand, a word CRC
// with its table built bit by bit. Nothing here calls the code under test.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "../../ecc/bch_reference.h"
#include "../mpf/mpf_test_util.h"

namespace zimgtest {

using u8 = std::uint8_t;
using u32 = std::uint32_t;
using Page = std::vector<u8>;
using mpftest::Part;

constexpr u32 kMain = 2048;
constexpr u32 kPageBytes = 2112;

// --- ZIMG ----------------------------------------------------------------------------------

/// The Hamming code of a 512-byte sequence, bit by bit: byte 0 bit 2k / 2k + 1
/// the parity of the bytes whose index bit k is 0 / 1 (k = 0..3), byte 1 the
/// same for index bits 4..7, byte 2 bits 0 / 1 for index bit 8 and bits 2 + 2k /
/// 3 + 2k the parity of the bits whose position bit k is 0 / 1.
inline void RefHamming(const u8* x, u8* code) {
    u32 c = 0;  // bit n of the 24-bit code, byte n / 8
    for (u32 i = 0; i < 512; ++i)
        for (u32 b = 0; b < 8; ++b) {
            if (!((x[i] >> b) & 1)) continue;
            for (u32 k = 0; k < 9; ++k) c ^= 1u << (2 * k + ((i >> k) & 1));
            for (u32 k = 0; k < 3; ++k) c ^= 1u << (18 + 2 * k + ((b >> k) & 1));
        }
    code[0] = static_cast<u8>(c), code[1] = static_cast<u8>(c >> 8), code[2] = static_cast<u8>(c >> 16);
}

inline u32 Parity(const u8* x, u32 n) {
    u32 p = 0;
    for (u32 i = 0; i < n; ++i) p ^= static_cast<u32>(__builtin_popcount(x[i]) & 1);
    return p;
}

/// Spare slot k of a page: the code (over the 4-byte-reversed sector when
/// `reversed`), "AFM", the halves' parities.
inline void RefSlots(Page& page, bool reversed) {
    for (u32 k = 0; k < 4; ++k) {
        u8 msg[512];
        const u8* sector = &page[512 * k];
        for (u32 i = 0; i < 512; ++i) msg[i] = reversed ? sector[(i & ~3u) + 3 - (i & 3u)] : sector[i];
        u8* slot = &page[kMain + 16 * k];
        RefHamming(msg, slot);
        slot[3] = 'A', slot[4] = 'F', slot[5] = 'M';
        slot[6] = static_cast<u8>(Parity(sector, 256) | (Parity(sector + 256, 256) << 1));
    }
}

/// Table page: the two-bit map in natural order, codes over reversed groups, the signature at 2056.
inline Page ZimgTablePage(const std::set<u32>& bad, bool main) {
    Page p(kPageBytes, 0xFF);
    for (u32 b : bad) p[b / 4] = static_cast<u8>(p[b / 4] & ~(3u << (2 * (b % 4))));
    RefSlots(p, true);
    std::memcpy(&p[kMain + 8], main ? "Bbt0" : "1tbB", 4);
    p[kMain + 12] = 0x01;
    return p;
}

/// The word CRC with a table built bit by bit: crc = ~w0; per word four
/// table steps (most-significant-first table, right shift), XOR the word; ~crc.
inline u32 RefCrcWords(const std::vector<u32>& w) {
    u32 t[256];
    for (u32 i = 0; i < 256; ++i) {
        u32 c = i << 24;
        for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        t[i] = c;
    }
    u32 crc = ~w[0];
    for (std::size_t k = 1; k < w.size(); ++k) {
        for (int r = 0; r < 4; ++r) crc = t[crc & 0xFF] ^ (crc >> 8);
        crc ^= w[k];
    }
    return ~crc;
}

/// Block head of a partition on a socket with these bad blocks.
inline std::vector<u8> ZimgHead(u32 version, u32 total, const Part& part, const std::set<u32>& bad) {
    std::vector<u32> w(32767, 0);
    w[0] = version;
    const std::optional<u32> base = mpftest::ModelBlock(bad, part, part.start);
    for (u32 j = 0; j < total; ++j) {
        const std::optional<u32> at = mpftest::ModelBlock(bad, part, part.start + 3 + j);
        w[1 + j] = base && at ? *at - *base : 0xFFFFFFFFu;
    }
    w.push_back(RefCrcWords(w));
    std::vector<u8> out(4 * w.size());
    for (std::size_t i = 0; i < w.size(); ++i)
        for (u32 k = 0; k < 4; ++k) out[4 * i + k] = static_cast<u8>(w[i] >> (8 * k));
    return out;
}

/// Page p of a head block.
inline Page ZimgHeadPage(const std::vector<u8>& head, u32 p) {
    Page page(kPageBytes, 0xFF);
    std::memcpy(page.data(), &head[std::size_t(p) * kMain], kMain);
    RefSlots(page, false);
    return page;
}

/// Top-down: the k-th good block among the last four (none when fewer are good).
inline std::optional<u32> TableBlockModel(const std::set<u32>& bad, u32 k, u32 blocks = 1024) {
    for (u32 b = blocks; b-- > blocks - 4;)
        if (!bad.count(b) && k-- == 0) return b;
    return std::nullopt;
}

// --- L5000 ---------------------------------------------------------------------------------

/// The 7-byte BCH code (t = 4 over GF(2^13), x^13 + x^4 + x^3 + x + 1) of n bytes
/// by a bit-serial division over the generator, most significant bit first.
inline std::vector<u8> RefBch(const u8* data, std::size_t n) {
    static const bchref::Bits g = bchref::PolyFromHex("14523043AB86AB");
    const bchref::Bits r = bchref::LfsrRemainder(g, bchref::MsbFirstBits(data, n));
    bchref::Bits hi(r.rbegin(), r.rend());
    return bchref::PackMsb(hi, 7);
}

inline void RefL5000Codes(Page& p) {
    for (u32 u = 0; u < 4; ++u) {
        const std::vector<u8> c = RefBch(&p[519 * u], 512);
        std::copy(c.begin(), c.end(), p.begin() + 519 * u + 512);
    }
    const std::vector<u8> c = RefBch(&p[2076], 29);
    std::copy(c.begin(), c.end(), p.begin() + 2105);
}

/// The bad block page of a socket: 0x3F at 2g + 1 + 7 (g / 256), the extra signature, the codes.
inline Page L5000BadBlockPage(const std::set<u32>& bad) {
    Page p(kPageBytes, 0xFF);
    for (u32 g : bad)
        if (g < 1024) p[2 * g + 1 + 7 * (g / 256)] = 0x3F;
    const u8 sig[4] = {0xBB, 0xBB, 0xAC, 0xAC};
    std::memcpy(&p[2076 + 8], sig, 4);
    RefL5000Codes(p);
    return p;
}

/// The signature page with the code bytes the layout lists as constants.
inline Page L5000SignaturePage() {
    Page p(kPageBytes, 0xFF);
    p[3] = 0x00;
    const u8 sig[4] = {0xBB, 0xBB, 0xAC, 0xAC};
    std::memcpy(&p[28], sig, 4);
    const u8 unit0[7] = {0x9E, 0x4B, 0x78, 0x80, 0x5E, 0x19, 0xA0};
    const u8 blank[7] = {0xD7, 0xEC, 0x33, 0xC6, 0x69, 0x53, 0x80};
    const u8 extra[7] = {0x13, 0x42, 0xA4, 0x88, 0xA1, 0x01, 0xD0};
    std::memcpy(&p[512], unit0, 7);
    for (u32 at : {1031u, 1550u, 2069u}) std::memcpy(&p[at], blank, 7);
    std::memcpy(&p[2105], extra, 7);
    return p;
}

}  // namespace zimgtest
