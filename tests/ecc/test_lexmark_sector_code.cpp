// The Lexmark sector check field's code: the documented vectors and a bit-level
// reference over seeded sectors.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "LexmarkSectorCode.h"
#include "lexmark_reference.h"
#include "TestSeed.h"

namespace {

TEST(LexmarkSectorCode, TheVectors) {
    struct Case {
        std::uint8_t fill;
        int oneAt;
        std::uint32_t ecc;
        std::uint8_t crc;
    };
    for (const Case& c : {Case{0x00, -1, 0, 0x68}, Case{0xFF, -1, 0, 0x96}, Case{0x00, 3, 0x0FFF0000u, 0x7A}}) {
        std::vector<std::uint8_t> sector(512, c.fill);
        if (c.oneAt >= 0) sector[c.oneAt] = 0x01;
        std::uint32_t ecc = 1;
        std::uint8_t crc = 0;
        GenerateECCandCRC_512(sector.data(), &ecc, &crc);
        EXPECT_EQ(ecc, c.ecc);
        EXPECT_EQ(crc, c.crc);
    }
}

TEST(LexmarkSectorCode, MatchesTheBitLevelReference) {
    std::mt19937 rng(nandtest::TestSeed());
    std::vector<std::uint8_t> sector(512);
    for (int round = 0; round < 30; ++round) {
        for (auto& b : sector) b = static_cast<std::uint8_t>(rng());
        std::uint32_t e1, e2;
        std::uint8_t c1, c2;
        GenerateECCandCRC_512(sector.data(), &e1, &c1);
        lexref::SectorCode(sector.data(), e2, c2);
        ASSERT_EQ(e1, e2) << round;
        ASSERT_EQ(c1, c2) << round;
    }
}

}  // namespace
