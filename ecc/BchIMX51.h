// The BCH codes that the NAND flash controller of i.MX51-class processors writes
// for a boot sector: T8 (104 parity bits) over 524 bytes in a 16-byte output of
// which the sector layout keeps 14, and T4 (52 bits) over 520 bytes in 8 bytes.
// Both take the sector's 4-byte groups in the order second, first, fourth,
// third byte, each byte bit 7 first and complemented, and scatter the
// complemented parity in the controller's order. The member functions of the
// i.MX51 skip schemes forward here.
#pragma once

#include <cstdint>

namespace imx51_bch {

/// The generators as the controller documentation writes them: coefficient
/// characters from x^0 upwards.
extern const char kGeneratorT8Text[];  // 105 characters
extern const char kGeneratorT4Text[];  // 53 characters

/// T8 code of the 524 bytes at data: 16 bytes to out (bytes 12, 14 and 15
/// constant: 0xFF, 0, 0). The boot sector layout holds 14 of them (out[0..13]);
/// a caller placing the code copies 14 bytes.
void ECC_Skip_MX51_14BYTE(const std::uint8_t* data, std::uint8_t* out);

/// T4 code of the 520 bytes at data: 8 bytes to out (byte 6 is 0xFF and the low
/// nibble of byte 7 is 0xF whatever the data).
void ECC_Skip_iMX51_8BYTE(const std::uint8_t* data, std::uint8_t* out);

}  // namespace imx51_bch
