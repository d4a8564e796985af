// The 24-bit Hamming codes over a 512-byte sector that the XSR and GBBM control
// pages carry in their spare areas, beside the plain packings of Hamming512.h.
// All are packings of the sector's line and column parities (HammingParity.h).
#pragma once

#include <cstdint>

/// The XSR sector code: line index of the byte at offset j is j XOR 3; three
/// bytes, most significant bit first, all complemented:
///   ecc[0] = LP9 .. LP2
///   ecc[1] = LP17 .. LP10
///   ecc[2] = LP1 LP0 CP5 CP4 CP3 CP2 CP1 CP0
/// `width` 0 is the only form there is (the sector read as bytes); another
/// width leaves ecc untouched.
void ECC_GenM(std::uint8_t* ecc, const std::uint8_t* data, std::uint8_t width = 0);

/// The PIA code: ecc[0..2] = the P1 code of the sector complemented (EccGen3
/// with invert), ecc[3] = 0xF0 when the sector holds an even number of 1 bits,
/// 0xA0 when odd.
void PiaEcc(const std::uint8_t* data, std::uint8_t* ecc);

/// The ADI code. Data bit a = 8 x byte index + bit position (bit 0 = 0x01);
/// for every 1 bit and every address bit k (0 to 11) code bit pos[k] toggles
/// when bit k of a is 0 and pos[k] + 1 when it is 1; the result is
/// complemented; ecc[0] holds code bits 23..16, ecc[1] 15..8, ecc[2] 7..0.
/// pos depends on the bus: 16-bit (wordWide) 12 14 0 2 4 6 16 18 20 22 8 10,
/// 8-bit 14 0 2 4 6 16 18 20 22 8 10 12.
void AdiEcc(const std::uint8_t* data, std::uint8_t* ecc, bool wordWide);
