// Computation of the line and column parities (see HammingParity.h).
//
// The block is read 16 bytes at a time, as a pair of 64-bit words (one
// 128-bit vector: the GCC/Clang vector extension, which becomes two plain
// words where a target has no such registers), four pairs to a 64-byte group
// and eight groups to a 512-byte section. Of a byte index, bits 0..2 select
// the byte inside its word, bit 3 the word of the pair, bits 4..5 the pair
// inside its group, bits 6..8 the group inside its section and the bits above
// the section. Line parities need, for each index bit k >= 3, only the parity
// of the XOR of the words whose index has bit k set, and the bits 0..2 come
// from the byte lanes of the XOR of all words; so per section the pairs are
// summed by position in their group (one XOR each) and each group into the
// sums of its group bits, and the few sums left are folded to parities at the
// end with byte-table lookups that do not wait on each other.
//
// The summing is written as fixed sequences rather than loops over arrays:
// the compiler's own vectorising and reassociation of loops of XORs gave code
// several times slower.
#include "HammingParity.h"

#include <bit>
#include <cstring>

namespace hamming {
namespace {

constexpr bool kLittleEndian = std::endian::native == std::endian::little;
constexpr unsigned kMaxIndexBits = 16; // 2 x 16 line parities fill the 32-bit field
constexpr std::size_t kSectionBytes = 512;

using Pair = std::uint64_t __attribute__((vector_size(16))); // element 0 at the lower address

inline Pair LoadPair(const std::uint8_t* p)
{
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

/// Mask of the byte lanes of a word loaded from memory whose byte offset b
/// (0..7) satisfies keep(b).
template <typename Pred>
constexpr std::uint64_t OffsetMask(Pred keep)
{
    std::uint64_t m = 0;
    for (unsigned b = 0; b < 8; ++b)
        if (keep(b))
            m |= std::uint64_t{0xFF} << (8 * (kLittleEndian ? b : 7 - b));
    return m;
}

constexpr std::uint64_t kEvenOffsets = OffsetMask([](unsigned b) { return (std::popcount(b) & 1) == 0; });
constexpr std::uint64_t kOffsetBit2 = OffsetMask([](unsigned b) { return (b & 4u) != 0; });

/// Parity of a word: folded to a byte, then the byte table.
inline unsigned Parity(std::uint64_t x)
{
    x ^= x >> 32;
    x ^= x >> 16;
    x ^= x >> 8;
    return kColumnParityTable[x & 0xFFu] & 1u;
}

/// Sums of the words of one section (index j = word index inside it).
struct SectionSums {
    std::uint64_t all = 0;     ///< XOR of all words
    std::uint64_t odd[6] = {}; ///< odd[k]: XOR of the words whose j has bit k set (byte-index bit k + 3)
    std::uint64_t even = 0;    ///< XOR of the words whose j has an even number of 1 bits (kEvenIndex)
};

/// Running sums of the 16-byte pairs of a section.
struct PairSums {
    Pair column[4] = {}; ///< column[i]: XOR of pair i of every group
    Pair all = {};       ///< XOR of all pairs
    Pair group[3] = {};  ///< group[b]: XOR of the groups whose number has bit b set
    Pair even = {};      ///< XOR of the pairs whose number 4 g + i has an even number of 1 bits
};

/// Adds group number kGroup (0..7) of a section, at q.
template <bool kEvenIndex, unsigned kGroup>
inline void AddGroup(PairSums& s, const std::uint8_t* q)
{
    const Pair v0 = LoadPair(q), v1 = LoadPair(q + 16), v2 = LoadPair(q + 32), v3 = LoadPair(q + 48);
    s.column[0] ^= v0;
    s.column[1] ^= v1;
    s.column[2] ^= v2;
    s.column[3] ^= v3;
    const Pair g = (v0 ^ v1) ^ (v2 ^ v3);
    s.all ^= g;
    if constexpr ((kGroup & 1u) != 0)
        s.group[0] ^= g;
    if constexpr ((kGroup & 2u) != 0)
        s.group[1] ^= g;
    if constexpr ((kGroup & 4u) != 0)
        s.group[2] ^= g;
    if constexpr (kEvenIndex) {
        // Pairs 0 and 3 have an even number; in a group of odd parity 1 and 2.
        if constexpr ((std::popcount(kGroup) & 1) == 0)
            s.even ^= v0 ^ v3;
        else
            s.even ^= v1 ^ v2;
    }
}

/// Sums of the first kGroups (4 or 8) 64-byte groups of the section at q; the
/// groups past them count as zero.
template <bool kEvenIndex, unsigned kGroups>
inline SectionSums SumSection(const std::uint8_t* q)
{
    static_assert(kGroups == 4 || kGroups == 8);
    PairSums s;
    AddGroup<kEvenIndex, 0>(s, q);
    AddGroup<kEvenIndex, 1>(s, q + 64);
    AddGroup<kEvenIndex, 2>(s, q + 128);
    AddGroup<kEvenIndex, 3>(s, q + 192);
    if constexpr (kGroups == 8) {
        AddGroup<kEvenIndex, 4>(s, q + 256);
        AddGroup<kEvenIndex, 5>(s, q + 320);
        AddGroup<kEvenIndex, 6>(s, q + 384);
        AddGroup<kEvenIndex, 7>(s, q + 448);
    }
    // Words: element 1 of a pair has j bit 0 set; pairs 1, 3 bit 1; pairs 2, 3 bit 2.
    const Pair i1 = s.column[1] ^ s.column[3], i2 = s.column[2] ^ s.column[3];
    SectionSums r;
    r.all = s.all[0] ^ s.all[1];
    r.odd[0] = s.all[1];
    r.odd[1] = i1[0] ^ i1[1];
    r.odd[2] = i2[0] ^ i2[1];
    r.odd[3] = s.group[0][0] ^ s.group[0][1];
    r.odd[4] = s.group[1][0] ^ s.group[1][1];
    r.odd[5] = s.group[2][0] ^ s.group[2][1];
    if constexpr (kEvenIndex)
        r.even = s.even[0] ^ (s.all[1] ^ s.even[1]); // element 1 counts the other way round
    return r;
}

/// Parity of the number of 1 bits of an index.
inline unsigned IndexParity(std::size_t i) { return Parity(i); }

/// The parities, from the sums of the words (odd[k] for index bit k >= 3) and
/// the contributions of bytes taken one by one: tailX their XOR, tailOdd the
/// XOR of the indexes of those of odd parity, tailEven the XOR of those with an
/// even-parity index.
template <bool kEvenIndex>
inline Parities Finish(std::size_t n, std::uint64_t all, const std::uint64_t* odd, unsigned oddCount,
                       std::uint64_t evenIndex, std::uint8_t tailX = 0, std::uint32_t tailOdd = 0,
                       std::uint8_t tailEven = 0)
{
    Parities p;
    unsigned indexBits = n > 1 ? static_cast<unsigned>(std::bit_width(n - 1)) : 0;
    if (indexBits > kMaxIndexBits)
        indexBits = kMaxIndexBits;
    p.indexBits = static_cast<std::uint8_t>(indexBits);

    // Index bits 0..2 are the byte offset inside a word. Folding the XOR of all
    // words in halves puts, at each step, the offsets whose next bit is set in
    // the upper half (little-endian host) or the lower one (big-endian).
    const std::uint64_t f32 = all ^ (all >> 32), f16 = f32 ^ (f32 >> 16), f8 = f16 ^ (f16 >> 8);
    constexpr unsigned kHigh = kLittleEndian ? 1 : 0;
    const std::uint8_t x = static_cast<std::uint8_t>(f8 ^ tailX);
    std::uint32_t oddBits = (kColumnParityTable[(f16 >> (8 * kHigh)) & 0xFFu] & 1u) << 1 |
                            (kColumnParityTable[((f32 >> (16 * kHigh)) ^ (f32 >> (16 * kHigh + 8))) & 0xFFu] & 1u) << 3 |
                            Parity(all & kOffsetBit2) << 5;
    // LP(2k+1) at bit 2k + 1.
    for (unsigned k = 0; k < oddCount; ++k)
        oddBits |= Parity(odd[k]) << (2 * k + 7);
    if (tailOdd != 0) {
        std::uint32_t v = tailOdd; // bit k to bit 2k + 1
        v = (v | (v << 8)) & 0x00FF00FFu;
        v = (v | (v << 4)) & 0x0F0F0F0Fu;
        v = (v | (v << 2)) & 0x33333333u;
        v = (v | (v << 1)) & 0x55555555u;
        oddBits ^= v << 1;
    }
    const std::uint32_t used = indexBits ? 0xFFFFFFFFu >> (32 - 2 * indexBits) : 0;
    // LP(2k) = LP(2k+1) XOR the parity of all bits.
    const std::uint32_t total = kColumnParityTable[x] & 1u ? 0x55555555u : 0u;
    p.lp = (oddBits | ((oddBits >> 1) ^ total)) & used;
    p.xorAll = x;
    p.cp = static_cast<std::uint8_t>(kColumnParityTable[x] >> 2);
    if constexpr (kEvenIndex) {
        // A byte's index parity is its word index's XOR its offset's.
        const std::uint64_t e = (evenIndex & kEvenOffsets) ^ ((all ^ evenIndex) & ~kEvenOffsets);
        const std::uint64_t e32 = e ^ (e >> 32), e16 = e32 ^ (e32 >> 16);
        p.xorEvenIndex = static_cast<std::uint8_t>(e16 ^ (e16 >> 8) ^ tailEven);
    }
    return p;
}

/// A block of fixed size: one section of kGroups groups.
template <bool kEvenIndex, unsigned kGroups>
inline Parities Fixed(const std::uint8_t* data)
{
    const SectionSums s = SumSection<kEvenIndex, kGroups>(data);
    return Finish<kEvenIndex>(64 * kGroups, s.all, s.odd, kGroups == 8 ? 6 : 5, s.even);
}

/// Any length: whole sections, then the rest of the last one (zero-padded
/// whole groups: zero bytes add nothing to any sum), then single bytes.
template <bool kEvenIndex>
Parities Any(const std::uint8_t* data, std::size_t n)
{
    std::uint64_t all = 0, even = 0;
    std::uint64_t odd[kMaxIndexBits - 3] = {}; // odd[k]: byte-index bit k + 3
    const auto add = [&](const SectionSums& s, std::size_t section) {
        for (unsigned k = 0; k < 6; ++k)
            odd[k] ^= s.odd[k];
        for (unsigned k = 6; k < kMaxIndexBits - 3; ++k)
            if ((section >> (k - 6)) & 1u)
                odd[k] ^= s.all;
        if constexpr (kEvenIndex)
            even ^= IndexParity(section) ? s.all ^ s.even : s.even; // an odd section the other way round
        all ^= s.all;
    };
    const std::size_t sections = n / kSectionBytes;
    for (std::size_t k = 0; k < sections; ++k)
        add(SumSection<kEvenIndex, 8>(data + kSectionBytes * k), k);
    const std::size_t rest = n % kSectionBytes;
    const std::size_t groups = rest & ~std::size_t{63};
    if (groups != 0) {
        std::uint8_t padded[kSectionBytes] = {};
        std::memcpy(padded, data + kSectionBytes * sections, groups);
        add(SumSection<kEvenIndex, 8>(padded), sections);
    }
    std::uint8_t x = 0, e = 0;
    std::uint32_t indexes = 0;
    for (std::size_t i = n - rest + groups; i < n; ++i) {
        const std::uint8_t v = data[i];
        x ^= v;
        if (IndexParity(i) == 0)
            e ^= v;
        if (kColumnParityTable[v] & 1u)
            indexes ^= static_cast<std::uint32_t>(i) & ((1u << kMaxIndexBits) - 1u);
    }
    return Finish<kEvenIndex>(n, all, odd, kMaxIndexBits - 3, even, x, indexes, e);
}

} // namespace

Parities Compute(const std::uint8_t* data, std::size_t n)
{
    if (n == kSectionBytes)
        return Fixed<false, 8>(data);
    if (n == kSectionBytes / 2)
        return Fixed<false, 4>(data);
    return Any<false>(data, n);
}

Parities ComputeWithEvenIndex(const std::uint8_t* data, std::size_t n)
{
    if (n == kSectionBytes / 2)
        return Fixed<true, 4>(data);
    return Any<true>(data, n);
}

} // namespace hamming
