// BCH codes over GF(2^13) (x^13+x^4+x^3+x+1) with t = 4, 8 or 12 for the Avaya
// partition head: codeword of 4096 + 8 x parity bytes bits, message and parity
// most significant bit first, parity right-aligned in its bytes. The member
// function of the Skip Avaya scheme forwards here.
#pragma once

#include <cstdint>

namespace avaya_bch {

/// n = 4096 + 8 parity_bytes bits, k = n - 13 t. data_bytes must be k / 8: the
/// k message bits (bits past the data bytes 0) are encoded with the generator
/// of t (8: T8, 12: T12, any other: T4) and the parity is written right-aligned
/// into the parity_bytes bytes (zero bits in front). Answers 0; -1 without
/// writing anything when data_bytes is not k / 8 or when the parity (13 t bits
/// and the generator's degree) does not fit the parity bytes.
int bch_ecc(std::uint8_t* data, int data_bytes, std::uint8_t* out, int parity_bytes, int t);

}  // namespace avaya_bch
