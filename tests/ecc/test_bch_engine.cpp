// The shared BCH engine: generators from field polynomial and t, the table
// division against a bit-serial LFSR, and the other layouts' code forms that
// the engine serves (bit orders, a generator with an extra factor, bit tails).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "BchEngine.h"
#include "bch_reference.h"

namespace {

using bchref::Bits;

struct GeneratorCase {
    const char* name;
    std::uint32_t field;
    int t;
    const char* hex;
};

// Every code's field polynomial, t and generator as the codes define them.
const GeneratorCase kGenerators[] = {
    {"T4", 0x201B, 4, "14523043AB86AB"},
    {"T8", 0x201B, 8, "115F914E07B0C138741C5C4FB23"},
    {"T12", 0x201B, 12, "1E4873256115A56784A6940A4C6E6D7E1205E051"},
    {"B4", 0x2E91, 4, "1381A10BDA2D8F"},
    {"I4", 0x25AF, 4, "1000061B19E2E9"},
    {"H4", 0x5803, 4, "1B98B3A06375B75"},
    {"BootRom16", 0x8003, 16, "1464A5F88435B6FF6EB11FABF673F6AE2F02BF3ECBE322A13B6F3E9EE7741"},
};

class Generator : public ::testing::TestWithParam<GeneratorCase> {};

TEST_P(Generator, BuiltFromFieldAndTMatchesTheCode) {
    const auto& c = GetParam();
    const bch::Gf2Poly g = bch::BchGenerator(c.field, c.t);
    EXPECT_EQ(g.ToHex(), c.hex);
    int m = 0;
    while ((c.field >> (m + 1)) != 0) ++m;
    EXPECT_EQ(g.Degree(), m * c.t);
}

TEST_P(Generator, HasZerosAtAlphaOneTo2t) {
    // Field tables from the field polynomial alone.
    const auto& c = GetParam();
    const bchref::Field f(c.field);
    Bits high;
    const Bits g = bchref::PolyFromHex(c.hex);
    for (std::size_t i = g.size(); i-- > 0;) high.push_back(g[i]);
    for (int j = 1; j <= 2 * c.t; ++j) EXPECT_EQ(f.EvalHighFirst(high, f.Alpha(j)), 0u) << "alpha^" << j;
}

TEST_P(Generator, TableDivisionMatchesBitSerialLfsr) {
    const auto& c = GetParam();
    const bch::Engine e(bch::Gf2Poly::FromHex(c.hex));
    const Bits g = bchref::PolyFromHex(c.hex);
    auto rng = bchref::SeededRng(c.name);
    for (int round = 0; round < 24; ++round) {
        const std::size_t n = rng() % 700;  // whole steps and byte tails
        const int tail_bits = static_cast<int>(rng() % 20);
        const std::uint32_t tail = static_cast<std::uint32_t>(rng());
        const auto data = bchref::RandomBytes(rng, n);
        for (bch::BitOrder order : {bch::BitOrder::MsbFirst, bch::BitOrder::LsbFirst}) {
            SCOPED_TRACE(::testing::Message() << "n=" << n << " tail=" << tail_bits << " lsb=" << (order == bch::BitOrder::LsbFirst));
            bch::Division d(e);
            d.Bytes(data.data(), n, order);
            d.Bits(tail, tail_bits);
            Bits msg = order == bch::BitOrder::MsbFirst ? bchref::MsbFirstBits(data.data(), n)
                                                        : bchref::LsbFirstBits(data.data(), n);
            for (int k = tail_bits - 1; k >= 0; --k) msg.push_back(static_cast<std::uint8_t>((tail >> k) & 1));
            const Bits ref = bchref::LfsrRemainder(g, msg);
            Bits got;
            for (int i = 0; i < e.Degree(); ++i) got.push_back(d.Coeff(i));
            ASSERT_EQ(got, ref);
        }
    }
}

TEST_P(Generator, MessageIsTheHighPartOfADivisibleCodeword) {
    const auto& c = GetParam();
    const bch::Engine e(bch::Gf2Poly::FromHex(c.hex));
    const bchref::Field f(c.field);
    auto rng = bchref::SeededRng(c.name);
    const auto data = bchref::RandomBytes(rng, 300);
    bch::Division d(e);
    d.Bytes(data.data(), data.size());
    Bits rem;
    for (int i = 0; i < e.Degree(); ++i) rem.push_back(d.Coeff(i));
    const Bits cw = bchref::Codeword(bchref::MsbFirstBits(data.data(), data.size()), rem);
    for (int j = 1; j <= 2 * c.t; ++j) EXPECT_EQ(f.EvalHighFirst(cw, f.Alpha(j)), 0u) << "alpha^" << j;
    // And the LFSR leaves no remainder on the codeword.
    const Bits zero(static_cast<std::size_t>(e.Degree()), 0);
    // (cw * x^deg mod g is 0 exactly when g divides cw.)
    EXPECT_EQ(bchref::LfsrRemainder(bchref::PolyFromHex(c.hex), cw), zero);
}

INSTANTIATE_TEST_SUITE_P(Codes, Generator, ::testing::ValuesIn(kGenerators),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(BchEngine, PackingAndValueViews) {
    const bch::Engine& e = bch::T4();  // degree 52
    std::uint8_t one[64] = {};
    one[63] = 1;
    bch::Division d(e);
    d.Bytes(one, sizeof one);
    // x^52 mod g = g without its leading term.
    EXPECT_EQ(d.Value()[0], 0x4523043AB86ABull);
    std::uint8_t packed[8];
    d.PackMsbFirst(packed, 8);
    const std::uint8_t msb[8] = {0x45, 0x23, 0x04, 0x3A, 0xB8, 0x6A, 0xB0, 0x00};
    EXPECT_EQ(0, std::memcmp(packed, msb, 8));
    d.PackMsbFirst(packed, 7, 4);  // right-aligned in 56 bits
    const std::uint8_t right[7] = {0x04, 0x52, 0x30, 0x43, 0xAB, 0x86, 0xAB};
    EXPECT_EQ(0, std::memcmp(packed, right, 7));
    EXPECT_EQ(d.Remainder().ToHex(), "4523043AB86AB");
}

TEST(BchEngine, ValueViewForEveryWordCount) {
    // Degrees 52, 104, 156 and 240: one to four words with unused low bits.
    const bch::Engine boot(0x8003, 16);
    auto rng = bchref::SeededRng("value view");
    const auto data = bchref::RandomBytes(rng, 100);
    for (const bch::Engine* e : {&bch::T4(), &bch::T8(), &bch::T12(), &boot}) {
        bch::Division d(*e);
        d.Bytes(data.data(), data.size());
        const auto v = d.Value();
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(((v[static_cast<std::size_t>(i / 64)] >> (i % 64)) & 1u) != 0, d.Coeff(i)) << e->Degree() << " x^" << i;
    }
}

TEST(BchEngine, MsbBitsTakesPartialBytesAndZeroPadding) {
    const std::uint8_t data[2] = {0xA5, 0xC3};
    bch::Division a(bch::T8()), b(bch::T8());
    a.MsbBits(data, 2, 12);
    b.Bytes(data, 1).Bits(0xC, 4);
    EXPECT_EQ(a.Remainder(), b.Remainder());
    bch::Division c(bch::T8()), e(bch::T8());
    c.MsbBits(data, 2, 16 + 600);  // 600 zero bits past the data
    e.Bytes(data, 2);
    const std::vector<std::uint8_t> zeros(75, 0);
    e.Bytes(zeros.data(), zeros.size());
    EXPECT_EQ(c.Remainder(), e.Remainder());
}

TEST(BchEngine, RejectsGeneratorDegreesItCannotHold) {
    EXPECT_THROW(bch::Engine(bch::Gf2Poly::FromWord(0x1D)), std::invalid_argument);
    bch::Gf2Poly big;
    big.SetCoeff(257, true);
    big.SetCoeff(0, true);
    EXPECT_THROW(bch::Engine{big}, std::invalid_argument);
}

// Field polynomials that are not primitive for their degree: repeated factors
// (x^4+1 = (x+1)^4, x^2, (x+1)^2 (x^2+x+1)), whose conjugate cycles never
// close, an irreducible one whose root has order 5 only, and no polynomial at
// all. Each is refused, as is a t the field cannot hold.
TEST(BchGenerator, RefusesWhatIsNotABchCode) {
    struct Case {
        std::uint32_t field;
        int t;
    } const cases[] = {
        {0x11, 2}, {0x4, 1}, {0x1B, 2}, {0x1F, 1}, {0x2, 1}, {0x1, 1}, {0x0, 1},
        {0x201B, 0}, {0x201B, -1}, {0x201B, 4096}, {0x201B, 0x7FFFFFFF}, {0x13, 8}, {0x3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "field 0x" << c.field << std::dec << " t " << c.t);
        EXPECT_THROW(bch::BchGenerator(c.field, c.t), std::invalid_argument);
        EXPECT_THROW((bch::Engine{c.field, c.t}), std::invalid_argument);
    }
    try {
        bch::BchGenerator(0x1B, 2);
        ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "bch::BchGenerator: field polynomial 0x1B is not primitive for its degree");
    }
    // The largest t of GF(16): 2t = 14 powers of the 15 non-zero elements.
    EXPECT_EQ(bch::BchGenerator(0x13, 7).Degree(), 14);
}

// The one-error code of a primitive polynomial is the polynomial itself (the
// minimal polynomial of its root), for every degree the schemes choose from.
TEST(BchGenerator, OneErrorCodeOfAPrimitivePolynomialIsThePolynomial) {
    for (std::uint32_t p : {0x7u, 0xBu, 0x13u, 0x25u, 0x43u, 0x89u, 0x11Du, 0x211u, 0x409u, 0x805u, 0x1053u, 0x201Bu,
                            0x4443u, 0x8003u, 0x1100Bu, 0x80000009u})
        EXPECT_EQ(bch::BchGenerator(p, 1), bch::Gf2Poly::FromWord(p)) << std::hex << p;
}

// Other layouts state their own bit orders and packings over the same division;
// these are their published check values.
TEST(BchEngineForms, T8LsbFirstPerByteWithByteReversedPacking) {
    // 512 bytes 0xFF, each byte bit 0 first; parity byte k bit i = r(103 - 8k - i).
    std::vector<std::uint8_t> data(512, 0xFF);
    bch::Division d(bch::T8());
    d.Bytes(data.data(), data.size(), bch::BitOrder::LsbFirst);
    std::uint8_t p[13];
    for (int k = 0; k < 13; ++k) {
        unsigned v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<unsigned>(d.Coeff(103 - 8 * k - i)) << i;
        p[k] = static_cast<std::uint8_t>(v);
    }
    const std::uint8_t want[13] = {0x08, 0x75, 0x8B, 0x6F, 0x48, 0x36, 0xA6, 0xBC, 0x16, 0x61, 0x58, 0xDB, 0x52};
    EXPECT_EQ(0, std::memcmp(p, want, 13));
}

TEST(BchEngineForms, GeneratorWithExtraFactorXPlusOne) {
    const bch::Gf2Poly g = bch::Gf2Poly::FromWord(3) * bch::BchGenerator(bch::kGf13Poly, 4);
    EXPECT_EQ(g.ToHex(), "3CF650C4FC8BFD");
    const bch::Engine e(g);
    std::vector<std::uint8_t> data(512, 0xFF);
    std::uint8_t p[7];
    e.Encode(data.data(), data.size(), p);
    const std::uint8_t want[7] = {0xD7, 0xEC, 0x33, 0xC6, 0x69, 0x53, 0x80};
    EXPECT_EQ(0, std::memcmp(p, want, 7));
}

TEST(BchEngineForms, T4LsbFirstParityFollowingTheMessage) {
    // 520 message bytes bit 0 first; parity x^51..x^0 into bits 0..7 of the
    // following bytes, low bits first; the rest of the 528-byte sector kept.
    struct Case {
        std::uint8_t fill, byte0;
        std::uint8_t want[8];
    } cases[] = {
        {0xFF, 0xFF, {0x26, 0x20, 0x98, 0x1B, 0x87, 0x6E, 0xFC, 0xFF}},
        {0x00, 0x01, {0x2E, 0xE9, 0xE9, 0x94, 0xB3, 0x1F, 0x0E, 0x00}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> s(528, c.fill);
        s[0] = c.byte0;
        bch::Division d(bch::T4());
        d.Bytes(s.data(), 520, bch::BitOrder::LsbFirst);
        for (int k = 0; k < 52; ++k) {
            const std::size_t pos = 520 * 8 + static_cast<std::size_t>(k);
            const auto mask = static_cast<std::uint8_t>(1u << (pos % 8));
            s[pos / 8] = static_cast<std::uint8_t>(d.Coeff(51 - k) ? (s[pos / 8] | mask) : (s[pos / 8] & ~mask));
        }
        EXPECT_EQ(0, std::memcmp(&s[520], c.want, 8)) << "fill " << int(c.fill);
    }
}

TEST(BchEngineForms, H4ExponentListOfTheFixedTable) {
    const int exps[] = {0, 2, 4, 5, 6, 8, 9, 11, 12, 14, 16, 17, 18, 20, 21, 25,
                        26, 33, 35, 36, 37, 40, 41, 43, 47, 48, 51, 52, 53, 55, 56};
    bch::Gf2Poly g;
    for (int e : exps) g.SetCoeff(e, true);
    EXPECT_EQ(g, bch::BchGenerator(0x5803, 4));
}

}  // namespace
