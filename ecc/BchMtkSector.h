// The 4-bit BCH code of the MediaTek 528-byte sectors: t = 4 over GF(2^13)
// with the field polynomial x^13 + x^4 + x^3 + x + 1 (generator
// 0x14523043AB86AB, degree 52, the shared bch::T4 engine). Bytes 0 .. 519 of a
// sector are the message, each byte bit 0 first; the 52 parity bits follow the
// message in the same order, from bit 0 of byte 520 to bit 3 of byte 526.
// Pure function.
#pragma once

#include <cstdint>

/// Bytes of one sector and of its protected part.
inline constexpr unsigned kMtkSectorBytes = 528;
inline constexpr unsigned kMtkSectorMessageBytes = 520;

/// Writes the parity of sector[0 .. 519] into sector[520 .. 525] and bits 0..3
/// of sector[526] (its bits 4..7 and sector[527] keep their values). A sector
/// of 528 bytes 0xFF then ends 26 20 98 1B 87 6E FC FF.
void make_ecc_512_4bit_v31(std::uint8_t* sector);
