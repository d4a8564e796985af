// The CRC-16 routine: the standard check values of its two forms and a
// bit-serial reference over seeded data in both bit orders.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Crc16.h"
#include "TestSeed.h"

namespace {

/// One bit at a time, as the CRC catalogues define it.
std::uint16_t BitSerial(const std::vector<std::uint8_t>& data, std::uint16_t poly, bool reflected, std::uint16_t init) {
    std::uint16_t crc = init;
    for (std::uint8_t byte : data) {
        for (int k = 0; k < 8; ++k) {
            const unsigned bit = reflected ? (byte >> k) & 1u : (byte >> (7 - k)) & 1u;
            if (reflected) {
                const unsigned out = (crc ^ bit) & 1u;
                crc = static_cast<std::uint16_t>(crc >> 1);
                if (out) {
                    std::uint16_t r = 0;
                    for (int i = 0; i < 16; ++i) r = static_cast<std::uint16_t>(r | (((poly >> i) & 1u) << (15 - i)));
                    crc ^= r;
                }
            } else {
                const unsigned out = ((crc >> 15) ^ bit) & 1u;
                crc = static_cast<std::uint16_t>(crc << 1);
                if (out) crc ^= poly;
            }
        }
    }
    return crc;
}

TEST(Crc16, StandardCheckValues) {
    const std::vector<std::uint8_t> check = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(crc16::Crc16Mcrf4xx(check.data(), check.size()), 0x6F91);  // CRC-16/MCRF4XX
    EXPECT_EQ(crc16::kMsb8005.Compute(check.data(), check.size(), 0), 0xFEE8);  // CRC-16/UMTS
    EXPECT_EQ(crc16::kLsb1021.Compute(check.data(), check.size(), 0x0000), 0x2189);  // CRC-16/KERMIT
    EXPECT_EQ(crc16::kLsb1021.Compute(check.data(), check.size(), 0xFFFF, 0xFFFF), 0x906E);  // CRC-16/X-25
    EXPECT_EQ(crc16::kLsb1021.table()[1], 0x1189);  // the reflected table's first step: 0x8408 folded once
    EXPECT_EQ(crc16::Crc16Mcrf4xx(nullptr, 0), 0xFFFF);
}

TEST(Crc16, TablesAgreeWithTheBitSerialForm) {
    std::mt19937 rng(nandtest::TestSeed());
    for (int round = 0; round < 50; ++round) {
        std::vector<std::uint8_t> data(rng() % 600);
        for (auto& b : data) b = static_cast<std::uint8_t>(rng());
        const auto init = static_cast<std::uint16_t>(rng());
        ASSERT_EQ(crc16::kMsb8005.Compute(data.data(), data.size(), init), BitSerial(data, 0x8005, false, init));
        ASSERT_EQ(crc16::kLsb1021.Compute(data.data(), data.size(), init), BitSerial(data, 0x1021, true, init));
        const crc16::Crc16 other(0x3D65, true);
        ASSERT_EQ(other.Compute(data.data(), data.size(), init), BitSerial(data, 0x3D65, true, init));
    }
}

}  // namespace
