// The MediaTek spare-area Hamming codes (see MtkHamming.h).
#include "MtkHamming.h"

#include "HammingParity.h"

namespace mtk_ecc {

BitAddress Compute(const std::uint8_t* data, std::uint32_t n) {
    const hamming::Parities p = hamming::Compute(data, n);
    // Bits 0..2 of v are the bit number (the odd column parities), the higher
    // bits the byte index (the odd line parities).
    const std::uint32_t a = hamming::LineHalf(p.cp, true, 3) | (hamming::LineHalf(p.lp, true, p.indexBits) << 3);
    const std::uint32_t ones = (1u << (3 + p.indexBits)) - 1u;
    const bool odd = p.Total() != 0;
    return {a, odd ? a ^ ones : a, odd};
}

}  // namespace mtk_ecc

void GetECCVal(const std::uint8_t* sector, std::uint8_t* out) {
    const mtk_ecc::BitAddress c = mtk_ecc::Compute(sector, 512);
    out[0] = static_cast<std::uint8_t>(c.b);
    out[1] = static_cast<std::uint8_t>(c.b >> 8);
    out[2] = static_cast<std::uint8_t>(c.a);
    out[3] = static_cast<std::uint8_t>(c.a >> 8);
}

void make_ecc_256_ECC2(std::uint8_t* out, const std::uint8_t* data) {
    const mtk_ecc::BitAddress c = mtk_ecc::Compute(data, 256);
    const std::uint32_t w = ((c.b ^ 0x7FFu) << 12) | (c.a ^ 0x7FFu);
    out[0] = static_cast<std::uint8_t>(w >> 16);
    out[1] = static_cast<std::uint8_t>(w >> 8);
    out[2] = static_cast<std::uint8_t>(w);
}

void make_ecc_8_ECC2(std::uint8_t* out, const std::uint8_t* data) {
    const mtk_ecc::BitAddress c = mtk_ecc::Compute(data, 8);
    // B counts down from 127, one bit above the 6-bit v: its top bit is the
    // data's parity.
    const std::uint32_t b = c.b | (c.odd ? 0x40u : 0u);
    out[0] = static_cast<std::uint8_t>(b ^ 0x7Fu);
    out[1] = static_cast<std::uint8_t>(c.a ^ 0x7Fu);
}
