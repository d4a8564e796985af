// i.MX31 NAND flash controller codes (see Imx31Ecc.h).
#include "Imx31Ecc.h"

#include "HammingParity.h"

std::uint32_t parity_code(std::uint8_t value, std::uint32_t* bits)
{
    std::uint32_t parity = 0;
    for (unsigned k = 0; k < 8; ++k) {
        bits[k] = (value >> k) & 1u;
        parity ^= bits[k];
    }
    // The caller's array needs room for nine entries.
    bits[8] = parity;
    return parity;
}

std::uint32_t make_ecc_512byte(const std::uint8_t* data)
{
    const hamming::Parities p = hamming::Compute(data, 512);
    // Same layout as make_ecc_256word, except that LP1 and LP0 trade places in bits 23 and 22.
    const std::uint32_t code = (p.Lp(1) << 23) | (p.Lp(0) << 22) | (std::uint32_t{p.cp} << 16) |
                               (((p.lp >> 10) & 0xFFu) << 8) | ((p.lp >> 2) & 0xFFu);
    return ~code & 0xFFFFFFu;
}

std::uint32_t make_ecc_3byte(const std::uint8_t* data)
{
    // Three bytes need two index bits, hence LP0..LP3 only. Bytes 01 00 00 set LP0, LP2, CP0, CP2
    // and CP4: code 0x155, returned as 0x2AA.
    const hamming::Parities p = hamming::Compute(data, 3);
    const std::uint32_t code = (p.Lp(1) << 9) | (p.Lp(0) << 8) | (std::uint32_t{p.cp} << 2) | (p.Lp(3) << 1) | p.Lp(2);
    return ~code & 0x3FFu;
}
