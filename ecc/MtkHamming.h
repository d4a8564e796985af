// The Hamming codes of the MediaTek spare-area layouts. Each is a bit-address
// code: with v = 8 x byte index + bit number (bit 0 the least significant) of
// every 1 bit of the data, A = the exclusive-or of all such v and B = the
// exclusive-or of their complements (the highest v minus v). A single flipped
// data bit changes A by its own v, so the code tells every bit apart. Built on
// the line and column parities (HammingParity.h): A is the odd member of each
// parity pair, B differs from A by all ones when the data hold an odd number
// of 1 bits. Pure functions.
#pragma once

#include <cstdint>

namespace mtk_ecc {

/// A and B of the code over n bytes (n a power of two, at most 65536 bytes) as
/// 3 + log2(n) bit numbers.
struct BitAddress {
    std::uint32_t a;
    std::uint32_t b;
    bool odd;  ///< the data hold an odd number of 1 bits
};
BitAddress Compute(const std::uint8_t* data, std::uint32_t n);

}  // namespace mtk_ecc

/// 24-bit code of a 512-byte sector in 4 bytes: out[0] = B & 0xFF, out[1] = B >> 8,
/// out[2] = A & 0xFF, out[3] = A >> 8 (12-bit A and B: the high nibbles of out[1]
/// and out[3] are 0). All-0x00 and all-0xFF sectors give 00 00 00 00.
void GetECCVal(const std::uint8_t* sector, std::uint8_t* out);

/// Code of 256 bytes in 3 bytes: W = ((B ^ 0x7FF) << 12) | (A ^ 0x7FF), out[0] =
/// W >> 16, out[1] = (W >> 8) & 0xFF, out[2] = W & 0xFF. All-0x00 and all-0xFF
/// data give 7F F7 FF.
void make_ecc_256_ECC2(std::uint8_t* out, const std::uint8_t* data);

/// Code of 8 bytes in 2 bytes, B over 127 - v: out[0] = B ^ 0x7F, out[1] = A ^ 0x7F.
/// All-0x00 and all-0xFF data give 7F 7F.
void make_ecc_8_ECC2(std::uint8_t* out, const std::uint8_t* data);
