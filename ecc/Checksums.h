// Small check codes for headers and spare bytes: the 16-bit header checksum of
// the ICERA layouts and the split-layout 24-bit Hamming code of the MECC
// partition scheme. Pure functions.
#pragma once

#include <cstdint>

/// ICERA header checksum over the whole 4-byte groups of the bytes at data:
/// S = sum of (b1 x 65536 + b0 x 256 + b2) mod 2^32 (b3 unused), folded to 16
/// bits by S = (S AND 0xFFFF) OR (S >> 16) (a bitwise OR, as the target
/// computes it), answered as the 32-bit complement of S.
std::uint32_t CalculateChecksumI4(const std::uint8_t* data, int bytes);

/// 2^i for i = 0..13; 0 for any other i.
int Power2(int i);

/// Split-layout Hamming code of the 512 bytes at data, four bytes, each
/// complemented (before complementing, bit 7 first):
///   out[0] = 0 0 0 0 LP17 LP15 LP13 LP11
///   out[1] = LP9 LP7 LP5 LP3 LP1 CP5 CP3 CP1
///   out[2] = 0 0 0 0 LP16 LP14 LP12 LP10
///   out[3] = LP8 LP6 LP4 LP2 LP0 CP4 CP2 CP0
/// length is not used (the code always covers 512 bytes).
void ComputeECC_V1(const std::uint8_t* data, std::uint8_t* out, int length);
