#include "XsrHamming.h"

#include "HammingParity.h"

namespace {
constexpr std::size_t kSector = 512;

constexpr unsigned kAdiPos16[12] = {12, 14, 0, 2, 4, 6, 16, 18, 20, 22, 8, 10};
constexpr unsigned kAdiPos8[12] = {14, 0, 2, 4, 6, 16, 18, 20, 22, 8, 10, 12};
}  // namespace

void ECC_GenM(std::uint8_t* ecc, const std::uint8_t* data, std::uint8_t width) {
    if (width != 0) return;
    hamming::Parities p = hamming::Compute(data, kSector);
    p.lp = hamming::SwapLinePairs(p.lp, 0x3u);
    ecc[0] = static_cast<std::uint8_t>(~(p.lp >> 2));
    ecc[1] = static_cast<std::uint8_t>(~(p.lp >> 10));
    ecc[2] = static_cast<std::uint8_t>(~((p.Lp(1) << 7) | (p.Lp(0) << 6) | p.cp));
}

void PiaEcc(const std::uint8_t* data, std::uint8_t* ecc) {
    const hamming::Parities p = hamming::Compute(data, kSector);
    hamming::PackP1(p, true, ecc);
    ecc[3] = p.Total() != 0 ? 0xA0 : 0xF0;
}

void AdiEcc(const std::uint8_t* data, std::uint8_t* ecc, bool wordWide) {
    const hamming::Parities p = hamming::Compute(data, kSector);
    const unsigned* pos = wordWide ? kAdiPos16 : kAdiPos8;
    // Address bits 0 to 2 are the bit position (column parities), 3 to 11 the
    // byte index (line parities): the parity for "bit k is 0" goes to pos[k],
    // the one for "bit k is 1" to pos[k] + 1.
    std::uint32_t code = 0;
    for (unsigned k = 0; k < 12; ++k) {
        const unsigned even = k < 3 ? p.Cp(2 * k) : p.Lp(2 * (k - 3));
        const unsigned odd = k < 3 ? p.Cp(2 * k + 1) : p.Lp(2 * (k - 3) + 1);
        code |= (even << pos[k]) | (odd << (pos[k] + 1));
    }
    code = ~code;
    ecc[0] = static_cast<std::uint8_t>(code >> 16);
    ecc[1] = static_cast<std::uint8_t>(code >> 8);
    ecc[2] = static_cast<std::uint8_t>(code);
}
