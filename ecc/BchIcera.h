// 4-error BCH code over GF(2^13) with field polynomial
// x^13+x^10+x^8+x^7+x^5+x^3+x^2+x+1 (generator 0x1000061B19E2E9) of the ICERA
// boot code: data as 32-bit words, each bit 0 first, parity reversed. The
// member functions of the ICERA 4-bit ECC scheme forward here.
#pragma once

#include <cstdint>

namespace icera_bch {

/// Parity R of (bytes + 3) / 4 words (each word's value taken bit 0 to bit 31,
/// word by word; at most 8139 bits: 254 words and bits 0..10 of the 255th).
/// R is the 52-bit remainder reversed (its x^51 coefficient in bit 0):
/// out[0] = bits 0..31 of R, out[1] = bits 32..51 (upper 12 bits 0).
void CalculateParity(const std::uint32_t* data, int bytes, std::uint32_t* out);

/// The page code of the ICERA header and bitmap pages, on the page as the device
/// stores it (after the scheme's conversion to the device width): for each
/// 528-byte sector s of page_bytes / 528, the parity of its bytes (520 for the
/// last sector), each byte bit 0 first, goes to the 8 bytes at
/// main_bytes + 16 s + 8, byte j = bits 8j..8j+7 of R. The sectors are coded in
/// order, so a later sector covers the parity bytes of the earlier ones.
/// A sector whose parity would fall outside the page is left out. Answers 0.
int Calculate4bitECC(std::uint8_t* page, int page_bytes, int main_bytes);

}  // namespace icera_bch
