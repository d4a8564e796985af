// Reed-Solomon code of the i.MX NAND flash controllers. The reference works
// from the field polynomial alone: multiplication by shift and reduction, the
// generator as the product of its roots, the message cut bit by bit, long
// division for the parity; the codeword must vanish at every root.
#include "NfcReedSolomon.h"
#include "test_hamming_reference.h"

#include <cstring>

namespace ecctest {
namespace {

constexpr unsigned kPoly = 0x211; // x^9 + x^4 + 1

// Shift-and-add multiplication in the field of 512 elements. Both operands must be below 0x200; a
// is reduced after each doubling and so stays in nine bits. For 0x100 times 2, a becomes 0x200,
// reduces to 0x011, and that is the product.
unsigned GfMul(unsigned a, unsigned b)
{
    unsigned r = 0;
    while (b) {
        if (b & 1u)
            r ^= a;
        b >>= 1;
        a <<= 1;
        if (a & 0x200u)
            a ^= kPoly;
    }
    return r;
}

// Repeated multiplication from 1, so exponent 0 gives 1. The callers pass base 2, the element
// alpha.
unsigned GfPow(unsigned a, unsigned e)
{
    unsigned r = 1;
    while (e--)
        r = GfMul(r, a);
    return r;
}

/// Generator coefficients, index = power of x: product of (x + alpha^r), r = 1..8.
std::vector<unsigned> Generator()
{
    std::vector<unsigned> g{1};
    for (unsigned r = 1; r <= 8; ++r) {
        const unsigned root = GfPow(2, r);
        std::vector<unsigned> next(g.size() + 1, 0);
        // One pass multiplies g by (x + root): the shifted copy is the x term, the scaled copy the
        // root term, and XOR is the field's addition. Starting from {1}, the first pass with root
        // 2 gives {2, 1}, that is x + 2.
        for (std::size_t i = 0; i < g.size(); ++i) {
            next[i + 1] ^= g[i];
            next[i] ^= GfMul(g[i], root);
        }
        g = next;
    }
    return g;
}

/// The 462 message symbols of a unit, highest-degree first, bit by bit.
std::vector<unsigned> MessageSymbols(const std::uint8_t* unit)
{
    // The 519 bytes hold 4152 bits, but 462 symbols of nine bits hold 4158. The last symbol
    // therefore gets three data bits and its upper six stay zero.
    std::vector<unsigned> m(462, 0);
    for (unsigned bit = 0; bit < 519 * 8; ++bit) {
        // Data bits are taken complemented, so an erased unit of 0xFF bytes becomes the zero
        // message.
        const unsigned v = ((~unit[bit / 8]) >> (bit % 8)) & 1u;
        m[bit / 9] |= v << (bit % 9);
    }
    return m;
}

/// Parity symbols s0..s7 of m(x) x^8 mod g(x) by long division.
std::vector<unsigned> RefParitySymbols(const std::uint8_t* unit)
{
    const std::vector<unsigned> g = Generator();
    const std::vector<unsigned> m = MessageSymbols(unit);
    // The eight extra zero places at the end multiply the message by x^8 and hold the remainder
    // after the division.
    std::vector<unsigned> r(m.size() + 8, 0); // index = position from the highest degree
    for (std::size_t k = 0; k < m.size(); ++k)
        r[k] = m[k];
    for (std::size_t k = 0; k < m.size(); ++k) {
        const unsigned lead = r[k];
        if (lead == 0)
            continue;
        // The generator's leading coefficient g[8] is 1, so i = 0 cancels r[k] exactly and no
        // field division is needed.
        for (unsigned i = 0; i <= 8; ++i)
            r[k + i] ^= GfMul(lead, g[8 - i]);
    }
    std::vector<unsigned> s(8);
    // The remainder sits in the last eight places with its highest degree first, so s0 comes from
    // the final place and s7 from the first one after the message.
    for (unsigned i = 0; i < 8; ++i)
        s[i] = r[m.size() + 7 - i];
    return s;
}

/// The 72-bit string s7 .. s0, each least significant bit first, in bytes
/// least significant bit first, complemented.
Bytes RefPack(const std::vector<unsigned>& s)
{
    Bytes out(9, 0);
    unsigned pos = 0;
    // pos runs on across symbol borders because nine bits do not fit a byte: bits 0 to 7 of s7
    // fill byte 0 and its bit 8 becomes bit 0 of byte 1. Eight symbols use the 72 bits exactly.
    for (int i = 7; i >= 0; --i)
        for (unsigned b = 0; b < 9; ++b, ++pos)
            out[pos / 8] |= static_cast<std::uint8_t>(((s[i] >> b) & 1u) << (pos % 8));
    for (auto& v : out)
        v = static_cast<std::uint8_t>(~v);
    return out;
}

// Inverse of RefPack: the same walk over pos, with the complement undone as the bits are read. It
// expects nine parity bytes.
std::vector<unsigned> Unpack(const std::uint8_t* parity)
{
    std::vector<unsigned> s(8, 0);
    unsigned pos = 0;
    for (int i = 7; i >= 0; --i)
        for (unsigned b = 0; b < 9; ++b, ++pos)
            s[i] |= ((static_cast<unsigned>(~parity[pos / 8]) >> (pos % 8)) & 1u) << b;
    return s;
}

Bytes Fast(const std::uint8_t* unit)
{
    Bytes out(9);
    ComputeNFC_ECC_IMX25(unit, out.data(), 528);
    return out;
}

// Complementing input and output only adds a constant to a linear code, so the affinity test
// applies. Stride 3 compares 1408 of the 4224 single-bit units; stride 0 skips that test for
// calc_ecc, which still runs the pattern, random and affinity tests.
const std::vector<CodeCase> kRsCases = {
    {"ComputeNFC_ECC_IMX25", 528, Fast, [](const std::uint8_t* u) { return RefPack(RefParitySymbols(u)); }, true, 3},
    {"calc_ecc", 528,
     [](const std::uint8_t* u) {
         Bytes spare(16, 0x3C);
         EXPECT_EQ(calc_ecc(u, spare.data()), 0);
         // The 0x3C fill shows that calc_ecc leaves spare bytes 0 to 6 alone; the nine parity
         // bytes occupy 7 to 15.
         EXPECT_EQ(Bytes(spare.begin(), spare.begin() + 7), Bytes(7, 0x3C));
         return Bytes(spare.begin() + 7, spare.end());
     },
     [](const std::uint8_t* u) { return RefPack(RefParitySymbols(u)); }, true, 0},
};

INSTANTIATE_TEST_SUITE_P(ReedSolomon, CodeProperties, ::testing::ValuesIn(kRsCases), CaseName);

TEST(NfcReedSolomon, GeneratorFromTheFieldPolynomial)
{
    const std::vector<unsigned> g = Generator();
    // Index 0 is the constant term, and the final 1 is the x^8 coefficient that lets
    // RefParitySymbols divide without inverses.
    EXPECT_EQ(g, (std::vector<unsigned>{197, 162, 381, 3, 158, 314, 429, 510, 1}));
    // As exponents of alpha, x^7 down to x^0.
    const unsigned logs[8] = {400, 209, 121, 112, 130, 227, 427, 36};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(GfPow(2, logs[i]), g[7 - i]) << "x^" << 7 - i;
}

TEST(NfcReedSolomon, ErasedAndZeroUnits)
{
    // An erased unit is the zero message, whose parity symbols are zero, and the final complement
    // turns them back into 0xFF.
    EXPECT_EQ(Fast(Bytes(528, 0xFF).data()), Bytes(9, 0xFF));
    EXPECT_EQ(Fast(Bytes(528, 0x00).data()), (Bytes{0x0F, 0xBD, 0xB0, 0x78, 0xC0, 0x40, 0x41, 0xB5, 0x28}));
}

TEST(NfcReedSolomon, TablePageUnitsOfTheBadBlockTable)
{
    struct Case {
        const char* signature;
        Bytes parity;
    };
    const Case cases[] = {
        {"Bbt0", {0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB}},
        {"1tbB", {0xC8, 0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signature);
        Bytes unit(528, 0xFF);
        // Copies the four characters without their terminator into bytes 512 to 515. Byte 516 is
        // then set to 0x01 and the rest of the unit stays 0xFF.
        std::memcpy(&unit[512], c.signature, 4);
        unit[516] = 0x01;
        EXPECT_EQ(Fast(unit.data()), c.parity);
    }
}

TEST(NfcReedSolomon, OnlyTheFirst519BytesCount)
{
    const unsigned seed = TestSeed();
    std::mt19937 rng(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    Bytes unit = RandomBytes(rng, 528);
    const Bytes base = Fast(unit.data());
    // Bytes 519 to 527 lie beyond the message, so changing them must leave the code as it was.
    for (int i = 519; i < 528; ++i)
        unit[i] ^= 0x5A;
    EXPECT_EQ(Fast(unit.data()), base);
    // Byte 518 supplies the last message bits. A single changed bit is a nonzero multiple of one
    // power of x, which the generator cannot divide, so the parity has to change.
    for (unsigned b = 0; b < 8; ++b) {
        Bytes changed = unit;
        changed[518] ^= static_cast<std::uint8_t>(1u << b);
        EXPECT_NE(Fast(changed.data()), base) << "bit " << b << " of byte 518";
    }
}

TEST(NfcReedSolomon, CodewordVanishesAtEveryRoot)
{
    const unsigned seed = TestSeed();
    std::mt19937 rng(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    // A value at a point that is not a root can still be zero by chance, about once in 512. The 40
    // evaluations at alpha^0 and alpha^9 would give about 0.08 such zeros, so the test allows up
    // to two instead of demanding none.
    unsigned nonRootZeros = 0;
    for (int r = 0; r < 20; ++r) {
        const Bytes unit = RandomBytes(rng, 528);
        const std::vector<unsigned> m = MessageSymbols(unit.data());
        const std::vector<unsigned> s = Unpack(Fast(unit.data()).data());
        // c(x) = m(x) x^8 + s(x), highest degree first for Horner's rule.
        std::vector<unsigned> c(m.size() + 8);
        for (std::size_t k = 0; k < m.size(); ++k)
            c[k] = m[k];
        // s7 is the x^7 coefficient and must directly follow the message; reversing these eight
        // would evaluate a different polynomial.
        for (unsigned i = 0; i < 8; ++i)
            c[m.size() + i] = s[7 - i];
        for (unsigned e = 0; e <= 9; ++e) {
            const unsigned x = GfPow(2, e);
            unsigned v = 0;
            for (unsigned coeff : c)
                v = GfMul(v, x) ^ coeff;
            // The generator divides every codeword, so its roots alpha^1 to alpha^8 must all give
            // zero.
            if (e >= 1 && e <= 8)
                ASSERT_EQ(v, 0u) << "alpha^" << e << ", unit " << r;
            else if (v == 0)
                ++nonRootZeros;
        }
    }
    EXPECT_LT(nonRootZeros, 3u) << "the codeword should not vanish at alpha^0 and alpha^9";
}

TEST(NfcReedSolomon, SpareStoreFlavours)
{
    const unsigned seed = TestSeed();
    std::mt19937 rng(seed);
    const Bytes unit = RandomBytes(rng, 528);
    std::uint32_t symbols[8];
    nfc_rs::Encode(unit.data(), symbols);
    // Encode delivers raw symbols; the complement and bit packing appear only once calc_spare
    // stores them.
    EXPECT_EQ(std::vector<unsigned>(symbols, symbols + 8), RefParitySymbols(unit.data()));

    // The buffer is 12 bytes longer than a unit, and its 0x11 fill exposes writes outside the
    // parity bytes 519 to 527.
    Bytes stored(540, 0x11);
    std::memcpy(stored.data(), unit.data(), 519);
    EXPECT_EQ(calc_spare(4, symbols, stored.data()), 0);
    EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 519), Bytes(unit.begin(), unit.begin() + 519));
    EXPECT_EQ(Bytes(stored.begin() + 519, stored.begin() + 528), Fast(unit.data()));
    EXPECT_EQ(Bytes(stored.begin() + 528, stored.end()), Bytes(12, 0x11));

    Bytes untouched(540, 0x11);
    // In this form a first argument of 1 stores nothing, while 0 stores the same nine bytes as the
    // shorter call. Both return 0, so the return value does not tell whether anything was written.
    EXPECT_EQ(calc_spare(static_cast<char>(1), 4, symbols, untouched.data()), 0);
    EXPECT_EQ(untouched, Bytes(540, 0x11));
    EXPECT_EQ(calc_spare(static_cast<char>(0), 4, symbols, untouched.data()), 0);
    EXPECT_EQ(Bytes(untouched.begin() + 519, untouched.begin() + 528), Fast(unit.data()));
    // Sizes that do not fit a 528-byte unit store nothing.
    Bytes big(540, 0x11);
    EXPECT_EQ(calc_spare(5, symbols, big.data()), 0);
    EXPECT_EQ(big, Bytes(540, 0x11));
}

} // namespace
} // namespace ecctest
