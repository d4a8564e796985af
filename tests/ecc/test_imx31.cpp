// i.MX31 NAND flash controller codes against their definitions and vectors.
#include "Imx31Ecc.h"
#include "test_hamming_reference.h"

#include <bit>

namespace ecctest {
namespace {

Bytes Ref512(const std::uint8_t* d)
{
    const RefParities p = ReferenceParities(d, 512);
    // LP1 and LP0 lead here and the remaining line parities end the word, unlike the kP1 order.
    // The mask drops the bits above 23 that the complement sets.
    return Be24(~PackNamed(p, "LP1 LP0 CP5 CP4 CP3 CP2 CP1 CP0 LP17 LP16 LP15 LP14 LP13 LP12 LP11 LP10 "
                              "LP9 LP8 LP7 LP6 LP5 LP4 LP3 LP2") & 0xFFFFFFu);
}

Bytes Ref3(const std::uint8_t* d)
{
    // Three bytes need two index bits, giving LP0 to LP3 and a 10-bit code. Index 3 does not
    // occur, so LP1 covers byte 1 alone and LP3 covers byte 2 alone.
    const RefParities p = ReferenceParities(d, 3);
    return Be16(~PackNamed(p, "LP1 LP0 CP5 CP4 CP3 CP2 CP1 CP0 LP3 LP2") & 0x3FFu);
}

const std::vector<CodeCase> kImx31Cases = {
    {"make_ecc_512byte", 512,
     [](const std::uint8_t* d) {
         const std::uint32_t c = make_ecc_512byte(d);
         // Be24 discards the top byte, so a stray bit there would go unseen without this check.
         EXPECT_EQ(c >> 24, 0u);
         return Be24(c);
     },
     Ref512},
    {"make_ecc_3byte", 3,
     [](const std::uint8_t* d) {
         const std::uint32_t c = make_ecc_3byte(d);
         // The code must fit in ten bits; this also covers bits 16 to 31, which Be16 would drop.
         EXPECT_EQ(c >> 10, 0u);
         return Be16(c);
     },
     Ref3},
};

INSTANTIATE_TEST_SUITE_P(Imx31, CodeProperties, ::testing::ValuesIn(kImx31Cases), CaseName);

TEST(Imx31Ecc, Vectors)
{
    const Bytes zero(512, 0), ones(512, 0xFF);
    Bytes first(512, 0);
    first[0] = 0x01;
    EXPECT_EQ(make_ecc_512byte(zero.data()), 0x00FFFFFFu);
    EXPECT_EQ(make_ecc_512byte(ones.data()), 0x00FFFFFFu);
    // Bit 0 of byte 0 sets the even-numbered parity of each pair, 0x555555 in this layout, and the
    // complement is 0xAAAAAA.
    EXPECT_EQ(make_ecc_512byte(first.data()), 0x00AAAAAAu);
    EXPECT_EQ(make_ecc_3byte(zero.data()), 0x3FFu);
    EXPECT_EQ(make_ecc_3byte(ones.data()), 0x3FFu);
}

TEST(Imx31Ecc, ParityCodeSplitsTheBitsOfEveryValue)
{
    std::uint32_t bits[9];
    // 0x07 has three set bits, so the parity is 1. It is returned and also stored in bits[8],
    // after the eight data bits, lowest first.
    EXPECT_EQ(parity_code(0x07, bits), 1u);
    EXPECT_EQ(std::vector<std::uint32_t>(bits, bits + 9), (std::vector<std::uint32_t>{1, 1, 1, 0, 0, 0, 0, 0, 1}));
    for (unsigned v = 0; v < 256; ++v) {
        const std::uint32_t parity = parity_code(static_cast<std::uint8_t>(v), bits);
        ASSERT_EQ(parity, static_cast<std::uint32_t>(std::popcount(v) & 1)) << v;
        ASSERT_EQ(bits[8], parity);
        for (unsigned k = 0; k < 8; ++k)
            ASSERT_EQ(bits[k], (v >> k) & 1u) << v;
    }
}

// The three-byte code spelled out over its byte indices 0, 1, 2.
TEST(Imx31Ecc, ThreeByteLineParitiesCoverTheNamedBytes)
{
    const unsigned seed = TestSeed();
    std::mt19937 rng(seed);
    for (int r = 0; r < 500; ++r) {
        const Bytes d = RandomBytes(rng, 3);
        const auto par = [](unsigned v) { return static_cast<unsigned>(std::popcount(v) & 1); };
        // The parity of an XOR equals the parity of all the bits of its operands together, so
        // par(d[0] ^ d[2]) is the line parity over both bytes.
        const unsigned lp0 = par(d[0] ^ d[2]), lp1 = par(d[1]), lp2 = par(d[0] ^ d[1]), lp3 = par(d[2]);
        // Undoing the complement lets the bits be compared directly with the parities.
        const std::uint32_t c = ~make_ecc_3byte(d.data()) & 0x3FFu;
        ASSERT_EQ((c >> 9) & 1u, lp1) << "seed " << seed;
        ASSERT_EQ((c >> 8) & 1u, lp0) << "seed " << seed;
        ASSERT_EQ((c >> 1) & 1u, lp3) << "seed " << seed;
        ASSERT_EQ(c & 1u, lp2) << "seed " << seed;
    }
}

} // namespace
} // namespace ecctest
