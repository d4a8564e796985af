// The 3-byte word Hamming code of the Motorola NAND tables: the vectors of its
// description on both bus widths, and a bit-by-bit reference over random data.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "HammingWord16.h"

namespace {

using u8 = std::uint8_t;

/// Straight from the definition: words, X, the line and column parity pairs.
std::array<u8, 3> Reference(const std::vector<u8>& d, unsigned width) {
    unsigned words[256], x = 0;
    for (unsigned w = 0; w < 256; ++w) {
        words[w] = width == 2 ? (d[2 * w] << 8) | d[2 * w + 1] : (d[2 * w + 1] << 8) | d[2 * w];
        x ^= words[w];
    }
    const auto parity = [](unsigned v) { return __builtin_popcount(v) & 1u; };
    unsigned c1[4] = {}, c0[4] = {}, l1[8] = {}, l0[8] = {};
    for (unsigned j = 0; j < 4; ++j)
        for (unsigned b = 0; b < 16; ++b) ((b >> j) & 1u ? c1[j] : c0[j]) ^= (x >> b) & 1u;
    for (unsigned j = 0; j < 8; ++j)
        for (unsigned w = 0; w < 256; ++w) ((w >> j) & 1u ? l1[j] : l0[j]) ^= parity(words[w]);
    const auto pack = [](std::array<unsigned, 8> bits) {
        unsigned v = 0;
        for (unsigned b : bits) v = (v << 1) | b;
        return static_cast<u8>(v);
    };
    return {pack({l0[3], l0[2], l0[1], l0[0], c0[3], c0[2], c0[1], c0[0]}),
            pack({l1[3], l1[2], l1[1], l1[0], c1[3], c1[2], c1[1], c1[0]}),
            pack({l1[7], l1[6], l1[5], l1[4], l0[7], l0[6], l0[5], l0[4]})};
}

std::array<u8, 3> Code(const std::vector<u8>& d, unsigned width) {
    std::array<u8, 3> c{};
    hamming_word16::Code3Byte(d.data(), c.data(), width);
    return c;
}

TEST(HammingWord16, VectorsOnBothWidths) {
    std::vector<u8> d(512, 0x00);
    d[0] = 0x01;
    EXPECT_EQ(Code(d, 1), (std::array<u8, 3>{0xFF, 0x00, 0x0F}));
    EXPECT_EQ(Code(d, 2), (std::array<u8, 3>{0xF7, 0x08, 0x0F}));
    d[0] = 0x00;
    d[511] = 0x80;
    EXPECT_EQ(Code(d, 1), (std::array<u8, 3>{0x00, 0xFF, 0xF0}));
    EXPECT_EQ(Code(d, 2), (std::array<u8, 3>{0x08, 0xF7, 0xF0}));
    EXPECT_EQ(Code(std::vector<u8>(512, 0xFF), 1), (std::array<u8, 3>{0x00, 0x00, 0x00}));
    EXPECT_EQ(Code(std::vector<u8>(512, 0x00), 2), (std::array<u8, 3>{0x00, 0x00, 0x00}));
}

TEST(HammingWord16, MatchesTheReferenceOnRandomData) {
    std::mt19937 rng(174);
    for (int round = 0; round < 20; ++round) {
        std::vector<u8> d(512);
        for (u8& v : d) v = static_cast<u8>(rng());
        for (unsigned width : {1u, 2u}) EXPECT_EQ(Code(d, width), Reference(d, width)) << round << " " << width;
    }
}

}  // namespace
