// A bit-level reference of the Voicemate2 page and table-word code, written
// from its definition: bit 2k / 2k + 1 (k = 0..3) and bit 8 + 2(k - 4) / +1
// (k = 4..6) are the parities of all bits of the bytes whose index bit k is 0
// / 1 (k = 0, 1 only for blocks of at most 4 bytes); bits 16-21 the column
// parities of the exclusive-or X of all bytes: x0^x2^x4^x6, x1^x3^x5^x7,
// x0^x1^x4^x5, x2^x3^x6^x7, x0^x1^x2^x3, x4^x5^x6^x7.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vm2ref {

inline std::uint32_t Code(const std::uint8_t* d, std::size_t len) {
    const auto bit = [](unsigned v, unsigned i) { return (v >> i) & 1u; };
    const unsigned lineBits = len <= 4 ? 2 : 7;
    std::uint32_t r = 0;
    for (unsigned k = 0; k < lineBits; ++k) {
        unsigned s0 = 0, s1 = 0;
        for (std::size_t i = 0; i < len; ++i)
            for (unsigned b = 0; b < 8; ++b) (bit(unsigned(i), k) ? s1 : s0) ^= bit(d[i], b);
        const unsigned at = k < 4 ? 2 * k : 8 + 2 * (k - 4);
        r |= (s0 << at) | (s1 << (at + 1));
    }
    unsigned x = 0;
    for (std::size_t i = 0; i < len; ++i) x ^= d[i];
    const unsigned c[6] = {
        bit(x, 0) ^ bit(x, 2) ^ bit(x, 4) ^ bit(x, 6), bit(x, 1) ^ bit(x, 3) ^ bit(x, 5) ^ bit(x, 7),
        bit(x, 0) ^ bit(x, 1) ^ bit(x, 4) ^ bit(x, 5), bit(x, 2) ^ bit(x, 3) ^ bit(x, 6) ^ bit(x, 7),
        bit(x, 0) ^ bit(x, 1) ^ bit(x, 2) ^ bit(x, 3), bit(x, 4) ^ bit(x, 5) ^ bit(x, 6) ^ bit(x, 7),
    };
    for (unsigned i = 0; i < 6; ++i) r |= c[i] << (16 + i);
    return r;
}

}  // namespace vm2ref
