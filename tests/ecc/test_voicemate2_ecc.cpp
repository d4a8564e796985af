// The Voicemate2 page and table-word code: the worked values, and the
// bit-level reference of tests/support (written from the code's definition)
// over seeded data of the lengths the layouts use and a few others.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "Voicemate2CodeReference.h"
#include "Voicemate2Ecc.h"

namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;

u32 Reference(const std::vector<u8>& d) { return vm2ref::Code(d.data(), d.size()); }

TEST(Voicemate2Ecc, WorkedValues) {
    const std::vector<u8> abc = {0x61, 0x62, 0x63, 0x00}, one = {0x00, 0x00, 0x00, 0x01}, ff(128, 0xFF);
    EXPECT_EQ(tools_calculate_ecc(abc.data(), 4), 0x000F0003u);
    EXPECT_EQ(tools_calculate_ecc(one.data(), 4), 0x0015000Au);
    EXPECT_EQ(tools_calculate_ecc(ff.data(), 128), 0x00000000u);
    EXPECT_EQ(tools_calculate_ecc(nullptr, 0), 0u);
}

TEST(Voicemate2Ecc, MatchesTheBitLevelReference) {
    std::mt19937 rng(4711);  // fixed seed: a failure reruns as it was
    for (u32 len : {1u, 2u, 3u, 4u, 5u, 16u, 100u, 128u}) {
        for (int round = 0; round < 40; ++round) {
            std::vector<u8> d(len);
            for (u8& v : d) v = static_cast<u8>(rng());
            ASSERT_EQ(tools_calculate_ecc(d.data(), len), Reference(d)) << "len " << len << " round " << round;
        }
    }
    // One flipped bit of a 128-byte half changes the code.
    std::vector<u8> half(128, 0x5A);
    const u32 clean = tools_calculate_ecc(half.data(), 128);
    half[77] ^= 0x10;
    EXPECT_NE(tools_calculate_ecc(half.data(), 128), clean);
    EXPECT_EQ(tools_calculate_ecc(half.data(), 128), Reference(half));
}

}  // namespace
