// The codes of the i.MX28 boot ROM's boot pages: the 8-error BCH code that
// protects every 512-byte chunk of a boot page, the 32-bit complement checksum
// of the boot control blocks, and the 5-bit Hamming code that the firmware
// configuration block (FCB) carries for each of its bytes. Pure functions, no
// allocation, no failure.
//
// Boot page layout (a page of at least 10 + 525 x chunks bytes, chunks = main
// bytes / 512): bytes 0..9 metadata; chunk j's 512 data bytes at 10 + 525 j and
// its 13 parity bytes right behind them, at 522 + 525 j. Chunk 0's parity covers
// the metadata as well (a 522-byte message); the others cover their 512 bytes.
//
// BCH: GF(2^13) with x^13 + x^4 + x^3 + x + 1, t = 8 (generator of degree 104,
// the shared engine's T8). Message bits byte after byte, each byte from bit 0;
// the first bit is the highest coefficient. The remainder r103..r0 fills the 13
// parity bytes in order, each from bit 0 upward (byte k bit i = r(103 - 8k - i)).
// Not complemented: zero chunks have zero parity.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imx28 {

using u8 = std::uint8_t;
using u32 = std::uint32_t;

inline constexpr u32 kMetaBytes = 10;
inline constexpr u32 kChunkBytes = 512;
inline constexpr u32 kParityBytes = 13;
inline constexpr u32 kChunkStride = kChunkBytes + kParityBytes;  // 525

/// First data byte of chunk j.
constexpr u32 ChunkAt(u32 j) { return kMetaBytes + kChunkStride * j; }
/// First parity byte of chunk j.
constexpr u32 ParityAt(u32 j) { return ChunkAt(j) + kChunkBytes; }
/// Chunks of a boot page with main_bytes of main area (0 when the layout does
/// not fit into full_bytes, the page with its spare bytes).
constexpr u32 ChunkCount(u32 main_bytes, u32 full_bytes) {
    const u32 n = main_bytes / kChunkBytes;
    return n > 0 && ChunkAt(n) <= full_bytes ? n : 0;
}

/// BCH parity (13 bytes) of the n message bytes at msg (n = 522 for chunk 0,
/// 512 for the others) in the packing above.
void Bch8Parity(const u8* msg, std::size_t n, u8* parity);

/// Parity of chunk j of a boot page (covering the metadata for j = 0) into parity.
void ChunkParity(const u8* page, u32 j, u8* parity);

/// Writes the parity of each of the `chunks` chunks of the page behind its data.
void EncodeChunks(u8* page, u32 chunks);

/// The boot control block checksum: the 32-bit complement of the sum of the
/// n unsigned bytes at data.
u32 Checksum(const u8* data, std::size_t n);

/// The FCB's 5-bit Hamming code of one byte c (bits c7..c0): bit 0 = c6^c5^c3^c2,
/// bit 1 = c7^c5^c4^c2^c1, bit 2 = c7^c6^c5^c1^c0, bit 3 = c7^c4^c3^c0,
/// bit 4 = c6^c4^c3^c2^c1^c0; the upper three bits 0.
u8 FcbByteCode(u8 c);

}  // namespace imx28
