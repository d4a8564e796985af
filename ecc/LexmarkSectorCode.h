// The check field of a Lexmark RBA sector: a CRC byte and a 24-bit parity word
// over the 512 bytes of the sector read as the target reads it, each 4-byte
// group in reverse order (input byte i = sector byte i XOR 3).
//   CRC byte: low 8 bits of CRC-16/MCRF4XX of the input.
//   ECC word: E x 65536 + O with, over the input's byte parities p(i) and the
//   XOR X of all input bytes, E bit 3 + k = XOR of p(i) over i with bit k = 0
//   (k = 0..8), E bits 2..0 = the parities of X's bits whose position has bit
//   2, 1, 0 = 0; O the same with 1.
// 512 zero bytes: word 0, CRC 0x68; 512 bytes 0xFF: word 0, CRC 0x96.
#pragma once

#include <cstdint>

void GenerateECCandCRC_512(const std::uint8_t* data, std::uint32_t* ecc, std::uint8_t* crc);
