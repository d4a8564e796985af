// 4-error BCH code over GF(2^13) with field polynomial x^13+x^11+x^10+x^9+x^7+x^4+1
// (generator 0x1381A10BDA2D8F): 52 parity bits per 512-byte unit, both most
// significant bit first, in an 8-byte field. The BCH-coded bad block table of
// the multi bad block scheme carries it.
#pragma once

#include <cstdint>

/// Parity of data_bytes bytes (bit 7 of byte 0 the highest coefficient): out is
/// cleared over out_bytes bytes and receives the 52 parity bits from bit 7 of
/// out[0] on (as far as out_bytes reaches), so with 8 bytes the low four bits of
/// out[6] and out[7] stay 0.
void BCH_4bits_m13(const std::uint8_t* data, std::uint8_t* out, int data_bytes, int out_bytes);
