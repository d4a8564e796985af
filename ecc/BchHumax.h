// 4-error BCH code over GF(2^14) with field polynomial x^14+x^12+x^11+x+1
// (generator 0x1B98B3A06375B75, degree 56) of the HUMAX UBI layout: 521-byte
// messages (a 512-byte sector and nine 0xFF bytes), 7 parity bytes, most
// significant bit first. The member functions of the HUMAX UBI scheme forward here.
#pragma once

#include <cstdint>

namespace humax_bch {

/// For each 512-byte sector s of the (main_bytes + 511) / 512 sectors at page,
/// the 7 parity bytes of the sector followed by nine 0xFF bytes go to
/// spare[16 s + 9 .. 16 s + 15]; no other spare byte changes. Only the
/// main_bytes bytes at page are read: a short last sector is coded with 0xFF in
/// place of its missing bytes. spare holds 16 bytes per sector.
void CalculateSpareData(const std::uint8_t* page, std::uint8_t* spare, int main_bytes);

/// Parity of the first k bits of data (data_bytes bytes, bit 7 first, zeros past
/// them), packed most significant bit first into parity_bytes bytes (zeros after
/// the 56 bits). The code is fixed: m and t are not used and n - k must be its
/// 56 parity bits, else nothing is written.
void CalculateECC(const std::uint8_t* data, std::uint8_t* out, int m, int n, int k, int t, int data_bytes,
                  int parity_bytes);

}  // namespace humax_bch
