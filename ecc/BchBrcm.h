// 4-error BCH code over GF(2^14) with field polynomial x^14+x^12+x^11+x+1
// (generator of degree 56) of Broadcom-style NAND controllers: a 521-byte
// message per 512-byte sector (the sector and nine more bytes), 7 parity bytes,
// both most significant bit first, nothing complemented. A thin packer over
// the BCH engine; the HUMAX UBI code and the LGE replacement-table pages use it.
#pragma once

#include <cstdint>

namespace brcm_bch {

/// Parity of the first k bits of data (data_bytes bytes, bit 7 first, zeros
/// past them), packed most significant bit first into parity_bytes bytes
/// (zeros after the 56 bits). The code is fixed: m and t are not used and
/// n - k must be its 56 parity bits, else nothing is written.
void CalculateECC(const std::uint8_t* data, std::uint8_t* out, int m, int n, int k, int t, int data_bytes,
                  int parity_bytes);

/// The spare code of a page whose spare area is 16-byte chunks, one per
/// 512-byte sector of the main area: for each sector s of the
/// (main_bytes + 511) / 512, the parity of its 512 bytes followed by nine
/// bytes (the nine at tail, or chunk bytes 0 to 8 when tail is null) goes to
/// chunk bytes 9 to 15 (spare[16 s + 9 .. 16 s + 15]); no other spare byte
/// changes. Only main_bytes bytes at page are read: a short last sector is
/// coded with 0xFF in place of its missing bytes.
void ChunkSpareCode(const std::uint8_t* page, std::uint8_t* spare, int main_bytes, const std::uint8_t* tail = nullptr);

}  // namespace brcm_bch
