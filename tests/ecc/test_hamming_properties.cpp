// Properties every spare-area code of the tables below must have: agreement
// with its reference on patterned and seeded random data, affinity (the code
// of a XOR b is the XOR of the codes, corrected by the code of zero for the
// complemented forms), and agreement on every single-bit input, which pins
// the bit and byte order. The code tables are instantiated by the family tests.
#include "test_hamming_reference.h"

namespace ecctest {
namespace {

std::string Hex(const Bytes& b)
{
    std::ostringstream s;
    s << std::hex;
    for (auto v : b)
        s << ' ' << unsigned{v};
    return s.str();
}

TEST_P(CodeProperties, MatchesReferenceOnPatternsAndRandomData)
{
    const CodeCase& c = GetParam();
    const unsigned seed = TestSeed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::vector<Bytes> inputs = {Bytes(c.inputBytes, 0x00), Bytes(c.inputBytes, 0xFF), Bytes(c.inputBytes, 0x55),
                                 Bytes(c.inputBytes, 0xA5)};
    Bytes ramp(c.inputBytes);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    inputs.push_back(ramp);
    for (int r = 0; r < 200; ++r)
        inputs.push_back(RandomBytes(rng, c.inputBytes));
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const Bytes fast = c.fast(inputs[k].data());
        const Bytes ref = c.reference(inputs[k].data());
        ASSERT_EQ(fast, ref) << "input " << k << ": fast" << Hex(fast) << ", reference" << Hex(ref);
    }
}

TEST_P(CodeProperties, IsAffineInTheData)
{
    const CodeCase& c = GetParam();
    if (!c.affine)
        GTEST_SKIP() << "not a linear code";
    const unsigned seed = TestSeed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed ^ 0x9E3779B9u);
    const Bytes zero(c.inputBytes, 0);
    const Bytes c0 = c.fast(zero.data());
    for (int r = 0; r < 100; ++r) {
        const Bytes a = RandomBytes(rng, c.inputBytes);
        const Bytes b = RandomBytes(rng, c.inputBytes);
        Bytes ab(c.inputBytes);
        for (std::size_t i = 0; i < ab.size(); ++i)
            ab[i] = a[i] ^ b[i];
        const Bytes ca = c.fast(a.data()), cb = c.fast(b.data()), cab = c.fast(ab.data());
        ASSERT_EQ(ca.size(), cab.size());
        for (std::size_t i = 0; i < cab.size(); ++i)
            ASSERT_EQ(cab[i], ca[i] ^ cb[i] ^ c0[i]) << "code byte " << i << ", round " << r;
    }
}

TEST_P(CodeProperties, MatchesReferenceForEverySingleBit)
{
    const CodeCase& c = GetParam();
    if (c.singleBitStride == 0)
        GTEST_SKIP();
    Bytes d(c.inputBytes, 0);
    for (std::size_t bit = 0; bit < 8 * c.inputBytes; bit += c.singleBitStride) {
        d[bit / 8] = static_cast<std::uint8_t>(1u << (bit % 8));
        const Bytes fast = c.fast(d.data());
        const Bytes ref = c.reference(d.data());
        ASSERT_EQ(fast, ref) << "byte " << bit / 8 << " bit " << bit % 8 << ": fast" << Hex(fast) << ", reference"
                             << Hex(ref);
        d[bit / 8] = 0;
    }
}

} // namespace
} // namespace ecctest
