// The 22-bit Hamming-style code of the Voicemate2 management page and of its
// table words: the line and column parities of a block of bytes
// (HammingParity.h) packed into one 32-bit value whose top byte is 0.
//
//   bits 0-7   : LP0 .. LP7   (bit 2k = LP(2k), bit 2k + 1 = LP(2k + 1), k = 0..3)
//   bits 8-13  : LP8 .. LP13  (k = 4..6); bits 14, 15 are 0
//   bits 16-21 : CP0 .. CP5 of the exclusive-or of all bytes; bits 22, 23 are 0
//
// Blocks of at most 4 bytes keep only the line parities of index bits 0 and 1
// (bits 0-3); the others are 0. Index bits the block does not reach count as
// 0 for every byte (LP(2k) = parity of the whole block, LP(2k + 1) = 0). The
// targets store the value big-endian, so its first byte is always 00. Pure.
#pragma once

#include <cstdint>

/// The code of the `len` bytes at data (len 0 answers 0).
std::uint32_t tools_calculate_ecc(const std::uint8_t* data, std::uint32_t len);
