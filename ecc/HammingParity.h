// Line and column parities of a block of bytes: the raw material of every
// Hamming-style spare-area code (SmartMedia, i.MX, boot-loader and file-system
// variants). Each named code is a packing and/or complement of these bits, so
// they are computed in one place, word-wise, and the codes only rearrange them.
//
// For a block of N bytes with byte index i (index bits 0 .. B-1, B = bit width
// of N - 1) and bit positions 0 (least significant) .. 7:
//   LP(2k)   = XOR of all bits of the bytes whose index has bit k = 0
//   LP(2k+1) = XOR of all bits of the bytes whose index has bit k = 1
//   CP(2j)   = XOR over all bytes of the bits at positions whose bit j = 0
//   CP(2j+1) = XOR over all bytes of the bits at positions whose bit j = 1
// A single flipped data bit changes exactly one parity of each pair.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace hamming {

struct Parities {
    std::uint32_t lp = 0;          ///< bit n = LPn, n = 0 .. 2 * indexBits - 1
    std::uint8_t cp = 0;           ///< bit n = CPn, n = 0 .. 5
    std::uint8_t xorAll = 0;       ///< exclusive-or of all bytes
    std::uint8_t xorEvenIndex = 0; ///< exclusive-or of the bytes whose index has an even number of 1 bits
                                   ///< (ComputeWithEvenIndex only; 0 from Compute)
    std::uint8_t indexBits = 0;    ///< number of byte-index bits the line parities cover

    /// Line parity LPn as 0 or 1.
    constexpr unsigned Lp(unsigned n) const { return (lp >> n) & 1u; }
    /// Column parity CPn as 0 or 1.
    constexpr unsigned Cp(unsigned n) const { return (cp >> n) & 1u; }
    /// Parity of all bits of the block.
    constexpr unsigned Total() const { return (cp ^ (cp >> 1)) & 1u; }
};

/// Byte parity and column parities of one byte value: bit 0 = parity of v,
/// bit 1 = 0, bit 2 + 2j + u = parity of the bits of v at the positions whose
/// bit j equals u. (This is the classic SmartMedia/YAFFS column parity table.)
constexpr std::uint8_t ColumnParityEntry(unsigned v)
{
    unsigned entry = 0;
    for (unsigned pos = 0; pos < 8; ++pos) {
        if (((v >> pos) & 1u) == 0)
            continue;
        entry ^= 1u;
        for (unsigned j = 0; j < 3; ++j)
            entry ^= 1u << (2 + 2 * j + ((pos >> j) & 1u));
    }
    return static_cast<std::uint8_t>(entry);
}

inline constexpr std::array<std::uint8_t, 256> kColumnParityTable = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v)
        t[v] = ColumnParityEntry(v);
    return t;
}();

/// Computes the parities of the n bytes at data. Works for any n (the index
/// bits cover n - 1, at most 16 of them); fastest for 256 and 512 bytes, then
/// for whole 64-byte groups. xorEvenIndex is left 0.
Parities Compute(const std::uint8_t* data, std::size_t n);

/// Compute, and xorEvenIndex as well (which costs a second sum per word).
Parities ComputeWithEvenIndex(const std::uint8_t* data, std::size_t n);

/// The common 24-bit packing of a 512-byte sector's parities, three bytes,
/// most significant bit first: LP7..LP0; LP15..LP8; CP5..CP0 LP17 LP16;
/// all 24 bits complemented when invert.
inline void PackP1(const Parities& p, bool invert, std::uint8_t* out)
{
    const unsigned mask = invert ? 0xFFu : 0x00u;
    out[0] = static_cast<std::uint8_t>((p.lp & 0xFFu) ^ mask);
    out[1] = static_cast<std::uint8_t>(((p.lp >> 8) & 0xFFu) ^ mask);
    out[2] = static_cast<std::uint8_t>(((unsigned{p.cp} << 2) | ((p.lp >> 16) & 0x3u)) ^ mask);
}

/// Swaps LP(2k) and LP(2k+1) for every index bit k set in indexMask: the line
/// parities of the same block read with every byte index XORed by indexMask.
constexpr std::uint32_t SwapLinePairs(std::uint32_t lp, std::uint32_t indexMask)
{
    std::uint32_t pairs = indexMask & 0xFFFFu; // bit k to bit 2k, then both bits of the pair
    pairs = (pairs | (pairs << 8)) & 0x00FF00FFu;
    pairs = (pairs | (pairs << 4)) & 0x0F0F0F0Fu;
    pairs = (pairs | (pairs << 2)) & 0x33333333u;
    pairs = (pairs | (pairs << 1)) & 0x55555555u;
    pairs |= pairs << 1;
    const std::uint32_t swapped = ((lp & 0x55555555u) << 1) | ((lp & 0xAAAAAAAAu) >> 1);
    return (lp & ~pairs) | (swapped & pairs);
}

/// Gathers the odd (or even) members of the line pairs: bit k of the result is
/// LP(2k + 1) (odd = true) or LP(2k) (odd = false), k = 0 .. count - 1.
constexpr std::uint32_t LineHalf(std::uint32_t lp, bool odd, unsigned count)
{
    std::uint32_t r = 0;
    for (unsigned k = 0; k < count; ++k)
        r |= ((lp >> (2 * k + (odd ? 1 : 0))) & 1u) << k;
    return r;
}

} // namespace hamming
