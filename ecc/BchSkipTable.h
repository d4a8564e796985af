// The 13-byte sector code of the "Skip in Partitions with Table" layout: the
// 8-error binary BCH code over GF(2^13) (x^13 + x^4 + x^3 + x + 1, generator
// of degree 104) of a 515-byte stream made of the sector's 512 bytes with each
// byte pair exchanged (bytes 2i and 2i + 1) and its three information bytes in
// reverse order; each stream byte enters least significant bit first. The
// 104-bit remainder r goes into 13 bytes, byte k holding the coefficients of
// x^(8k) .. x^(8k + 7) (bit j of byte k = x^(8k + j)). Not complemented: an
// all-zero input gives 13 zero bytes. Deterministic, no allocation, no failure.
#pragma once

#include <cstdint>

namespace bch_skip_table {

inline constexpr unsigned kSectorBytes = 512;
inline constexpr unsigned kInfoBytes = 3;
inline constexpr unsigned kCodeBytes = 13;

/// Code of `sector` (512 bytes) and its information bytes `info` (3) into code[0..12].
void Ecc13B(const std::uint8_t* sector, const std::uint8_t* info, std::uint8_t* code);

}  // namespace bch_skip_table
