// The Reed-Solomon code over GF(2^10) of the mixed-style flash bad block table:
// each 528-byte unit of a table page keeps eight 10-bit check symbols over its
// 512 data bytes.
//
// Field GF(2^10), x^10 + x^3 + 1 (0x409), alpha = x; generator
// g(x) = (x + alpha)(x + alpha^2) .. (x + alpha^8), monic of degree 8. Code
// length 520 symbols, 512 information symbols, t = 4. Data byte 0 is the
// coefficient of x^519, data byte 511 that of x^8 (each byte a field element
// 0 .. 255). Check symbols: d(x) x^8 mod g(x), p0 .. p7 the coefficients of
// x^0 .. x^7; packed least significant bit first, p0 first, into 10 bytes
// (byte k holds bits 8k .. 8k + 7 of the 80-bit string).
// Deterministic, no allocation, no failure. A thin packer over the shared
// Reed-Solomon engine, whose tables are built once; use the shared Instance.
#pragma once

#include <cstdint>

#include "BinaryGaloisField.h"
#include "ReedSolomonEngine.h"

namespace rs1024 {

inline constexpr std::uint32_t kFieldPolynomial = 0x409;
inline constexpr int kDataSymbols = 512;
inline constexpr int kCheckSymbols = 8;
inline constexpr int kCodeLength = kDataSymbols + kCheckSymbols;
inline constexpr int kT = kCheckSymbols / 2;
inline constexpr int kCheckBytes = kCheckSymbols * 10 / 8;

class Code {
public:
    /// The engine's code of field 0x409, roots alpha^1 .. alpha^8, length 520.
    Code();
    /// One shared code (the tables are built once).
    static const Code& Instance();

    const BinaryGaloisField& field() const { return m_encoder.field(); }
    /// Coefficient i (x^i, 0 .. 8) of the generator; g8 = 1.
    std::uint16_t generator(int i) const { return m_encoder.generator(i); }

    /// The check symbols of 512 data bytes: p[i] = coefficient of x^i.
    void Checks(const std::uint8_t* data, std::uint16_t* p) const;
    /// The 10 packed check bytes of 512 data bytes.
    void CheckBytes(const std::uint8_t* data, std::uint8_t* out) const;
    /// Packs p0 .. p7 (10 bits each) least significant bit first into 10 bytes.
    static void Pack(const std::uint16_t* p, std::uint8_t* out);

private:
    rs::Encoder m_encoder;
};

}  // namespace rs1024
