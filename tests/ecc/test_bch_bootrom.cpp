// The boot ROM code's own class (field tables, generator in the log domain,
// the one-coefficient-per-element division) and its check values.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Monahans_BCH.h"
#include "bch_reference.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const char* kGen = "1464A5F88435B6FF6EB11FABF673F6AE2F02BF3ECBE322A13B6F3E9EE7741";

const BCH& Object() {
    static const auto b = std::make_unique<BCH>();
    return *b;
}

TEST(BootRomBch, StaticTablesFollowTheirRules) {
    EXPECT_EQ(BCH::root[0], 1);
    EXPECT_EQ(BCH::root[31], 32);
    EXPECT_EQ(BCH::root[32], 34);
    EXPECT_EQ(BCH::root[239], 31744);
    for (std::size_t i = 1; i < BCH::root.size(); ++i) ASSERT_LT(BCH::root[i - 1], BCH::root[i]);
    const bchref::Field f(0x8003);
    for (int i = 0; i < 32767; ++i) ASSERT_EQ(static_cast<std::uint32_t>(BCH::exp2IntConversionTable[static_cast<std::size_t>(i)]), f.exp[static_cast<std::size_t>(i)]);
    EXPECT_EQ(BCH::exp2IntConversionTable[32767], 0);
    const std::array<std::int32_t, 16> pp = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1};
    EXPECT_EQ(BCH::pp, pp);
}

TEST(BootRomBch, ObjectBuildsLogTableAndGenerator) {
    const BCH& b = Object();
    EXPECT_EQ(b.logTable()[0], 32767);
    EXPECT_EQ(b.logTable()[1], 0);
    EXPECT_EQ(b.logTable()[2], 1);
    const auto g = bchref::PolyFromHex(kGen);
    ASSERT_EQ(g.size(), 241u);
    for (int i = 0; i <= 240; ++i) ASSERT_EQ(b.generator()[i], g[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(b.multiply(32767, 5), 32767);
    EXPECT_EQ(b.multiply(32766, 2), 1);
    EXPECT_EQ(b.add(7, 7), 32767);
    EXPECT_EQ(b.add(32767, 9), 9);
}

TEST(BootRomBch, EncodeAgreesWithCalBootRomEcc) {
    auto rng = bchref::SeededRng("bootrom encode");
    const Bytes d = bchref::RandomBytes(rng, 2080);
    std::vector<int> coeff(BCH::kDataCoefficients, 0);
    for (int j = 0; j < 2080; ++j)
        for (int k = 0; k < 8; ++k) coeff[static_cast<std::size_t>(16879 - 8 * j - k)] = (d[static_cast<std::size_t>(j)] >> k) & 1;
    std::vector<int> parity(240, 7);
    Object().encode(coeff.data(), parity.data());
    Bytes want(30, 0);
    for (int i = 0; i < 240; ++i) want[static_cast<std::size_t>(i / 8)] |= static_cast<std::uint8_t>(parity[static_cast<std::size_t>(i)] << (7 - i % 8));
    Bytes got(30);
    CalBootRomEcc(d.data(), got.data());
    EXPECT_EQ(got, want);
}

TEST(BootRomBch, CheckValues) {
    Bytes d(2080, 0), out(30, 0xEE);
    CalBootRomEcc(d.data(), out.data());
    EXPECT_EQ(out, Bytes(30, 0));
    // Only bit 7 of byte 2079 (x^240): g without x^240, byte j bit 7 = x^(8j).
    d[2079] = 0x80;
    CalBootRomEcc(d.data(), out.data());
    const auto g = bchref::PolyFromHex(kGen);
    Bytes want(30, 0);
    for (int i = 0; i < 240; ++i) want[static_cast<std::size_t>(i / 8)] |= static_cast<std::uint8_t>(g[static_cast<std::size_t>(i)] << (7 - i % 8));
    EXPECT_EQ(out, want);
    // Every later call gives the same result.
    Bytes again(30);
    CalBootRomEcc(d.data(), again.data());
    EXPECT_EQ(again, out);
}

TEST(BootRomBch, RemainderOfShortDividendIsTheDividend) {
    const int dividend[3] = {1, 0, 1};
    const int divisor[5] = {1, 1, 0, 0, 1};
    int rem[4] = {9, 9, 9, 9};
    Object().findRemainderGF2(dividend, 2, divisor, 4, rem);
    EXPECT_EQ(rem[0], 1);
    EXPECT_EQ(rem[1], 0);
    EXPECT_EQ(rem[2], 1);
    EXPECT_EQ(rem[3], 0);
}

}  // namespace
