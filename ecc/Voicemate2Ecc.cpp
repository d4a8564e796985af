// The Voicemate2 page and table-word code (see Voicemate2Ecc.h).
#include "Voicemate2Ecc.h"

#include "HammingParity.h"

std::uint32_t tools_calculate_ecc(const std::uint8_t* data, std::uint32_t len) {
    if (data == nullptr || len == 0) return 0;
    const hamming::Parities p = hamming::Compute(data, len);
    // Short blocks (a table word) code index bits 0 and 1, longer ones 0 to 6.
    const unsigned lineBits = len <= 4 ? 2u : 7u;
    std::uint32_t lines = 0;
    for (unsigned k = 0; k < lineBits; ++k) {
        // An index bit beyond the block: every byte has it clear.
        const unsigned even = k < p.indexBits ? p.Lp(2 * k) : p.Total();
        const unsigned odd = k < p.indexBits ? p.Lp(2 * k + 1) : 0u;
        lines |= (even << (2 * k)) | (odd << (2 * k + 1));
    }
    return (std::uint32_t{p.cp} & 0x3Fu) << 16 | lines;
}
