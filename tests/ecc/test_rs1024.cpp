// The GF(2^10) Reed-Solomon code of the mixed-style bad block table against an
// independent long division, its generator's roots and its packing.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "ReedSolomonGf1024.h"
#include "Rs1024Reference.h"
#include "bch_reference.h"

namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;

TEST(ReedSolomonGf1024, GeneratorIsTheProductOfItsEightRoots) {
    const rs1024::Code& code = rs1024::Code::Instance();
    const std::vector<std::uint32_t> ref = rs1024ref::Generator();
    ASSERT_EQ(ref.size(), 9u);
    for (int i = 0; i <= 8; ++i) EXPECT_EQ(code.generator(i), ref[static_cast<std::size_t>(i)]) << "g" << i;
    EXPECT_EQ(code.generator(8), 1);
    EXPECT_EQ(code.field().m_field_poly, 0x409u);
    for (int r = 1; r <= 8; ++r) {
        // g(alpha^r) = 0, evaluated highest degree first.
        const std::uint32_t x = rs1024ref::AlphaPow(r);
        std::uint32_t acc = 0;
        for (int i = 8; i >= 0; --i) acc = rs1024ref::Mul(acc, x) ^ code.generator(i);
        EXPECT_EQ(acc, 0u) << "alpha^" << r;
    }
}

TEST(ReedSolomonGf1024, CheckBytesMatchTheLongDivisionAndMakeACodeword) {
    auto rng = bchref::SeededRng("rs1024");
    std::vector<std::vector<u8>> units = {std::vector<u8>(512, 0xFF), std::vector<u8>(512, 0x00)};
    std::vector<u8> one(512, 0);
    one[511] = 1;  // d(x) = x^8: the checks are x^8 mod g(x)
    units.push_back(one);
    std::vector<u8> map(512, 0xFF);
    map[1] = 0xC3;  // a bad block table with blocks 5 and 6 bad
    units.push_back(map);
    for (int k = 0; k < 20; ++k) units.push_back(bchref::RandomBytes(rng, 512));
    const rs1024::Code& code = rs1024::Code::Instance();
    for (std::size_t u = 0; u < units.size(); ++u) {
        SCOPED_TRACE(::testing::Message() << "unit " << u);
        const u8* d = units[u].data();
        std::array<u8, 10> got{};
        code.CheckBytes(d, got.data());
        EXPECT_EQ(got, rs1024ref::CheckBytes(d));
        // The codeword d(x) x^8 + p(x) vanishes at alpha^1 .. alpha^8.
        u16 p[8];
        code.Checks(d, p);
        for (int r = 1; r <= 8; ++r) {
            const std::uint32_t x = rs1024ref::AlphaPow(r);
            std::uint32_t acc = 0;
            for (int i = 0; i < 512; ++i) acc = rs1024ref::Mul(acc, x) ^ d[i];
            for (int i = 7; i >= 0; --i) acc = rs1024ref::Mul(acc, x) ^ p[i];
            ASSERT_EQ(acc, 0u) << "syndrome " << r;
        }
    }
    std::array<u8, 10> zero{};
    code.CheckBytes(units[1].data(), zero.data());
    EXPECT_EQ(zero, (std::array<u8, 10>{}));
}

TEST(ReedSolomonGf1024, PacksTheSymbolsLeastSignificantBitFirst) {
    struct Case {
        std::array<u16, 8> p;
        std::array<u8, 10> bytes;
    };
    const Case cases[] = {
        {{0x3FF, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0x03, 0, 0, 0, 0, 0, 0, 0, 0}},
        {{0, 0x3FF, 0, 0, 0, 0, 0, 0}, {0, 0xFC, 0x0F, 0, 0, 0, 0, 0, 0, 0}},
        {{0, 0, 0, 0, 0, 0, 0, 0x3FF}, {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF}},
        {{0x201, 0, 0, 0, 0, 0, 0, 0}, {0x01, 0x02, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::array<u8, 10> out{};
        out.fill(0x55);
        rs1024::Code::Pack(c.p.data(), out.data());
        EXPECT_EQ(out, c.bytes);
    }
}

}  // namespace
