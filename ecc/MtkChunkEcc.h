// The 22-bit code of one 256-byte chunk that MediaTek WSP boot code checks in
// the spare area of large pages: two 11-bit halves over the chunk's 2048 bits
// with bit index i = 8 x byte + bit (bit 0 the least significant).
//   ecc1 bit k = parity of the bits whose index has bit k = 1
//   ecc2 bit k = parity of the bits whose index has bit k = 0     (k = 0 .. 10)
// Bits 0-2 are column parities, bits 3-10 line parities of the byte index.
#pragma once

#include <cstdint>

namespace mtk_ecc {

inline constexpr unsigned kChunkBytes = 256;

/// The two halves of the chunk at `chunk` (256 bytes).
void ChunkEcc(const std::uint8_t* chunk, std::uint16_t& ecc1, std::uint16_t& ecc2);

/// The codes of the page's 256-byte chunks c = 0 .. mainBytes / 256 - 1 in its
/// spare area: ecc1 at spare byte 16 x (c / 2) + 8 + 4 x (c mod 2), ecc2 at the
/// two bytes after it, each low byte first. The spare area must hold
/// 16 x ceil(chunks / 2) bytes.
void UpdateECCLargeBlk(const std::uint8_t* main, std::uint32_t mainBytes, std::uint8_t* spare);

}  // namespace mtk_ecc
