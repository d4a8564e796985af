// A binary Galois field GF(2^m), m up to 10, with power and logarithm tables;
// the field arithmetic of the Reed-Solomon codes (ReedSolomonEngine.h).
#pragma once

#include <cstdint>

class BinaryGaloisField {
public:
    static constexpr int kTableSize = 1024;
    /// Primitive polynomials for m = 2 .. 16 (entry m - 2).
    static constexpr std::uint32_t kPrimitivePolynomials[15] = {
        0x7, 0xB, 0x13, 0x25, 0x43, 0x89, 0x11D, 0x211, 0x409, 0x805, 0x1053, 0x201B, 0x4443, 0x8003, 0x1100B};

    /// An empty field (no polynomial, q = 0).
    BinaryGaloisField() = default;
    /// GF(2^m) with the primitive polynomial of the list for m and the generator
    /// element 2 (= x); tables filled for m = 2 .. 10. Any other m leaves the
    /// field empty.
    explicit BinaryGaloisField(int m);
    /// GF(2^m) with the given field polynomial (degree m; alpha = x, so the
    /// polynomial must be primitive for the logarithm table to be whole);
    /// tables filled for m = 2 .. 10. A polynomial of another degree or any
    /// other m leaves the field empty.
    BinaryGaloisField(int m, std::uint32_t field_poly);
    /// Copies the three values and the three tables of *other; given no object,
    /// builds an empty field.
    explicit BinaryGaloisField(const BinaryGaloisField* other);
    BinaryGaloisField(const BinaryGaloisField&) = default;
    BinaryGaloisField& operator=(const BinaryGaloisField&) = default;

    /// Carry-less product of a (its 16 low bits) and b, reduced modulo the field
    /// polynomial from the product's highest set bit down to the polynomial's
    /// degree; a product of lower degree is returned unchanged.
    std::uint32_t Multiply(std::uint32_t a, std::uint32_t b) const;
    /// alpha^(i mod (q - 1)) from the powers table (negative i taken into
    /// 0 .. q - 2); 0 for an empty field.
    std::uint16_t AlphaFromIndex(int i) const;
    /// Index of the highest set bit of x (its degree); 0 for 0 and 1.
    static int Order(std::uint32_t x);

    std::uint32_t m_field_poly = 0;  // top bit at degree m
    std::uint32_t m_generator = 0;   // generator element (2 = x)
    std::int32_t m_q = 0;            // field size 2^m
    std::uint16_t m_elements[kTableSize] = {};  // entry v = v
    std::uint16_t m_powers[kTableSize] = {};    // entry i = alpha^i
    std::uint16_t m_logs[kTableSize] = {};      // entry v = i where alpha^i = v (entry 0 unused)
};
