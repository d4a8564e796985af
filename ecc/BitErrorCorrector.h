// Correction of a few flipped bits for any code whose check bytes are an affine
// function over GF(2) of its message bits (the Hamming, BCH and Reed-Solomon
// codes of the table pages all are): the syndrome of a read is the code of the
// message read XOR the check bytes read, and a flipped bit contributes a fixed
// column to it. The columns of every message bit are found once, by coding
// messages with a single bit set; a read is then corrected by looking its
// syndrome up among the columns (one bit), or among the columns XOR one column
// (two bits); a flipped check bit is a syndrome of a single bit.
//
// Contract:
//  - maxBits is 1 or 2, and must stay within what the code corrects for sure
//    (twice it below the code's distance in bits): 1 for the Hamming codes, 2
//    for codes that correct two bits or more. A read with more flipped bits is
//    refused (answer -1) and left as it was; it is never miscorrected as long as
//    the code's distance is at least 2 x maxBits + 1 (+1 more when more flips
//    than maxBits must be told apart, as the Hamming codes' distance 4 does for
//    two bits).
//  - The code function must be deterministic; it is called once per message
//    bit at construction (keep one corrector per code) and once per Correct.
//  - Check bytes at most 16.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace ecc {

class BitErrorCorrector {
public:
    using u8 = std::uint8_t;
    using u32 = std::uint32_t;
    /// Codes msgBytes bytes at msg into checkBytes bytes at check.
    using CodeFn = std::function<void(const u8* msg, u8* check)>;

    static constexpr u32 kMaxCheckBytes = 16;

    BitErrorCorrector(u32 msgBytes, u32 checkBytes, int maxBits, CodeFn code);

    /// Corrects msg (msgBytes) and check (checkBytes) in place: the number of
    /// bits flipped back (0 when the read is clean), or -1 when the read has
    /// more flipped bits than this corrector takes (nothing is changed then).
    int Correct(u8* msg, u8* check) const;

    u32 messageBytes() const { return m_msgBytes; }
    u32 checkBytes() const { return m_checkBytes; }

private:
    struct Key {
        std::uint64_t lo = 0, hi = 0;
        bool operator==(const Key& o) const { return lo == o.lo && hi == o.hi; }
        Key operator^(const Key& o) const { return Key{lo ^ o.lo, hi ^ o.hi}; }
        int weight() const { return __builtin_popcountll(lo) + __builtin_popcountll(hi); }
        int lowestBit() const { return lo != 0 ? __builtin_ctzll(lo) : 64 + __builtin_ctzll(hi); }
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const { return std::hash<std::uint64_t>()(k.lo * 0x9E3779B97F4A7C15ull ^ k.hi); }
    };
    Key keyOf(const u8* bytes) const;
    static void flip(u8* bytes, u32 bit) { bytes[bit / 8] = static_cast<u8>(bytes[bit / 8] ^ (1u << (bit % 8))); }

    u32 m_msgBytes;
    u32 m_checkBytes;
    int m_maxBits;
    CodeFn m_code;
    Key m_zero;                                   ///< the code of the all-zero message
    std::vector<Key> m_columns;                   ///< per message bit
    std::unordered_map<Key, u32, KeyHash> m_bit;  ///< column -> message bit
};

}  // namespace ecc
