// Hamming codes over 256-byte units: the SmartMedia code (22 bits in three
// bytes), the two-stream code of 16-bit buses (two SmartMedia-style codes
// interleaved into a 16-byte spare image) and the 16-bit bit-address code of
// the SG bad block table pages. Built on the line parities LP0..LP15 and the
// column parities CP0..CP5 of the unit (HammingParity.h). Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hamming {

/// The 16-bit bit-address code of NAND_m_Ecc1Calculate as a value, for the
/// first min(length, 256) bytes at unit (a shorter unit counts as zero-padded).
std::uint16_t BitAddressCode(const std::uint8_t* unit, std::size_t length);

} // namespace hamming

/// SmartMedia code of the 256 bytes at data:
///   ecc1 = ~(LP15 .. LP8), ecc2 = ~(LP7 .. LP0),
///   ecc3 = ~(CP5 .. CP0) in bits 7..2, bits 1 and 0 set.
void SmartMediaEcc21(const std::uint8_t* data, std::uint8_t* ecc1, std::uint8_t* ecc2, std::uint8_t* ecc3);

/// Bit interleaving of two 8-bit line-parity registers into two code bytes:
/// bit (7 - i) of reg3 -> bit (7 - 2i) and bit (7 - i) of reg2 -> bit (6 - 2i)
/// of ecc1, then bits (3 - i) of reg3 / reg2 the same way into ecc2 (i = 0..3).
void trans_result(std::uint8_t reg2, std::uint8_t reg3, std::uint8_t* ecc1, std::uint8_t* ecc2);

/// Two-stream code: the parities of the 256-byte streams a and b, interleaved
/// bit by bit (a's bit above b's) into out[8..13] of a 16-byte spare image;
/// out[0..7], out[14] and out[15] are 0xFF.
void yaffs_ECCCalculate(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out);

/// 16-bit bit-address code of a 256-byte unit. With a = 8 x byte index + bit
/// position, the code is the XOR over all 1 bits of
///   a + ((a AND 3) XOR 3) x 4096 + (parity(a >> 2) XOR 1) x 32768,
/// stored as one big-endian 16-bit value in the first two bytes at out (the
/// callers place its bytes in their spare layout). The code is defined for
/// length 256; a shorter length codes its bytes as the start of a unit whose
/// remaining bytes are zero (length 0 reads nothing: data may be null), and a
/// longer one codes its first 256 bytes.
void NAND_m_Ecc1Calculate(const std::uint32_t* data, std::uint32_t* out, std::uint32_t length);

/// The Atmel controller's code of 256 bytes into ecc[0..2]: the SmartMedia code
/// (SmartMediaEcc21): ~(LP15 .. LP8), ~(LP7 .. LP0), ~(CP5 .. CP0) with bits 1
/// and 0 set. 256 zero bytes give FF FF FF.
void Compute256(const unsigned char* data, unsigned char* ecc);

/// The two Atmel codes of a 512-byte sector as a Monahans target checks them,
/// into ecc[0..5]: for each 256-byte half h, Compute256 of the half with the
/// two bytes of every pair exchanged, into ecc[3h .. 3h + 2].
void ECC_Monahans_2_3BByte(const unsigned char* data, unsigned char* ecc);
