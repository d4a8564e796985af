// Word-wise computation of the line and column parities (see HammingParity.h).
//
// The block is read as 64-bit words. Bits 0..2 of a byte index select the byte
// inside a word, the remaining bits the word: the first are resolved at the end
// from the exclusive-or of all words, the others by accumulating the words
// whose word index has the bit set. Only the parity of each accumulator is
// needed, so a 512-byte sector costs a few word XORs per 8 bytes.
#include "HammingParity.h"

#include <bit>
#include <cstring>

namespace hamming {
namespace {

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

/// Bit offset, inside a word loaded from memory, of the byte at offset b.
constexpr unsigned LaneShift(unsigned b) { return 8 * (kLittleEndian ? b : 7 - b); }

/// Mask of the lanes of the bytes at offsets b (0..7) for which keep(b) holds.
template <typename Pred>
constexpr std::uint64_t LaneMask(Pred keep)
{
    std::uint64_t m = 0;
    for (unsigned b = 0; b < 8; ++b)
        if (keep(b))
            m |= std::uint64_t{0xFF} << LaneShift(b);
    return m;
}

constexpr std::uint64_t kLaneBit[3] = {
    LaneMask([](unsigned b) { return (b & 1u) != 0; }),
    LaneMask([](unsigned b) { return (b & 2u) != 0; }),
    LaneMask([](unsigned b) { return (b & 4u) != 0; }),
};
constexpr std::uint64_t kLaneEvenParity = LaneMask([](unsigned b) { return (std::popcount(b) & 1) == 0; });

inline std::uint64_t Load64(const std::uint8_t* p)
{
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Parity by folding to a byte and a table lookup (bit 0 of the column parity
// table is the byte parity); no reliance on a population-count instruction.
inline unsigned Parity64(std::uint64_t x)
{
    x ^= x >> 32;
    x ^= x >> 16;
    x ^= x >> 8;
    return kColumnParityTable[x & 0xFFu] & 1u;
}

inline unsigned Parity32(std::uint32_t x) { return Parity64(x); }

inline std::uint8_t FoldBytes(std::uint64_t x)
{
    x ^= x >> 32;
    x ^= x >> 16;
    x ^= x >> 8;
    return static_cast<std::uint8_t>(x);
}

/// Moves bit k of a 16-bit value to bit 2k.
inline std::uint32_t SpreadBits(std::uint32_t v)
{
    v = (v | (v << 8)) & 0x00FF00FFu;
    v = (v | (v << 4)) & 0x0F0F0F0Fu;
    v = (v | (v << 2)) & 0x33333333u;
    v = (v | (v << 1)) & 0x55555555u;
    return v;
}

constexpr unsigned kMaxIndexBits = 16; // 2 x 16 line parities fill the 32-bit field

} // namespace

Parities Compute(const std::uint8_t* data, std::size_t n)
{
    Parities p;
    unsigned indexBits = n > 1 ? static_cast<unsigned>(std::bit_width(n - 1)) : 0;
    if (indexBits > kMaxIndexBits)
        indexBits = kMaxIndexBits;
    p.indexBits = static_cast<std::uint8_t>(indexBits);

    // Whole 64-byte groups, word index j = 8 g + r, taken in blocks of up to
    // eight groups (512 bytes), g = 8 B + h: bits 0..2 of r and h stay in
    // registers, the block bits B are added once per block.
    const std::size_t groups = n / 64;
    std::uint64_t all = 0;   // XOR of all words
    std::uint64_t evenJ = 0; // XOR of the words whose word index has even parity
    std::uint64_t acc[kMaxIndexBits] = {}; // acc[k]: XOR of the words whose byte index has bit k set (k >= 3)
    for (std::size_t first = 0; first < groups; first += 8) {
        const std::size_t count = groups - first < 8 ? groups - first : 8;
        std::uint64_t sumB = 0, evenB = 0, a3 = 0, a4 = 0, a5 = 0, a6 = 0, a7 = 0, a8 = 0;
        for (unsigned h = 0; h < count; ++h) {
            const std::uint8_t* q = data + 64 * (first + h);
            const std::uint64_t w0 = Load64(q), w1 = Load64(q + 8), w2 = Load64(q + 16), w3 = Load64(q + 24);
            const std::uint64_t w4 = Load64(q + 32), w5 = Load64(q + 40), w6 = Load64(q + 48), w7 = Load64(q + 56);
            const std::uint64_t x01 = w0 ^ w1, x23 = w2 ^ w3, x45 = w4 ^ w5, x67 = w6 ^ w7;
            const std::uint64_t high = x45 ^ x67;           // r = 4..7
            const std::uint64_t sum = x01 ^ x23 ^ high;
            const std::uint64_t even = w0 ^ w3 ^ w5 ^ w6;   // r = 0, 3, 5, 6
            a3 ^= w1 ^ w3 ^ w5 ^ w7;
            a4 ^= x23 ^ x67;
            a5 ^= high;
            a6 ^= sum & (std::uint64_t{0} - (h & 1u));
            a7 ^= sum & (std::uint64_t{0} - ((h >> 1) & 1u));
            a8 ^= sum & (std::uint64_t{0} - ((h >> 2) & 1u));
            evenB ^= ((0x96u >> h) & 1u) ? sum ^ even : even; // 0x96: odd-parity h
            sumB ^= sum;
        }
        acc[3] ^= a3;
        acc[4] ^= a4;
        acc[5] ^= a5;
        acc[6] ^= a6;
        acc[7] ^= a7;
        acc[8] ^= a8;
        const std::size_t block = first / 8;
        if (block == 0) {
            evenJ = evenB;
        } else {
            for (unsigned k = 9; k < kMaxIndexBits; ++k)
                acc[k] ^= sumB & (std::uint64_t{0} - ((block >> (k - 9)) & 1u));
            evenJ ^= Parity64(block) ? sumB ^ evenB : evenB;
        }
        all ^= sumB;
    }

    std::uint32_t odd = 0; // bit k = LP(2k+1)
    for (unsigned k = 0; k < 3; ++k)
        odd |= Parity64(all & kLaneBit[k]) << k;
    if (groups) {
        for (unsigned k = 3; k < indexBits; ++k)
            odd |= Parity64(acc[k]) << k;
    }
    unsigned total = Parity64(all);
    std::uint8_t x = FoldBytes(all);
    std::uint8_t e = FoldBytes((evenJ & kLaneEvenParity) ^ ((all ^ evenJ) & ~kLaneEvenParity));

    // Remaining bytes one by one.
    for (std::size_t i = groups * 64; i < n; ++i) {
        const std::uint8_t v = data[i];
        x ^= v;
        if (Parity64(i) == 0)
            e ^= v;
        if (Parity32(v)) {
            total ^= 1u;
            odd ^= static_cast<std::uint32_t>(i) & ((1u << kMaxIndexBits) - 1u);
        }
    }

    // LP(2k+1) = odd bit k, LP(2k) = its complement within the total parity.
    const std::uint32_t used = indexBits ? 0xFFFFFFFFu >> (32 - indexBits) : 0;
    odd &= used;
    const std::uint32_t even = (total ? ~odd : odd) & used;
    p.lp = (SpreadBits(odd) << 1) | SpreadBits(even);
    p.xorAll = x;
    p.xorEvenIndex = e;
    p.cp = static_cast<std::uint8_t>(kColumnParityTable[x] >> 2);
    return p;
}

} // namespace hamming
