// Byte order and CRC helpers shared by every bad block scheme.
//
// Scheme files used to carry private copies of these under a variety of names;
// there is exactly one definition of each here and every scheme calls it.
#pragma once

#include <cstddef>
#include <cstdint>

/// Reverses the four bytes of a 32-bit value.
std::uint32_t SwapEndian(std::uint32_t value) noexcept;
/// Exchanges the two bytes of a 16-bit value.
std::uint16_t SwapEndian(std::uint16_t value) noexcept;

/// Exchanges the two bytes of every 16-bit word of `buf` (in place). A trailing
/// odd byte is left as it is.
void SwapBuff(std::uint8_t* buf, std::uint32_t bytes) noexcept;

/// Reverses every 4-byte group of `buf` (in place). Trailing bytes that do not
/// make up a whole group are left as they are.
void SwapEndianBuff_4BYTE(std::uint8_t* buf, std::uint32_t bytes) noexcept;

/// Stores a value into a byte buffer in a fixed byte order, whatever the host's.
void StoreLE16(std::uint8_t* at, std::uint16_t value) noexcept;
void StoreLE32(std::uint8_t* at, std::uint32_t value) noexcept;
/// The low three bytes of `value` (a 24-bit code), least significant first.
void StoreLE24(std::uint8_t* at, std::uint32_t value) noexcept;
void StoreBE16(std::uint8_t* at, std::uint16_t value) noexcept;
void StoreBE32(std::uint8_t* at, std::uint32_t value) noexcept;
/// Reads four bytes as a number, most significant byte first.
std::uint32_t LoadBE32(const std::uint8_t* at) noexcept;
/// Reads four bytes as a number, least significant byte first.
std::uint32_t LoadLE32(const std::uint8_t* at) noexcept;

/// The reflected CRC-32 table of IEEE 802.3 (polynomial 0xEDB88320), 256 entries.
const std::uint32_t* Crc32Table() noexcept;

/// The most-significant-bit-first CRC-32 table of the polynomial 0x04C11DB7
/// (entry i = i x^32 mod the polynomial; entry 1 is 0x04C11DB7), 256 entries.
const std::uint32_t* Crc32MsbFirstTable() noexcept;

/// The word CRC of the ZIMG block heads: over the 32-bit values w[0..n-1] read
/// from `len` bytes least significant byte first, crc = NOT w[0], then for each
/// following value four steps crc = t[crc AND 0xFF] XOR (crc >> 8) with the
/// most-significant-bit-first table above, and crc = crc XOR w[k]; the answer
/// is NOT crc. (It matches no published CRC-32 variant: the table is taken
/// most significant bit first while the register shifts right.) A length that
/// is not a positive multiple of four answers 0xFFFFFFFF.
std::uint32_t Crc32Words(const std::uint8_t* data, std::size_t len) noexcept;

/// Reflected CRC-32 update over `len` bytes, with no initial or final handling:
/// feed the running value in, get the running value out.
std::uint32_t Crc32Update(std::uint32_t crc, const std::uint8_t* data, std::size_t len) noexcept;

/// The standard CRC-32 of IEEE 802.3: initial value 0xFFFFFFFF, reflected,
/// final complement ("123456789" gives 0xCBF43926). With `finalComplement`
/// false the last step is left out (the UBI form: "123456789" gives 0x340BC6D9).
std::uint32_t Crc32(const std::uint8_t* data, std::size_t len, bool finalComplement = true) noexcept;

/// The 16-bit CRC of the polynomial 0x8005 taken most significant bit first,
/// without reflection or final complement, from the initial value `init`
/// (with 0 this is CRC-16/UMTS: "123456789" gives 0xFEE8). The generic routine,
/// with the polynomial and bit order as parameters, is ecc/Crc16.
std::uint16_t Crc16Msb8005(const std::uint8_t* data, std::size_t len, std::uint16_t init = 0) noexcept;
