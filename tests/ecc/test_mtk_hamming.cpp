// The MediaTek bit-address Hamming codes against a reference written from
// their definition (A and B as exclusive-ors of the bit addresses), their check
// values, and the property they are used for: every single flipped data bit
// gives a code of its own.
#include "MtkHamming.h"
#include "test_hamming_reference.h"

#include <set>

namespace ecctest {
namespace {

/// A = XOR of v over the 1 bits, B = XOR of (top - v), v = 8 x byte + bit.
std::pair<std::uint32_t, std::uint32_t> RefAB(const std::uint8_t* d, std::size_t n, std::uint32_t top)
{
    std::uint32_t a = 0, b = 0;
    for (std::size_t i = 0; i < n; ++i)
        for (unsigned k = 0; k < 8; ++k)
            if ((d[i] >> k) & 1u) {
                const std::uint32_t v = static_cast<std::uint32_t>(8 * i + k);
                a ^= v;
                b ^= top - v;
            }
    return {a, b};
}

Bytes Fast512(const std::uint8_t* d)
{
    Bytes o(4);
    GetECCVal(d, o.data());
    return o;
}
Bytes Ref512(const std::uint8_t* d)
{
    const auto [a, b] = RefAB(d, 512, 4095);
    return {static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(b >> 8), static_cast<std::uint8_t>(a),
            static_cast<std::uint8_t>(a >> 8)};
}
Bytes Fast256(const std::uint8_t* d)
{
    Bytes o(3);
    make_ecc_256_ECC2(o.data(), d);
    return o;
}
Bytes Ref256(const std::uint8_t* d)
{
    const auto [a, b] = RefAB(d, 256, 2047);
    const std::uint32_t w = ((b ^ 0x7FFu) << 12) | (a ^ 0x7FFu);
    return Be24(w);
}
Bytes Fast8(const std::uint8_t* d)
{
    Bytes o(2);
    make_ecc_8_ECC2(o.data(), d);
    return o;
}
Bytes Ref8(const std::uint8_t* d)
{
    const auto [a, b] = RefAB(d, 8, 127);
    return {static_cast<std::uint8_t>(b ^ 0x7F), static_cast<std::uint8_t>(a ^ 0x7F)};
}

const CodeCase kMtkCases[] = {
    {"GetECCVal", 512, Fast512, Ref512},
    {"Ecc2Of256", 256, Fast256, Ref256},
    {"Ecc2Of8", 8, Fast8, Ref8},
};

INSTANTIATE_TEST_SUITE_P(MtkHamming, CodeProperties, ::testing::ValuesIn(kMtkCases), CaseName);

TEST(MtkHamming, CheckValuesOfEmptyAndErasedData)
{
    for (std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
        SCOPED_TRACE(int{fill});
        const Bytes d(512, fill);
        EXPECT_EQ(Fast512(d.data()), (Bytes{0, 0, 0, 0}));
        EXPECT_EQ(Fast256(d.data()), (Bytes{0x7F, 0xF7, 0xFF}));
        EXPECT_EQ(Fast8(d.data()), (Bytes{0x7F, 0x7F}));
    }
    // One bit: bit 0 of byte 0 has v = 0, so only B moves (to the top address).
    Bytes one(512, 0);
    one[0] = 0x01;
    EXPECT_EQ(Fast512(one.data()), (Bytes{0xFF, 0x0F, 0x00, 0x00}));
    EXPECT_EQ(Fast256(one.data()), (Bytes{0x00, 0x07, 0xFF}));
    EXPECT_EQ(Fast8(one.data()), (Bytes{0x00, 0x7F}));
}

TEST(MtkHamming, EverySingleBitFlipGivesADistinctCode)
{
    struct Size {
        std::size_t n;
        Bytes (*code)(const std::uint8_t*);
    };
    std::mt19937 rng(TestSeed());
    for (const Size z : {Size{512, Fast512}, Size{256, Fast256}, Size{8, Fast8}}) {
        SCOPED_TRACE(z.n);
        Bytes d = RandomBytes(rng, z.n);
        const Bytes base = z.code(d.data());
        std::set<Bytes> seen;
        for (std::size_t bit = 0; bit < 8 * z.n; ++bit) {
            d[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
            const Bytes c = z.code(d.data());
            d[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
            ASSERT_NE(c, base) << "bit " << bit;
            ASSERT_TRUE(seen.insert(c).second) << "bit " << bit << " repeats another flip's code";
        }
    }
}

} // namespace
} // namespace ecctest
