// The Reed-Solomon code over GF(2^10) of the Pantech H9 system block pages:
// each 528-byte unit of a page is 520 data bytes, stored with the four bytes of
// every 32-bit word reversed, followed by eight check bytes.
//
// Field x^10 + x^3 + 1 (0x409), alpha = x; generator
// g(x) = (x + alpha^0)(x + alpha^1) .. (x + alpha^5)
//      = x^6 + a^966 x^5 + a^303 x^4 + a^603 x^3 + a^308 x^2 + a^976 x + a^15,
// RS(526, 520), systematic. Message symbol i (i = 0 .. 519) is byte i of the
// reversed unit, its bit order reversed and shifted up by two (symbol bit 9 =
// byte bit 0, .., symbol bit 2 = byte bit 7, bits 1-0 zero); symbol 0 is the
// highest-degree coefficient. Checks c0 .. c5 = coefficients of x^5 .. x^0 of
// M(x) x^6 mod g(x). Packing: four zero bits, then c0 bit 0, c0 bit 1, ..,
// c0 bit 9, c1 bit 0, .., c5 bit 9, written most significant bit first into
// the eight check bytes.
// A thin packer over the shared Reed-Solomon engine, whose tables are built
// once (static constants, not part of any scheme object); no allocation after
// the first call, no failure.
#pragma once

#include <cstdint>

namespace rs520 {

inline constexpr int kDataBytes = 520;
inline constexpr int kUnitBytes = 528;
inline constexpr int kCheckSymbols = 6;
inline constexpr int kCheckBytes = kUnitBytes - kDataBytes;

/// c[0 .. 5] = c0 .. c5 of 520 bytes that are already in stored (reversed) order.
void Checks(const std::uint8_t* reversed, std::uint16_t* c);
/// The eight check bytes of c0 .. c5 (10 bits each).
void Pack(const std::uint16_t* c, std::uint8_t* out);
/// One unit: the 520 bytes of `in` with every aligned group of four reversed
/// into out[0 .. 519], their eight check bytes into out[520 .. 527]. `in` and
/// `out` must not overlap.
void EncodeUnit(const std::uint8_t* in, std::uint8_t* out);

}  // namespace rs520
