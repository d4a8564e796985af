#include "IceraEcc.h"

#include <array>
#include <bit>

namespace {
constexpr unsigned kCol[8] = {0xD, 0x7, 0xC, 0xA, 0x6, 0x9, 0x5, 0x3};

// The column code of one byte value: the XOR of COL[j] over its 1 bits.
constexpr std::array<std::uint8_t, 256> kColumn = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
        unsigned c = 0;
        for (unsigned j = 0; j < 8; ++j)
            if ((v >> j) & 1u) c ^= kCol[j];
        t[v] = static_cast<std::uint8_t>(c);
    }
    return t;
}();
}  // namespace

std::uint16_t mphalnand_ECCCalculate(const std::uint8_t* data, std::uint32_t length) {
    std::uint32_t index = 0;
    std::uint8_t all = 0;
    for (std::uint32_t k = 0; k < length; ++k) {
        all ^= data[k];
        if (std::popcount(static_cast<unsigned>(data[k])) & 1) index ^= k;
    }
    return static_cast<std::uint16_t>((((index & 0x3FFu) << 4) | kColumn[all]) & 0x3FFFu);
}
