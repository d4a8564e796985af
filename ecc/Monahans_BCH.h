// The 16-error BCH code that the PXA3xx-class ("Monahans") boot ROM checks on its
// boot blocks: t = 16 over GF(2^15) with field polynomial x^15 + x + 1, 240
// parity bits (30 bytes) over a 2080-byte unit (a 2048-byte page and its first
// 32 spare bytes).
//
// Message order: the bytes in order, each from bit 0 to bit 7, bit 0 of byte 0
// the highest coefficient. Parity order: byte j holds the coefficients of
// x^(8j) .. x^(8j+7), bit 7 = x^(8j).
#pragma once

#include <array>
#include <cstdint>

/// 30 parity bytes of the 2080 bytes at data into out[0..29]. Reentrant.
void CalBootRomEcc(const std::uint8_t* data, std::uint8_t* out);

/// The code's field and generator in the exponent ("log") domain, one
/// coefficient per element; the value 32767 stands for the zero element.
class BCH {
public:
    static constexpr int kFieldMax = 32767;  // 2^15 - 1, also the zero element
    static constexpr int kRoots = 240;
    static constexpr int kDataCoefficients = 16880;  // 2080 bytes and 240 parity places

    /// The 240 exponents of the cyclotomic cosets of 1, 3, ..., 31 modulo 32767, ascending.
    static const std::array<std::int32_t, kRoots> root;
    /// Entry i = alpha^i for i = 0 .. 32766; entry 32767 = 0.
    static const std::array<std::int32_t, kFieldMax + 1> exp2IntConversionTable;
    /// Coefficients of the field polynomial from x^15 down to x^0.
    static const std::array<std::int32_t, 16> pp;

    /// Fills the logarithm table and builds the generator from the roots.
    BCH();
    ~BCH() = default;

    /// Remainder of binary polynomials held one coefficient per element
    /// (x^i at index i): remainder[0 .. divisor_degree - 1].
    void findRemainderGF2(const int* dividend, int dividend_degree, const int* divisor, int divisor_degree,
                          int* remainder) const;
    /// Product of polynomials with log-domain coefficients (degree a + degree b).
    void polyMult(const int* a, int degree_a, const int* b, int degree_b, int* product) const;
    /// log(alpha^a + alpha^b).
    int add(int a, int b) const;
    /// 32767 if either is 32767, else (a + b) mod 32767.
    int multiply(int a, int b) const;
    /// Zeroes the 240 parity coefficients and divides the 16880 data
    /// coefficients (x^0 at index 0) by the generator.
    void encode(const int* data, int* parity) const;

    const std::int32_t* logTable() const { return m_log; }
    /// 241 coefficients, x^0 first, each 0 or 1.
    const std::int32_t* generator() const { return m_generator; }

private:
    std::int32_t m_log[kFieldMax + 1];
    std::int32_t m_generator[kRoots + 1];
};
