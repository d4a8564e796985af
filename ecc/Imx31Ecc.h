// Hamming codes of the i.MX31-class NAND flash controller: a 24-bit code over
// each 512-byte main sector and a 10-bit code over three spare bytes. The
// schemes for such targets place both in the spare area where the controller
// expects them. Pure functions.
#pragma once

#include <cstdint>

/// Entries 0..7 of bits receive bits 0..7 of value (0 or 1), entry 8 and the
/// result the parity of value.
std::uint32_t parity_code(std::uint8_t value, std::uint32_t* bits);

/// Controller code of the 512 bytes at data, complemented, in the low 24 bits:
///   bits 23..16 = LP1 LP0 CP5 CP4 CP3 CP2 CP1 CP0
///   bits 15..8  = LP17 .. LP10
///   bits 7..0   = LP9 .. LP2
std::uint32_t make_ecc_512byte(const std::uint8_t* data);

/// Controller code of the 3 bytes at data, complemented, in the low 10 bits:
///   bit 9 = LP1, bit 8 = LP0, bits 7..2 = CP5 .. CP0, bit 1 = LP3, bit 0 = LP2
/// (byte indices 0..2: LP0 covers bytes 0 and 2, LP1 byte 1, LP2 bytes 0 and 1,
/// LP3 byte 2).
std::uint32_t make_ecc_3byte(const std::uint8_t* data);
