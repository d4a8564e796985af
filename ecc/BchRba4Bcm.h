// 4-error BCH code over GF(2^13) with field polynomial x^13+x^4+x^3+x+1
// (generator 0x14523043AB86AB, degree 52) in the packing of the BCM
// reserved-style replacement table: the message bits (bytes bit 7 first)
// padded with zero bits to k, the 52 parity bits as a 56-bit number, most
// significant byte first (its top 4 bits 0). Nothing is complemented. A thin
// packer over the shared t = 4 engine (bch::T4).
#pragma once

#include <cstdint>

namespace bcm_bch {

/// Parity of the first k bits of msg (msg_bytes bytes, zero bits past them):
/// the remainder right-aligned in parity_bytes bytes, most significant byte
/// first, leading bits 0. n - k must be 52, t 4 and the field at least 7
/// bytes, else nothing is written.
void CalculateECC(const std::uint8_t* msg, std::uint8_t* parity, int n, int k, int t, int msg_bytes, int parity_bytes);

/// The table page's spare code: for each 512-byte sector s of the
/// (main_bytes + 511) / 512, the 7 parity bytes of the sector's 512 bytes
/// followed by nine 0xFF bytes (n 4224, k 4172) go to spare[16 s + 9 ..
/// 16 s + 15]; no other spare byte changes. A short last sector is coded with
/// 0xFF in place of its missing bytes.
void SpareCode(const std::uint8_t* page, std::uint8_t* spare, int main_bytes);

}  // namespace bcm_bch
