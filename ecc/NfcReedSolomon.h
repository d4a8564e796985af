// The 4-symbol-correcting Reed-Solomon code that i.MX25/i.MX27-generation NAND
// flash controllers keep in each 528-byte unit (512 main + 16 spare bytes):
// 9 parity bytes over the unit's first 519 bytes, stored in its last 9 bytes.
//
// Field GF(2^9), x^9 + x^4 + 1, alpha = x; generator (x + alpha)..(x + alpha^8).
// Message: bytes 0..518 complemented, read as one little-endian bit stream and
// cut into 462 9-bit symbols (least significant bit first; the last symbol has
// three bits), symbol 0 the highest-degree coefficient. Parity: m(x) x^8 mod
// g(x), symbols s7 .. s0, packed least significant bit first into 9 bytes and
// complemented, so that an erased unit has nine 0xFF parity bytes.
// Deterministic, no allocation, no failure.
#pragma once

#include <cstdint>

namespace nfc_rs {

inline constexpr int kMessageBytes = 519;
inline constexpr int kUnitBytes = 528;
inline constexpr int kParityBytes = 9;
inline constexpr int kParitySymbols = 8;

/// Parity symbols of the unit: symbols[i] = coefficient of x^i (s0 .. s7).
void Encode(const std::uint8_t* unit, std::uint32_t* symbols);

/// The 9 packed, complemented parity bytes of the unit into parity[0..8].
void Parity(const std::uint8_t* unit, std::uint8_t* parity);

/// Packs 2t symbols, symbols[2t - 1] first, least significant bit first into
/// (9 x 2t) / 8 bytes, each complemented, at out.
void Pack(int t, const std::uint32_t* symbols, std::uint8_t* out);

} // namespace nfc_rs

/// Stores the packed parity of the 2t symbols at unit bytes 519 onward (519 to
/// 527 for t = 4; a 528-byte unit has room for t = 1 to 4, other t store
/// nothing). Returns 0.
int calc_spare(int t, const std::uint32_t* symbols, std::uint8_t* unit);

/// The same store, done only when onlyCompute is 0. Returns 0.
int calc_spare(char onlyCompute, int t, const std::uint32_t* symbols, std::uint8_t* unit);

/// Parity of the 528-byte unit into out[7..15], the positions of the parity in
/// a 16-byte spare image (out[0..6] untouched). Returns 0.
int calc_ecc(const std::uint8_t* unit, std::uint8_t* out);

/// Parity of the 528-byte unit into out[0..8]. length is not used. (The scheme
/// that calls it writes the bytes to its debug output itself.)
void ComputeNFC_ECC_IMX25(const std::uint8_t* unit, std::uint8_t* out, int length);
