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

inline unsigned Parity64(std::uint64_t x) { return static_cast<unsigned>(std::popcount(x)) & 1u; }

inline std::uint8_t FoldBytes(std::uint64_t x)
{
    x ^= x >> 32;
    x ^= x >> 16;
    x ^= x >> 8;
    return static_cast<std::uint8_t>(x);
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

    // Whole 64-byte groups: word index j = 8 g + r.
    const std::size_t groups = n / 64;
    const unsigned groupBits = groups > 1 ? static_cast<unsigned>(std::bit_width(groups - 1)) : 0;
    std::uint64_t all = 0;     // XOR of all words
    std::uint64_t evenJ = 0;   // XOR of the words whose word index has even parity
    std::uint64_t acc[64] = {};   // acc[k]: XOR of the words whose byte index has bit k set (k >= 3)
    std::uint64_t a3 = 0, a4 = 0, a5 = 0;
    for (std::size_t g = 0; g < groups; ++g) {
        const std::uint8_t* q = data + 64 * g;
        const std::uint64_t w0 = Load64(q), w1 = Load64(q + 8), w2 = Load64(q + 16), w3 = Load64(q + 24);
        const std::uint64_t w4 = Load64(q + 32), w5 = Load64(q + 40), w6 = Load64(q + 48), w7 = Load64(q + 56);
        const std::uint64_t x03 = w0 ^ w3, x56 = w5 ^ w6, x12 = w1 ^ w2, x47 = w4 ^ w7;
        const std::uint64_t even = x03 ^ x56; // r = 0, 3, 5, 6
        const std::uint64_t sum = even ^ x12 ^ x47;
        all ^= sum;
        a3 ^= w1 ^ w3 ^ w5 ^ w7;
        a4 ^= w2 ^ w3 ^ w6 ^ w7;
        a5 ^= w4 ^ w5 ^ w6 ^ w7;
        evenJ ^= (std::popcount(g) & 1) ? sum ^ even : even;
        for (unsigned b = 0; b < groupBits; ++b)
            acc[6 + b] ^= sum & (std::uint64_t{0} - ((g >> b) & 1u));
    }
    acc[3] = a3;
    acc[4] = a4;
    acc[5] = a5;

    std::uint32_t odd = 0; // bit k = LP(2k+1)
    for (unsigned k = 0; k < 3; ++k)
        odd |= Parity64(all & kLaneBit[k]) << k;
    const unsigned wordIndexBits = groups ? 6 + groupBits : 0;
    for (unsigned k = 3; k < wordIndexBits && k < kMaxIndexBits; ++k)
        odd |= Parity64(acc[k]) << k;
    unsigned total = Parity64(all);
    std::uint8_t x = FoldBytes(all);
    std::uint8_t e = FoldBytes((evenJ & kLaneEvenParity) ^ ((all ^ evenJ) & ~kLaneEvenParity));

    // Remaining bytes one by one.
    for (std::size_t i = groups * 64; i < n; ++i) {
        const std::uint8_t v = data[i];
        x ^= v;
        if ((std::popcount(i) & 1) == 0)
            e ^= v;
        if (std::popcount(v) & 1) {
            total ^= 1u;
            odd ^= static_cast<std::uint32_t>(i) & ((1u << kMaxIndexBits) - 1u);
        }
    }

    for (unsigned k = 0; k < indexBits; ++k) {
        const std::uint32_t o = (odd >> k) & 1u;
        p.lp |= ((o ^ total) << (2 * k)) | (o << (2 * k + 1));
    }
    p.xorAll = x;
    p.xorEvenIndex = e;
    p.cp = static_cast<std::uint8_t>(kColumnParityTable[x] >> 2);
    return p;
}

} // namespace hamming
