// A classic table-driven software Hamming code, the yardstick the benchmarks
// measure the spare-area Hamming codes against. It is written here from the
// published description of the widespread software implementation (the one
// operating systems ship for NAND without a hardware ECC engine): read the
// block as 32-bit words, XOR each word into the row-parity accumulators whose
// index bit is 0 (64 bytes per unrolled step), derive the other member of each
// pair from the XOR of all words, fold every accumulator to a byte and take
// its parity from a 256-entry byte table; the two byte-index bits inside a
// word and the column parities come from the XOR of all words.
//
// Output, as that implementation stores it: for 512 bytes the three bytes
// ~(LP7..LP0), ~(LP15..LP8), ~(CP5..CP0 LP17 LP16); for 256 bytes the same
// with bits 1 and 0 of the last byte set; in SmartMedia order the first two
// bytes exchanged. Little- or big-endian hosts alike.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace classic {

/// 1 for the byte values with an odd number of 1 bits.
inline constexpr std::array<std::uint8_t, 256> kByteParity = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v)
        t[v] = static_cast<std::uint8_t>(std::popcount(v) & 1);
    return t;
}();

/// CP5..CP0 of a byte value in bits 7..2.
inline constexpr std::array<std::uint8_t, 256> kColumns = [] {
    std::array<std::uint8_t, 256> t{};
    constexpr unsigned kMasks[6] = {0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0}; // CP0 .. CP5
    for (unsigned v = 0; v < 256; ++v)
        for (unsigned j = 0; j < 6; ++j)
            t[v] = static_cast<std::uint8_t>(t[v] | ((std::popcount(v & kMasks[j]) & 1) << (2 + j)));
    return t;
}();

inline std::uint32_t Load32(const std::uint8_t* p)
{
    std::uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

/// A 32-bit accumulator folded to one byte of the same parity.
inline std::uint32_t Fold(std::uint32_t x)
{
    x ^= x >> 16;
    x ^= x >> 8;
    return x & 0xFFu;
}

/// Code of the kSize (256 or 512) bytes at buf into code[0..2].
template <std::size_t kSize>
void Calculate(const std::uint8_t* buf, std::uint8_t* code, bool smOrder = false)
{
    static_assert(kSize == 256 || kSize == 512);
    // Even members of the row-parity pairs of byte-index bits 2 .. 8: rpN
    // takes the words whose index has bit N / 2 - 2 equal to 0.
    std::uint32_t rp4 = 0, rp6 = 0, rp8 = 0, rp10 = 0, rp12 = 0, rp14 = 0, rp16 = 0;
    std::uint32_t par = 0; // XOR of all words
    for (std::size_t s = 0; s < kSize / 64; ++s) {
        // Sixteen words; where the running XOR t of the words so far is the
        // sum an accumulator needs (words 0-1, 0-3, 0-7), t goes in at once.
        const std::uint8_t* q = buf + 64 * s;
        std::uint32_t w = Load32(q), t = w;
        rp4 ^= w;
        w = Load32(q + 4), t ^= w, rp6 ^= t;
        w = Load32(q + 8), t ^= w, rp4 ^= w;
        w = Load32(q + 12), t ^= w, rp8 ^= t;
        w = Load32(q + 16), t ^= w, rp4 ^= w, rp6 ^= w;
        w = Load32(q + 20), t ^= w, rp6 ^= w;
        w = Load32(q + 24), t ^= w, rp4 ^= w;
        w = Load32(q + 28), t ^= w, rp10 ^= t;
        w = Load32(q + 32), t ^= w, rp4 ^= w, rp6 ^= w, rp8 ^= w;
        w = Load32(q + 36), t ^= w, rp6 ^= w, rp8 ^= w;
        w = Load32(q + 40), t ^= w, rp4 ^= w, rp8 ^= w;
        w = Load32(q + 44), t ^= w, rp8 ^= w;
        w = Load32(q + 48), t ^= w, rp4 ^= w, rp6 ^= w;
        w = Load32(q + 52), t ^= w, rp6 ^= w;
        w = Load32(q + 56), t ^= w, rp4 ^= w;
        w = Load32(q + 60), t ^= w;
        if ((s & 1u) == 0)
            rp12 ^= t;
        if ((s & 2u) == 0)
            rp14 ^= t;
        if ((s & 4u) == 0)
            rp16 ^= t;
        par ^= t;
    }

    // Bytes of par by their offset inside a word: the two low index bits.
    std::uint8_t b[4];
    std::memcpy(b, &par, 4);
    const unsigned rp0 = kByteParity[b[0] ^ b[2]], rp1 = kByteParity[b[1] ^ b[3]];
    const unsigned rp2 = kByteParity[b[0] ^ b[1]], rp3 = kByteParity[b[2] ^ b[3]];
    // Folded, the odd member of each pair is the folded total XOR the even one.
    const std::uint32_t x = Fold(par);
    const std::uint32_t f4 = Fold(rp4), f6 = Fold(rp6), f8 = Fold(rp8), f10 = Fold(rp10), f12 = Fold(rp12),
                        f14 = Fold(rp14);
    const unsigned low = (kByteParity[x ^ f6] << 7) | (kByteParity[f6] << 6) | (kByteParity[x ^ f4] << 5) |
                         (kByteParity[f4] << 4) | (rp3 << 3) | (rp2 << 2) | (rp1 << 1) | rp0;
    const unsigned high = (kByteParity[x ^ f14] << 7) | (kByteParity[f14] << 6) | (kByteParity[x ^ f12] << 5) |
                          (kByteParity[f12] << 4) | (kByteParity[x ^ f10] << 3) | (kByteParity[f10] << 2) |
                          (kByteParity[x ^ f8] << 1) | kByteParity[f8];
    unsigned last = 0;
    if constexpr (kSize == 512) {
        const std::uint32_t f16 = Fold(rp16);
        last = (kByteParity[x ^ f16] << 1) | kByteParity[f16];
    }
    code[smOrder ? 1 : 0] = static_cast<std::uint8_t>(~low);
    code[smOrder ? 0 : 1] = static_cast<std::uint8_t>(~high);
    code[2] = static_cast<std::uint8_t>(~(kColumns[x] | last));
}

} // namespace classic
