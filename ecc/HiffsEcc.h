// The spare-area codes of the ADI HiFFS map pages: a 3-byte Hamming code of a
// 512-byte sector with two code bits per address bit (placed by a table that
// depends on the bus width), and a 3-byte check of six spare bytes.
#pragma once

#include <cstdint>

/// The sector code: for every 1 bit of data at address a = 8 x byte index +
/// bit (bit 0 = value 0x01), a = 0 .. 4095, and every address bit k (0 to
/// 11), code bit pos[k] toggles when bit k of a is 0 and pos[k] + 1 when it is
/// 1; the code is complemented and stored with bits 23..16 in out[0], 15..8
/// in out[1], 7..0 in out[2]. pos, k = 0 .. 11: 14 0 2 4 6 16 18 20 22 8 10
/// 12 on an 8-bit bus (`width` 1), 12 14 0 2 4 6 16 18 20 22 8 10 on a 16-bit
/// bus (`width` 2). All-0 and all-FF sectors give FF FF FF.
void MakeECC(const std::uint8_t* data, std::uint8_t* out, unsigned width);

/// The check of six spare bytes s[0..5]: w = s0 | s1 << 8 | s2 << 16 | s3 << 24,
/// h = s4 | s5 << 8, x = low half of w XOR high half XOR h, t = parity(low
/// half) << 2 | parity(high half) << 1 | parity(h). For the masks 0x3E8A993C,
/// 0xE1D1EE60, 0x443F13C7 in turn, the bits parity(x AND low half of the mask)
/// and parity(x AND high half) are shifted into a from the right (the first
/// mask's low-half bit ends as bit 5), those of t into b; out[0] = NOT a,
/// out[1] = NOT b, out[2] = the number of 0 bits in s0 .. s5. Six FF bytes give
/// FF FF 00.
void ECC_SpareGen(const std::uint8_t* s, std::uint8_t* out);
