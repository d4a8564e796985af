// The 14-bit Hamming code of a 528-byte fragment that the ICERA boot code
// checks on its header and bitmap pages.
#pragma once

#include <cstdint>

/// The exclusive-or, over every 1 bit of data at byte k and bit j (bit 0 = least
/// significant), of (k << 4) | COL[j], COL = D 7 C A 6 9 5 3 for bits 0 to 7:
/// bits 0..3 a column code of the exclusive-or of all bytes, bits 4..13 the
/// exclusive-or of the indexes of the bytes with an odd number of 1 bits. All-0
/// and all-FF fragments give 0; 528 zero bytes with byte 527 = 01 give 0x20FD.
std::uint16_t mphalnand_ECCCalculate(const std::uint8_t* data, std::uint32_t length);
