// An independent reference of the check bytes of the Pantech system block
// units: field products by shift and add (Rs1024Reference.h), the generator
// from its six roots alpha^0 .. alpha^5, each symbol's bits placed one by one,
// the remainder by long division of the whole message polynomial and the 60
// check bits written one by one. Nothing here uses the codec under test.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Rs1024Reference.h"

namespace rs520ref {

/// g(x) = product of (x + alpha^i), i = 0 .. 5; index = power of x.
inline std::vector<std::uint32_t> Generator() {
    std::vector<std::uint32_t> g = {1};
    for (int i = 0; i < 6; ++i) {
        std::vector<std::uint32_t> next(g.size() + 1, 0);
        const std::uint32_t root = rs1024ref::AlphaPow(i);
        for (std::size_t k = 0; k < g.size(); ++k) {
            next[k + 1] ^= g[k];
            next[k] ^= rs1024ref::Mul(g[k], root);
        }
        g = next;
    }
    return g;
}

/// A stored byte as a symbol: byte bit b becomes symbol bit 9 - b.
inline std::uint32_t Symbol(std::uint8_t byte) {
    std::uint32_t s = 0;
    for (int b = 0; b < 8; ++b)
        if ((byte >> b) & 1u) s |= 1u << (9 - b);
    return s;
}

/// The 528 bytes written for a unit of 520 bytes: each 4-byte group reversed,
/// then the eight check bytes.
inline std::array<std::uint8_t, 528> Unit(const std::uint8_t* in) {
    static const std::vector<std::uint32_t> g = Generator();
    std::array<std::uint8_t, 528> out{};
    for (int i = 0; i < 520; ++i) out[i] = in[(i & ~3) + 3 - (i & 3)];
    std::vector<std::uint32_t> c(526, 0);  // c[k] = coefficient of x^k
    for (int i = 0; i < 520; ++i) c[525 - i] = Symbol(out[i]);
    for (int d = 525; d >= 6; --d) {
        const std::uint32_t lead = c[d];
        if (lead == 0) continue;
        for (int i = 0; i <= 6; ++i) c[d - 6 + i] ^= rs1024ref::Mul(lead, g[i]);
    }
    std::vector<int> bits(4, 0);
    for (int k = 5; k >= 0; --k)  // c0 is the coefficient of x^5
        for (int b = 0; b < 10; ++b) bits.push_back(static_cast<int>((c[k] >> b) & 1u));
    for (int j = 0; j < 64; ++j)
        if (bits[static_cast<std::size_t>(j)] != 0)
            out[520 + j / 8] = static_cast<std::uint8_t>(out[520 + j / 8] | (0x80u >> (j % 8)));
    return out;
}

}  // namespace rs520ref
