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
//  - The columns are looked up in a flat table, and the answer for an erased
//    read (message and check bytes all 0xFF, the common read of a table
//    candidate) is worked out once: a two-bit search walks every column.
#pragma once

#include <cstdint>
#include <functional>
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
    Key keyOf(const u8* bytes) const;
    /// The message bit whose column is k, or -1.
    int bitOf(const Key& k) const;
    int Search(u8* msg, u8* check) const;
    static void flip(u8* bytes, u32 bit) { bytes[bit / 8] = static_cast<u8>(bytes[bit / 8] ^ (1u << (bit % 8))); }

    u32 m_msgBytes;
    u32 m_checkBytes;
    int m_maxBits;
    CodeFn m_code;
    Key m_zero;                                   ///< the code of the all-zero message
    std::vector<Key> m_columns;  ///< per message bit
    std::vector<u32> m_slots;    ///< open addressing over the columns: message bit + 1, 0 empty
    u32 m_slotMask = 0;
    // The erased read: what Search answers for it and the bits it flips
    // (message bits first, then check bits at msgBytes * 8 + i).
    std::vector<u8> m_erased;
    int m_erasedAnswer = 0;
    std::vector<u32> m_erasedFlips;
};

}  // namespace ecc
