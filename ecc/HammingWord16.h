// A 3-byte Hamming code over 512 bytes read as 256 16-bit words (the code of
// the Motorola NAND tables). Word w is bytes 2w + 1, 2w (low byte first) on an
// 8-bit device and bytes 2w, 2w + 1 on a 16-bit one. X = XOR of all words;
// C1_j / C0_j (j = 0..3) = parity of the bits of X whose bit number has bit j
// set / clear; L1_j / L0_j (j = 0..7) = parity of the words whose index has bit
// j set / clear. code[0] = L0_3..L0_0 C0_3..C0_0, code[1] = L1_3..L1_0
// C1_3..C1_0, code[2] = L1_7..L1_4 L0_7..L0_4 (bit 7 first). Not complemented:
// 512 bytes of 0xFF give 00 00 00. Deterministic, no allocation, no failure.
#pragma once

#include <cstdint>

namespace hamming_word16 {

inline constexpr unsigned kDataBytes = 512;

/// `widthBytes`: 1 for an 8-bit device, 2 for a 16-bit one (any other reads as 1).
void Code3Byte(const std::uint8_t* data, std::uint8_t* code, unsigned widthBytes);

}  // namespace hamming_word16
