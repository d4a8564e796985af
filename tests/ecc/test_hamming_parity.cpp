// The shared parity core for any block length: each path it takes (the fixed
// 256 and 512-byte blocks, whole 512-byte sections, a zero-padded last section
// and single bytes, up to the 16 index bits it covers) against the bit-serial
// definition, with and without the even-index sum.
#include "HammingParity.h"
#include "test_hamming_reference.h"

#include <bit>

namespace ecctest {
namespace {

struct Expected {
    std::uint32_t lp = 0;
    std::uint8_t cp = 0, xorAll = 0, xorEvenIndex = 0, indexBits = 0;
};

Expected Definition(const Bytes& d)
{
    const RefParities r = ReferenceParities(d.data(), d.size());
    Expected e;
    while ((std::size_t{1} << e.indexBits) < d.size())
        ++e.indexBits;
    for (unsigned k = 0; k < 2u * e.indexBits; ++k)
        e.lp |= r.lp[k] << k;
    for (unsigned j = 0; j < 6; ++j)
        e.cp = static_cast<std::uint8_t>(e.cp | (r.cp[j] << j));
    for (std::size_t i = 0; i < d.size(); ++i) {
        e.xorAll ^= d[i];
        if ((std::popcount(i) & 1) == 0)
            e.xorEvenIndex ^= d[i];
    }
    return e;
}

class ParityCore : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ParityCore, EveryLengthMatchesTheDefinition)
{
    const std::size_t n = GetParam();
    const unsigned seed = TestSeed();
    std::mt19937 rng(seed ^ static_cast<unsigned>(n));
    std::vector<Bytes> inputs = {RandomBytes(rng, n), RandomBytes(rng, n), Bytes(n, 0xFF)};
    if (n != 0) {
        // The last bit alone: the highest index of every line parity.
        Bytes last(n, 0);
        last.back() = 0x80;
        inputs.push_back(last);
    }
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        SCOPED_TRACE(::testing::Message() << "input " << k << ", seed " << seed);
        const Expected want = Definition(inputs[k]);
        const hamming::Parities even = hamming::ComputeWithEvenIndex(inputs[k].data(), n);
        const hamming::Parities plain = hamming::Compute(inputs[k].data(), n);
        for (const hamming::Parities& p : {even, plain}) {
            EXPECT_EQ(p.lp, want.lp);
            EXPECT_EQ(p.cp, want.cp);
            EXPECT_EQ(p.xorAll, want.xorAll);
            EXPECT_EQ(p.indexBits, want.indexBits);
        }
        EXPECT_EQ(even.xorEvenIndex, want.xorEvenIndex);
        EXPECT_EQ(plain.xorEvenIndex, 0);
    }
}

// Around every boundary of the paths: words (8), groups (64), the half and the
// whole section (256, 512), several sections, and the most index bits.
INSTANTIATE_TEST_SUITE_P(Lengths, ParityCore,
                         ::testing::Values(0, 1, 3, 7, 8, 9, 63, 64, 65, 200, 255, 256, 257, 320, 511, 512, 513, 768,
                                           1000, 1024, 2112, 4096 + 256, 32768 + 100, 65536));

} // namespace
} // namespace ecctest
