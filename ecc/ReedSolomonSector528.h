// The Reed-Solomon code over GF(2^10) of the LGE replacement-table pages: each
// 528-byte sector (512 data bytes, 16 spare bytes) keeps eight 10-bit check
// symbols over its data and spare bytes 0 to 5 in spare bytes 6 to 15.
//
// Field x^10 + x^3 + 1 (0x409), alpha = x; generator (x + alpha)..(x + alpha^8),
// coefficients x^0 .. x^8: 836, 587, 58, 928, 663, 323, 51, 510, 1. Message:
// 518 symbols, each one byte, in byte pairs swapped: d1 d0 d3 d2 .. d511 d510
// s1 s0 s3 s2 s5 s4, the first the highest-degree coefficient; code length
// 526. Checks P0 .. P7 = m(x) x^8 mod g(x), P0 the coefficient of x^7. Packing:
// the 80 bits P0 P1 .. P7 (each most significant bit first) form five 16-bit
// words W0 .. W4; spare byte 6 + 2j = low byte of Wj, 7 + 2j = its high byte.
// A thin packer over the shared Reed-Solomon engine; no allocation, no failure.
#pragma once

#include <cstdint>

namespace rs528 {

inline constexpr int kSectorBytes = 528;
inline constexpr int kDataBytes = 512;
inline constexpr int kCheckSymbols = 8;

/// Check symbols of a sector (512 data bytes) and its spare bytes 0 to 5:
/// checks[i] = P(i), P0 the highest degree.
void Checks(const std::uint8_t* data, const std::uint8_t* spare, std::uint16_t* checks);

/// The code of the sector's data and spare[0..5] into spare[6..15]; spare
/// bytes 0 to 5 are not changed.
void CalculateECC(const std::uint8_t* data, std::uint8_t* spare);

}  // namespace rs528
