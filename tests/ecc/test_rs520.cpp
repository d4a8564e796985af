// The Reed-Solomon code of the Pantech system block units: the published
// vectors, the generator's roots and an independent long division.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "ReedSolomon520.h"
#include "Rs520Reference.h"
#include "bch_reference.h"

namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;

std::vector<u8> Encode(const std::vector<u8>& in) {
    std::vector<u8> out(rs520::kUnitBytes, 0xEE);
    rs520::EncodeUnit(in.data(), out.data());
    return out;
}

TEST(ReedSolomon520, TheGeneratorHasTheStatedCoefficients) {
    const std::vector<std::uint32_t> g = rs520ref::Generator();
    ASSERT_EQ(g.size(), 7u);
    // x^6 + a^966 x^5 + a^303 x^4 + a^603 x^3 + a^308 x^2 + a^976 x + a^15
    const int logs[6] = {15, 976, 308, 603, 303, 966};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(g[static_cast<std::size_t>(i)], rs1024ref::AlphaPow(logs[i])) << "g" << i;
    EXPECT_EQ(g[6], 1u);
}

TEST(ReedSolomon520, PublishedUnits) {
    struct Case {
        const char* name;
        std::vector<u8> in;
        std::array<u8, 8> checks;
    };
    std::vector<u8> one(520, 0);
    one[0] = 0x01;
    const Case cases[] = {
        {"zeros", std::vector<u8>(520, 0x00), {0, 0, 0, 0, 0, 0, 0, 0}},
        {"ones", std::vector<u8>(520, 0xFF), {0x0A, 0xDD, 0xC5, 0xF4, 0x61, 0x41, 0xF2, 0xCB}},
        {"first byte 01", one, {0x0A, 0xD0, 0x81, 0xD5, 0xD0, 0x98, 0x9E, 0x4D}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<u8> out = Encode(c.in);
        EXPECT_EQ(std::vector<u8>(out.begin() + 520, out.end()), std::vector<u8>(c.checks.begin(), c.checks.end()));
        const auto ref = rs520ref::Unit(c.in.data());
        EXPECT_EQ(out, std::vector<u8>(ref.begin(), ref.end()));
    }
    // The first word goes out reversed: 00 00 00 01, then 516 zero bytes.
    const std::vector<u8> out = Encode(one);
    EXPECT_EQ(out[3], 0x01);
    EXPECT_EQ(std::count(out.begin(), out.begin() + 520, 0), 519);
}

TEST(ReedSolomon520, RandomUnitsMatchTheLongDivision) {
    auto rng = bchref::SeededRng("rs520");
    for (int n = 0; n < 40; ++n) {
        const std::vector<u8> in = bchref::RandomBytes(rng, 520);
        const auto ref = rs520ref::Unit(in.data());
        ASSERT_EQ(Encode(in), std::vector<u8>(ref.begin(), ref.end())) << "unit " << n;
    }
}

TEST(ReedSolomon520, PackingPutsFourZeroBitsThenEachSymbolLowBitFirst) {
    // c0 = 1 (its bit 0 is stream bit 0, byte 0 bit 3); c5 = 0x200 (bit 9 of
    // c5 is stream bit 59, the last bit of byte 7).
    const u16 c[6] = {0x001, 0, 0, 0, 0, 0x200};
    std::array<u8, 8> out{};
    rs520::Pack(c, out.data());
    EXPECT_EQ(out, (std::array<u8, 8>{0x08, 0, 0, 0, 0, 0, 0, 0x01}));
    const u16 all[6] = {0x3FF, 0x3FF, 0x3FF, 0x3FF, 0x3FF, 0x3FF};
    rs520::Pack(all, out.data());
    EXPECT_EQ(out, (std::array<u8, 8>{0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

}  // namespace
