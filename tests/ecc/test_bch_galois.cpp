// The binary Galois field class of the mixed-style table code.
#include <gtest/gtest.h>

#include "BinaryGaloisField.h"
#include "bch_reference.h"

namespace {

TEST(BinaryGaloisField, OrderAndMultiply) {
    EXPECT_EQ(BinaryGaloisField::Order(0x409), 10);
    EXPECT_EQ(BinaryGaloisField::Order(0), 0);
    EXPECT_EQ(BinaryGaloisField::Order(1), 0);
    const BinaryGaloisField f(10);
    EXPECT_EQ(f.m_field_poly, 0x409u);
    EXPECT_EQ(f.m_generator, 2u);
    EXPECT_EQ(f.m_q, 1024);
    // 0x200 * 2 is 0x400, which reaches degree 10 and is reduced by 0x409 to 9. The next product,
    // 0x1F ^ 0x3E = 0x21, stays below degree 10 and needs no reduction.
    EXPECT_EQ(f.Multiply(0x200, 2), 0x9u);
    EXPECT_EQ(f.Multiply(0x1F, 0x3), 0x21u);  // lower degree: unchanged
    const bchref::Field ref(0x409);
    auto rng = bchref::SeededRng("gf1024");
    for (int i = 0; i < 300; ++i) {
        const std::uint32_t a = rng() & 0x3FF, b = rng() & 0x3FF;
        ASSERT_EQ(f.Multiply(a, b), ref.Mul(a, b));
    }
}

TEST(BinaryGaloisField, TablesAndCopies) {
    const BinaryGaloisField f(10);
    const bchref::Field ref(0x409);
    // The 1023 nonzero elements are the powers alpha^0 to alpha^1022; logs must invert powers over
    // that whole range.
    for (int i = 0; i < 1023; ++i) {
        ASSERT_EQ(f.m_powers[i], ref.exp[static_cast<std::size_t>(i)]);
        ASSERT_EQ(f.m_logs[f.m_powers[i]], i);
        ASSERT_EQ(f.m_elements[i], i);
    }
    // Exponents wrap modulo 1023, negative ones included, so -1 means alpha^1022.
    EXPECT_EQ(f.AlphaFromIndex(1023 + 5), f.m_powers[5]);
    EXPECT_EQ(f.AlphaFromIndex(-1), f.m_powers[1022]);
    const BinaryGaloisField copy(&f);
    EXPECT_EQ(copy.m_q, 1024);
    EXPECT_EQ(copy.m_powers[77], f.m_powers[77]);
    // Copying from a null pointer gives an empty field of size 0, whose lookups answer 0.
    const BinaryGaloisField none(static_cast<const BinaryGaloisField*>(nullptr));
    EXPECT_EQ(none.m_q, 0);
    EXPECT_EQ(none.AlphaFromIndex(3), 0);
    EXPECT_EQ(BinaryGaloisField(11).m_q, 0);  // its tables hold at most 1024 entries
    // The list starts at degree 2, hence the offset.
    EXPECT_EQ(BinaryGaloisField::kPrimitivePolynomials[13 - 2], 0x201Bu);
}

}  // namespace
