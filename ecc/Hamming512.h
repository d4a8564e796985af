// Single-error-correcting Hamming codes of 24 bits over a 512-byte sector, in
// the packings that NAND controllers and boot loaders of the target systems
// use. All of them are the line parities LP0..LP17 and column parities
// CP0..CP5 of the sector (HammingParity.h), packed and/or complemented.
//
// Packing P1 (three bytes, most significant bit first):
//   byte 0 = LP7 LP6 LP5 LP4 LP3 LP2 LP1 LP0
//   byte 1 = LP15 .. LP8
//   byte 2 = CP5 CP4 CP3 CP2 CP1 CP0 LP17 LP16
//
// Pure functions apart from the result buffer ecc_gen, which EccGen3 and
// make_ecc_512 fill and their callers read right after the call (calls must
// not overlap).
#pragma once

#include <cstdint>

/// Result of EccGen3 and make_ecc_512: the three code bytes, byte 0 first.
extern std::uint8_t ecc_gen[3];

/// P1 code of the 512 bytes at data into ecc_gen, complemented when invert.
void EccGen3(const std::uint8_t* data, bool invert);

/// P1 code of the 512 bytes at data, complemented, into out[0..2].
void EccGen_S(const std::uint8_t* data, std::uint8_t* out);

/// The EMP file system's spare code: P1 of the 512 bytes, complemented, into
/// out[0..2] (the same bytes as EccGen_S).
void LLCalculateECC512(const std::uint8_t* data, std::uint8_t* out);

/// Code of a sector read as 128 big-endian 32-bit words: P1 with LP0/LP1 and
/// LP2/LP3 exchanged (the byte index taken XOR 3), not complemented, into
/// ecc_gen.
void make_ecc_512(const std::uint8_t* data);

/// Code of the 256 16-bit words at data (512 bytes, byte index = position in
/// memory), complemented, as a 24-bit value:
///   bits 23..16 = LP0 LP1 CP5 CP4 CP3 CP2 CP1 CP0
///   bits 15..8  = LP17 .. LP10
///   bits 7..0   = LP9 .. LP2
std::uint32_t make_ecc_256word(const std::uint16_t* data);

/// Splits 256 16-bit words into two 256-byte streams for a two-chip 16-bit
/// bus: with w = first byte + 256 x second byte of word i, a[i] takes the odd
/// bits of w (bit 15 -> bit 7 .. bit 1 -> bit 0), b[i] the even bits
/// (bit 14 -> bit 7 .. bit 0 -> bit 0). Returns 0.
int stream_split(const std::uint16_t* data, std::uint8_t* a, std::uint8_t* b);

/// 16-byte spare image of the two-stream code over 256 16-bit words:
/// stream_split, then yaffs_ECCCalculate.
void EccGen_IMI6B(const std::uint16_t* data, std::uint8_t* out);

/// The 6-byte Hamming code that the PXA3xx ("Monahans") boot ROM checks on a
/// 512-byte sector, into ecc[0..5]. The sector is read as 256 16-bit words as
/// the target sees them: width 1 (8-bit bus) W = data[2i] + 256 x data[2i+1],
/// width 2 (16-bit page buffer, high byte first) W = 256 x data[2i] +
/// data[2i+1]. The even bits of the words form one 256-byte stream E, the odd
/// bits another, O; with LPk/LPk' the line parities of a stream over the
/// indexes whose bit k is 1/0 and CP1, CP2, CP4 (primed: the complementary
/// masks) its column parities over the masks 0xAA, 0xCC, 0xF0, the 44 code
/// bits from bit 0 of ecc[0] on are the pairs (E, O) of CP1', CP2', CP4',
/// LP0' .. LP7', CP1, CP2, CP4, LP0 .. LP7; bits 4..7 of ecc[5] are 0. Not
/// complemented: all-0x00 and all-0xFF sectors give six zero bytes. Any width
/// other than 2 reads as 1.
void ECC_Monahans_6BYTE(const unsigned char* data, unsigned char* ecc, unsigned char width);

/// The FlashFX layer's software code of the `count` bytes at data, as a 32-bit
/// word: with col = the complement of the column parities CP0..CP5 and the
/// line-parity registers lpOdd = NOT(XOR of i) and lpEven = NOT(XOR of NOT i),
/// both over the byte indexes i of the bytes with an odd number of 1 bits, the
/// answer is (w << 6) OR col (32 bits kept), where bit 2k + 1 of w is bit k of
/// lpOdd and bit 2k of w bit k of lpEven (k = 0..15). All-0xFF data gives
/// 0xFFFFFFFF.
std::uint32_t DclEccGenerate(const std::uint8_t* data, std::uint32_t count);

/// The 24-bit Hamming code of the software ECC of the BCM5892 boot code over the
/// `count` bytes at data (512 for a sector): with a = 8 x byte index + bit
/// position (bit 0 = value 0x01), every 1 bit toggles code bit k when bit k of a
/// is 1 and bit 12 + k when it is 0, for k = 0..11 (so address bits above 11
/// do not count). Not complemented: all-0 and all-0xFF sectors give 0.
std::uint32_t NANDCalcSwEcc(const std::uint8_t* data, std::uint32_t count);
