// Independent references for the BCH code tests: a plain bit-serial LFSR
// division, field tables built from the field polynomial alone, and bit-stream
// helpers. Nothing here uses the encoder under test.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSeed.h"

namespace bchref {

using Bits = std::vector<std::uint8_t>;  // one 0/1 per element

/// Coefficients (index i = x^i) of a polynomial written in hexadecimal, bit i = x^i.
inline Bits PolyFromHex(const std::string& hex) {
    Bits c;
    for (auto it = hex.rbegin(); it != hex.rend(); ++it) {
        const char ch = *it;
        const int v = ch <= '9' ? ch - '0' : (ch | 0x20) - 'a' + 10;
        for (int k = 0; k < 4; ++k) c.push_back(static_cast<std::uint8_t>((v >> k) & 1));
    }
    while (!c.empty() && c.back() == 0) c.pop_back();
    return c;
}

/// Remainder of msg(x) * x^deg mod g(x); msg holds the message bits highest
/// degree first; result index i = coefficient of x^i. Textbook LFSR, one bit a step.
inline Bits LfsrRemainder(const Bits& g, const Bits& msg) {
    const std::size_t deg = g.size() - 1;
    Bits reg(deg, 0);  // reg[i] = coefficient of x^i
    for (std::uint8_t bit : msg) {
        const std::uint8_t fb = static_cast<std::uint8_t>(bit ^ reg[deg - 1]);
        for (std::size_t i = deg - 1; i > 0; --i) reg[i] = static_cast<std::uint8_t>(reg[i - 1] ^ (fb & g[i]));
        reg[0] = static_cast<std::uint8_t>(fb & g[0]);
    }
    return reg;
}

inline Bits MsbFirstBits(const std::uint8_t* p, std::size_t n) {
    Bits b;
    for (std::size_t i = 0; i < n; ++i)
        for (int k = 7; k >= 0; --k) b.push_back(static_cast<std::uint8_t>((p[i] >> k) & 1));
    return b;
}

inline Bits LsbFirstBits(const std::uint8_t* p, std::size_t n) {
    Bits b;
    for (std::size_t i = 0; i < n; ++i)
        for (int k = 0; k < 8; ++k) b.push_back(static_cast<std::uint8_t>((p[i] >> k) & 1));
    return b;
}

/// Packs bits (first bit into bit 7 of byte 0) into bytes, zero-filled.
inline std::vector<std::uint8_t> PackMsb(const Bits& bits, std::size_t bytes) {
    std::vector<std::uint8_t> out(bytes, 0);
    for (std::size_t i = 0; i < bits.size() && i / 8 < bytes; ++i)
        if (bits[i]) out[i / 8] = static_cast<std::uint8_t>(out[i / 8] | (0x80u >> (i % 8)));
    return out;
}

/// GF(2^m) exponent and logarithm tables built from the field polynomial alone.
struct Field {
    explicit Field(std::uint32_t poly) : poly_(poly) {
        while ((poly >> (m + 1)) != 0) ++m;
        const std::uint32_t q = 1u << m;
        exp.resize(q);
        std::uint32_t v = 1;
        for (std::uint32_t i = 0; i < q - 1; ++i) {
            exp[i] = v;
            v <<= 1;
            if (v & q) v ^= poly_;
        }
        exp[q - 1] = 1;
        log.assign(q, -1);
        for (std::uint32_t i = 0; i < q - 1; ++i) log[exp[i]] = static_cast<int>(i);
    }
    std::uint32_t Mul(std::uint32_t a, std::uint32_t b) const {
        if (!a || !b) return 0;
        return exp[static_cast<std::size_t>((log[a] + log[b]) % static_cast<int>(exp.size() - 1))];
    }
    std::uint32_t Alpha(int i) const { return exp[static_cast<std::size_t>(i % static_cast<int>(exp.size() - 1))]; }
    /// Value at x of the polynomial whose coefficients are given highest degree first.
    std::uint32_t EvalHighFirst(const Bits& coeffs, std::uint32_t x) const {
        std::uint32_t acc = 0;
        for (std::uint8_t c : coeffs) acc = Mul(acc, x) ^ c;
        return acc;
    }
    std::uint32_t poly_;
    int m = 0;
    std::vector<std::uint32_t> exp;
    std::vector<int> log;
};

/// Codeword bits highest degree first: the message, then r_(deg-1) .. r_0.
inline Bits Codeword(const Bits& msg, const Bits& rem) {
    Bits c = msg;
    for (std::size_t i = rem.size(); i-- > 0;) c.push_back(rem[i]);
    return c;
}

/// A generator seeded from the run's seed (printed; NAND_TEST_SEED replays
/// it) and the name of its use, so that each use draws its own stream.
inline std::mt19937 SeededRng(const std::string& what) {
    std::seed_seq seq(what.begin(), what.end());
    std::vector<unsigned> mix(1);
    seq.generate(mix.begin(), mix.end());
    return std::mt19937(nandtest::TestSeed() ^ mix[0]);
}

inline std::vector<std::uint8_t> RandomBytes(std::mt19937& rng, std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng() & 0xFF);
    return v;
}

}  // namespace bchref
