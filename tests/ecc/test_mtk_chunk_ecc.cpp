// The WSP chunk code against a bit-serial reference over seeded chunks and
// single bits, and its placement in the spare area.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "MtkChunkEcc.h"
#include "TestSeed.h"

namespace {

/// Bit by bit: ecc1 bit k over the bits whose index has bit k set, ecc2 the rest.
void Reference(const std::uint8_t* chunk, std::uint16_t& e1, std::uint16_t& e2) {
    e1 = e2 = 0;
    for (unsigned i = 0; i < 2048; ++i) {
        if (((chunk[i / 8] >> (i % 8)) & 1u) == 0) continue;
        for (unsigned k = 0; k < 11; ++k) {
            if ((i >> k) & 1u)
                e1 ^= static_cast<std::uint16_t>(1u << k);
            else
                e2 ^= static_cast<std::uint16_t>(1u << k);
        }
    }
}

TEST(MtkChunkEcc, MatchesTheBitSerialReference) {
    std::mt19937 rng(nandtest::TestSeed());
    std::vector<std::uint8_t> chunk(256);
    for (int round = 0; round < 40; ++round) {
        for (auto& b : chunk) b = static_cast<std::uint8_t>(rng());
        std::uint16_t a1, a2, r1, r2;
        mtk_ecc::ChunkEcc(chunk.data(), a1, a2);
        Reference(chunk.data(), r1, r2);
        ASSERT_EQ(a1, r1) << round;
        ASSERT_EQ(a2, r2) << round;
    }
    // Every single bit: ecc1 is its index, ecc2 the index's complement.
    for (unsigned i = 0; i < 2048; ++i) {
        std::fill(chunk.begin(), chunk.end(), 0);
        chunk[i / 8] = static_cast<std::uint8_t>(1u << (i % 8));
        std::uint16_t a1, a2;
        mtk_ecc::ChunkEcc(chunk.data(), a1, a2);
        ASSERT_EQ(a1, i);
        ASSERT_EQ(a2, (~i) & 0x7FFu);
    }
}

TEST(MtkChunkEcc, EightChunksFillBytesEightToFifteenOfEachSpareField) {
    std::vector<std::uint8_t> main(2048, 0), spare(64, 0xA5);
    main[256 * 3 + 1] = 0x01;  // chunk 3, bit index 8
    mtk_ecc::UpdateECCLargeBlk(main.data(), 2048, spare.data());
    for (unsigned c = 0; c < 8; ++c) {
        const unsigned at = 16 * (c / 2) + 8 + 4 * (c % 2);
        const std::uint16_t e1 = c == 3 ? 8 : 0, e2 = c == 3 ? 0x7F7 : 0;
        EXPECT_EQ(spare[at] | (spare[at + 1] << 8), e1) << c;
        EXPECT_EQ(spare[at + 2] | (spare[at + 3] << 8), e2) << c;
    }
    for (unsigned f = 0; f < 4; ++f)
        for (unsigned b = 0; b < 8; ++b) EXPECT_EQ(spare[16 * f + b], 0xA5) << f << " " << b;
}

}  // namespace
