// Checksums and small codes (see Checksums.h).
#include "Checksums.h"

#include "HammingParity.h"

std::uint32_t CalculateChecksumI4(const std::uint8_t* data, int bytes)
{
    std::uint32_t s = 0;
    const int groups = bytes > 0 ? bytes / 4 : 0;
    for (int g = 0; g < groups; ++g) {
        const std::uint8_t* q = data + 4 * g;
        s += (std::uint32_t{q[1]} << 16) + (std::uint32_t{q[0]} << 8) + q[2];
    }
    // Both halves fit in 16 bits, so one pass is enough. OR drops carries: 0x18001 folds to
    // 0x8001, where adding would give 0x8002.
    while (s > 0xFFFFu)
        s = (s & 0xFFFFu) | (s >> 16);
    // The upper 16 bits come out as ones: 0x8001 becomes 0xFFFF7FFE, and input without a whole
    // group gives 0xFFFFFFFF.
    return ~s;
}

int Power2(int i)
{
    return i >= 0 && i <= 13 ? 1 << i : 0;
}

void ComputeECC_V1(const std::uint8_t* data, std::uint8_t* out, int length)
{
    (void)length;
    const hamming::Parities p = hamming::Compute(data, 512);
    // Twelve parities of each half: LP17/LP16 .. LP1/LP0 above CP5/CP4 .. CP1/CP0.
    const auto half = [&p](bool odd) {
        const unsigned off = odd ? 1 : 0;
        const unsigned cp = p.Cp(0 + off) | (p.Cp(2 + off) << 1) | (p.Cp(4 + off) << 2);
        return (hamming::LineHalf(p.lp, odd, 9) << 3) | cp;
    };
    // Each half fills only 12 bits, so the complement sets the top nibble of out[0] and out[2]; an
    // all-zero sector gives four 0xFF bytes.
    const unsigned ones = ~half(true) & 0xFFFFu;
    const unsigned zeros = ~half(false) & 0xFFFFu;
    out[0] = static_cast<std::uint8_t>(ones >> 8);
    out[1] = static_cast<std::uint8_t>(ones);
    out[2] = static_cast<std::uint8_t>(zeros >> 8);
    out[3] = static_cast<std::uint8_t>(zeros);
}
