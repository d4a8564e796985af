#include "MtkChunkEcc.h"

#include "HammingParity.h"

namespace mtk_ecc {

void ChunkEcc(const std::uint8_t* chunk, std::uint16_t& ecc1, std::uint16_t& ecc2) {
    const hamming::Parities p = hamming::Compute(chunk, kChunkBytes);
    unsigned one = 0, zero = 0;
    for (unsigned k = 0; k < 3; ++k) {
        one |= p.Cp(2 * k + 1) << k;
        zero |= p.Cp(2 * k) << k;
    }
    for (unsigned k = 0; k < 8; ++k) {
        one |= p.Lp(2 * k + 1) << (3 + k);
        zero |= p.Lp(2 * k) << (3 + k);
    }
    ecc1 = static_cast<std::uint16_t>(one);
    ecc2 = static_cast<std::uint16_t>(zero);
}

void UpdateECCLargeBlk(const std::uint8_t* main, std::uint32_t mainBytes, std::uint8_t* spare) {
    for (std::uint32_t c = 0; c < mainBytes / kChunkBytes; ++c) {
        std::uint16_t e1 = 0, e2 = 0;
        ChunkEcc(main + c * kChunkBytes, e1, e2);
        std::uint8_t* at = spare + 16 * (c / 2) + 8 + 4 * (c % 2);
        at[0] = static_cast<std::uint8_t>(e1);
        at[1] = static_cast<std::uint8_t>(e1 >> 8);
        at[2] = static_cast<std::uint8_t>(e2);
        at[3] = static_cast<std::uint8_t>(e2 >> 8);
    }
}

}  // namespace mtk_ecc
