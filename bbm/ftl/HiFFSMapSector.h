// The HiFFS map sector: the 512 bytes at the start of a map page from which
// the HiFFS file system learns what each block of its reserve area holds.
//
//   0    4  magic 0E C7 B3 5D
//   4    4  LE32 sequence (the map block's, or the page's) number
//   8    4  LE32 sector index within the map block
//   12   480  LE32 entries 0 to 119, entry k for reserve block first + k
//   492  16 zero
//   508  4  LE32 checksum: the sum modulo 2^32 of the 127 words at 0 to 507
//
// Entry values: 00FFFFFF a free reserve block, 00FFFFFC a map block,
// 00FFFFF9 a bad reserve block, a bad block's number (24 bits) for the reserve
// block that replaces it, FFFFFFFF no reserve block.
#pragma once

#include <cstdint>

namespace ftl {

inline constexpr std::uint32_t kHiFFSFree = 0x00FFFFFFu;
inline constexpr std::uint32_t kHiFFSMap = 0x00FFFFFCu;
inline constexpr std::uint32_t kHiFFSBad = 0x00FFFFF9u;
inline constexpr std::uint32_t kHiFFSNone = 0xFFFFFFFFu;
/// Entries of one sector.
inline constexpr std::uint32_t kHiFFSSectorEntries = 120;
inline constexpr std::uint32_t kHiFFSSectorBytes = 512;

/// Writes one sector into out[0..511]: the magic, the two words, entries[0 ..
/// count - 1] (FFFFFFFF after them, at most 120), the zero bytes and the
/// checksum. Answers the checksum.
std::uint32_t WriteHiFFSMapSector(std::uint8_t* out, std::uint32_t sequence, std::uint32_t index,
                                  const std::uint32_t* entries, std::uint32_t count);

/// The checksum of the sector at `sector` (its words 0 to 126).
std::uint32_t HiFFSSectorChecksum(const std::uint8_t* sector);

}  // namespace ftl
