#include "HiffsEcc.h"

#include <bit>

#include "HammingParity.h"

namespace {
constexpr unsigned kPos8[12] = {14, 0, 2, 4, 6, 16, 18, 20, 22, 8, 10, 12};
constexpr unsigned kPos16[12] = {12, 14, 0, 2, 4, 6, 16, 18, 20, 22, 8, 10};

unsigned Parity(std::uint32_t v) { return static_cast<unsigned>(std::popcount(v)) & 1u; }
}  // namespace

void MakeECC(const std::uint8_t* data, std::uint8_t* out, unsigned width) {
    const unsigned* pos = width == 2 ? kPos16 : kPos8;
    // Address bits 0..2 are the bit position (column parities), 3..11 the byte
    // index (line parities): the pair of address bit k is CP(2k), CP(2k + 1)
    // or LP(2(k - 3)), LP(2(k - 3) + 1).
    const hamming::Parities p = hamming::Compute(data, 512);
    std::uint32_t code = 0;
    for (unsigned k = 0; k < 12; ++k) {
        const unsigned clear = k < 3 ? p.Cp(2 * k) : p.Lp(2 * (k - 3));
        const unsigned set = k < 3 ? p.Cp(2 * k + 1) : p.Lp(2 * (k - 3) + 1);
        code |= clear << pos[k];
        code |= set << (pos[k] + 1);
    }
    code = ~code & 0xFFFFFFu;
    out[0] = static_cast<std::uint8_t>(code >> 16);
    out[1] = static_cast<std::uint8_t>(code >> 8);
    out[2] = static_cast<std::uint8_t>(code);
}

void ECC_SpareGen(const std::uint8_t* s, std::uint8_t* out) {
    const std::uint32_t w = s[0] | (std::uint32_t{s[1]} << 8) | (std::uint32_t{s[2]} << 16) |
                            (std::uint32_t{s[3]} << 24);
    const std::uint32_t h = s[4] | (std::uint32_t{s[5]} << 8);
    const std::uint32_t x = ((w & 0xFFFFu) ^ (w >> 16) ^ h) & 0xFFFFu;
    const std::uint32_t t = (Parity(w & 0xFFFFu) << 2) | (Parity(w >> 16) << 1) | Parity(h);
    unsigned a = 0, b = 0;
    for (const std::uint32_t m : {0x3E8A993Cu, 0xE1D1EE60u, 0x443F13C7u}) {
        a = (a << 2) | (Parity(x & (m & 0xFFFFu)) << 1) | Parity(x & (m >> 16));
        b = (b << 2) | (Parity(t & (m & 0xFFFFu)) << 1) | Parity(t & (m >> 16));
    }
    unsigned zeros = 0;
    for (int i = 0; i < 6; ++i) zeros += 8u - static_cast<unsigned>(std::popcount(static_cast<unsigned>(s[i])));
    out[0] = static_cast<std::uint8_t>(~a);
    out[1] = static_cast<std::uint8_t>(~b);
    out[2] = static_cast<std::uint8_t>(zeros);
}
