#include "HammingWord16.h"

#include <bit>

namespace hamming_word16 {

void Code3Byte(const std::uint8_t* data, std::uint8_t* code, unsigned widthBytes) {
    unsigned x = 0;
    unsigned l1 = 0, l0 = 0;  // bit j: L1_j, L0_j
    for (unsigned w = 0; w < kDataBytes / 2; ++w) {
        const unsigned word = widthBytes == 2 ? (unsigned{data[2 * w]} << 8) | data[2 * w + 1]
                                              : (unsigned{data[2 * w + 1]} << 8) | data[2 * w];
        x ^= word;
        if ((std::popcount(word) & 1) == 0) continue;
        l1 ^= w;
        l0 ^= ~w & 0xFFu;
    }
    unsigned c1 = 0, c0 = 0;
    for (unsigned bit = 0; bit < 16; ++bit) {
        if (((x >> bit) & 1u) == 0) continue;
        c1 ^= bit;
        c0 ^= ~bit & 0x0Fu;
    }
    code[0] = static_cast<std::uint8_t>(((l0 & 0x0Fu) << 4) | c0);
    code[1] = static_cast<std::uint8_t>(((l1 & 0x0Fu) << 4) | c1);
    code[2] = static_cast<std::uint8_t>((l1 & 0xF0u) | ((l0 >> 4) & 0x0Fu));
}

}  // namespace hamming_word16
