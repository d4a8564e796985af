// An independent reference of the GF(2^10) Reed-Solomon check bytes of the
// mixed-style bad block table: field products by shift and add, the generator
// from its roots, the remainder by long division of the whole message
// polynomial, and the 80 check bits packed one by one. Nothing here uses the
// codec under test.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace rs1024ref {

/// a x b in GF(2^10) modulo x^10 + x^3 + 1.
inline std::uint32_t Mul(std::uint32_t a, std::uint32_t b) {
    std::uint32_t r = 0;
    for (; b != 0; b >>= 1) {
        if (b & 1u) r ^= a;
        a <<= 1;
        if (a & 0x400u) a ^= 0x409u;
    }
    return r;
}

inline std::uint32_t AlphaPow(int i) {
    std::uint32_t v = 1;
    for (int k = 0; k < i; ++k) v = Mul(v, 2);
    return v;
}

/// g(x) = product of (x + alpha^i), i = 1 .. 8; index = power of x.
inline std::vector<std::uint32_t> Generator() {
    std::vector<std::uint32_t> g = {1};
    for (int i = 1; i <= 8; ++i) {
        std::vector<std::uint32_t> next(g.size() + 1, 0);
        const std::uint32_t root = AlphaPow(i);
        for (std::size_t k = 0; k < g.size(); ++k) {
            next[k + 1] ^= g[k];          // x * g
            next[k] ^= Mul(g[k], root);   // alpha^i * g
        }
        g = next;
    }
    return g;
}

/// p0 .. p7 of 512 data bytes: d(x) x^8 divided by g(x) from x^519 down.
inline std::array<std::uint32_t, 8> Checks(const std::uint8_t* data) {
    static const std::vector<std::uint32_t> g = Generator();
    std::vector<std::uint32_t> c(520, 0);  // c[k] = coefficient of x^k
    for (int i = 0; i < 512; ++i) c[519 - i] = data[i];
    for (int d = 519; d >= 8; --d) {
        const std::uint32_t lead = c[d];
        if (lead == 0) continue;
        for (int i = 0; i <= 8; ++i) c[d - 8 + i] ^= Mul(lead, g[i]);
    }
    std::array<std::uint32_t, 8> p{};
    for (int i = 0; i < 8; ++i) p[i] = c[i];
    return p;
}

/// The 10 check bytes: bit j of the string p0 (bits 0 .. 9), p1, .. is bit j % 8 of byte j / 8.
inline std::array<std::uint8_t, 10> CheckBytes(const std::uint8_t* data) {
    const auto p = Checks(data);
    std::array<std::uint8_t, 10> out{};
    for (int j = 0; j < 80; ++j)
        if ((p[j / 10] >> (j % 10)) & 1u) out[j / 8] = static_cast<std::uint8_t>(out[j / 8] | (1u << (j % 8)));
    return out;
}

/// The code of a 528-byte sector of the replacement-table pages: its 512 data
/// bytes and spare bytes 0 to 5, each byte pair swapped, as 518 symbols (the
/// first the highest degree) of a code of length 526; the checks P0 (x^7) ..
/// P7 (x^0), each most significant bit first, as five 16-bit words, each stored
/// low byte first into out[0..9].
inline std::array<std::uint8_t, 10> SectorCheckBytes(const std::uint8_t* data, const std::uint8_t* spare) {
    static const std::vector<std::uint32_t> g = Generator();
    std::vector<std::uint32_t> msg;
    for (int i = 0; i < 512; i += 2) msg.insert(msg.end(), {data[i + 1], data[i]});
    for (int i = 0; i < 6; i += 2) msg.insert(msg.end(), {spare[i + 1], spare[i]});
    std::vector<std::uint32_t> c(526, 0);
    for (std::size_t i = 0; i < msg.size(); ++i) c[525 - i] = msg[i];
    for (int d = 525; d >= 8; --d) {
        const std::uint32_t lead = c[static_cast<std::size_t>(d)];
        for (int i = 0; i <= 8; ++i) c[static_cast<std::size_t>(d - 8 + i)] ^= Mul(lead, g[static_cast<std::size_t>(i)]);
    }
    std::vector<int> bits;
    for (int p = 7; p >= 0; --p)
        for (int k = 9; k >= 0; --k) bits.push_back(static_cast<int>((c[static_cast<std::size_t>(p)] >> k) & 1u));
    std::array<std::uint8_t, 10> out{};
    for (int j = 0; j < 5; ++j) {
        unsigned w = 0;
        for (int k = 0; k < 16; ++k) w = (w << 1) | static_cast<unsigned>(bits[static_cast<std::size_t>(16 * j + k)]);
        out[static_cast<std::size_t>(2 * j)] = static_cast<std::uint8_t>(w & 0xFF);
        out[static_cast<std::size_t>(2 * j + 1)] = static_cast<std::uint8_t>(w >> 8);
    }
    return out;
}

}  // namespace rs1024ref
