// Checksums and small codes: the header checksum, the power table and the
// split-layout Hamming code.
#include "Checksums.h"
#include "test_hamming_reference.h"

namespace ecctest {
namespace {

/// The header checksum by its definition, for a given byte count.
std::uint32_t RefChecksum(const std::uint8_t* d, int bytes)
{
    std::uint64_t s = 0;
    for (int g = 0; g + 4 <= bytes; g += 4)
        s += d[g] * 256ull + d[g + 1] * 65536ull + d[g + 2];
    s &= 0xFFFFFFFFull;
    while (s >= 0x10000)
        s = (s & 0xFFFF) | (s >> 16);
    return static_cast<std::uint32_t>(~s);
}

Bytes Be32(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v)};
}

Bytes RefV1(const std::uint8_t* d)
{
    const RefParities p = ReferenceParities(d, 512);
    const auto half = [&p](const char* layout) { return Be16(~PackNamed(p, layout) & 0xFFFFu); };
    Bytes out = half("0 0 0 0 LP17 LP15 LP13 LP11 LP9 LP7 LP5 LP3 LP1 CP5 CP3 CP1");
    const Bytes zeros = half("0 0 0 0 LP16 LP14 LP12 LP10 LP8 LP6 LP4 LP2 LP0 CP4 CP2 CP0");
    out.insert(out.end(), zeros.begin(), zeros.end());
    return out;
}

const std::vector<CodeCase> kSmallCases = {
    {"ComputeECC_V1", 512, [](const std::uint8_t* d) { Bytes o(4); ComputeECC_V1(d, o.data(), 528); return o; }, RefV1},
    // A 56-byte header (the size the ICERA layouts check) plus a partial group.
    {"CalculateChecksumI4", 59, [](const std::uint8_t* d) { return Be32(CalculateChecksumI4(d, 59)); },
     [](const std::uint8_t* d) { return Be32(RefChecksum(d, 59)); }, false, 0},
};

INSTANTIATE_TEST_SUITE_P(Small, CodeProperties, ::testing::ValuesIn(kSmallCases), CaseName);

TEST(Checksums, HeaderChecksumVectors)
{
    const std::uint8_t zero4[4] = {0, 0, 0, 0};
    const std::uint8_t ramp[4] = {0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(CalculateChecksumI4(zero4, 4), 0xFFFFFFFFu);
    EXPECT_EQ(CalculateChecksumI4(ramp, 4), 0xFFFFFEFCu);
    const Bytes zero56(56, 0), ones56(56, 0xFF);
    EXPECT_EQ(CalculateChecksumI4(zero56.data(), 56), 0xFFFFFFFFu);
    EXPECT_EQ(CalculateChecksumI4(ones56.data(), 56), 0xFFFF0000u);
    // Bytes after the last whole group do not count; nor does anything for a
    // count below one group.
    const std::uint8_t tail[7] = {0x01, 0x02, 0x03, 0x04, 0x7F, 0x7F, 0x7F};
    EXPECT_EQ(CalculateChecksumI4(tail, 7), 0xFFFFFEFCu);
    EXPECT_EQ(CalculateChecksumI4(ramp, 3), 0xFFFFFFFFu);
    EXPECT_EQ(CalculateChecksumI4(ramp, 0), 0xFFFFFFFFu);
    EXPECT_EQ(CalculateChecksumI4(ramp, -4), 0xFFFFFFFFu);
}

TEST(Checksums, HeaderChecksumFoldsWithOrOverRandomLengths)
{
    const unsigned seed = TestSeed();
    std::mt19937 rng(seed);
    for (int r = 0; r < 200; ++r) {
        const int n = static_cast<int>(rng() % 300);
        const Bytes d = RandomBytes(rng, static_cast<std::size_t>(n) + 1);
        ASSERT_EQ(CalculateChecksumI4(d.data(), n), RefChecksum(d.data(), n)) << "length " << n << ", seed " << seed;
    }
}

TEST(Checksums, PowersOfTwo)
{
    for (int i = 0; i <= 13; ++i)
        EXPECT_EQ(Power2(i), 1 << i);
    EXPECT_EQ(Power2(13), 8192);
    EXPECT_EQ(Power2(-1), 0);
    EXPECT_EQ(Power2(14), 0);
}

TEST(Checksums, SplitLayoutHammingVectors)
{
    const Bytes zero(512, 0), ones(512, 0xFF);
    Bytes out(4, 0);
    ComputeECC_V1(zero.data(), out.data(), 0);
    EXPECT_EQ(out, (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    ComputeECC_V1(ones.data(), out.data(), 528);
    EXPECT_EQ(out, (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    Bytes first(512, 0);
    first[0] = 0x01; // every "0" parity set: the "1" half stays FF, the "0" half reads F0 00 (complemented)
    ComputeECC_V1(first.data(), out.data(), 0);
    EXPECT_EQ(out, (Bytes{0xFF, 0xFF, 0xF0, 0x00}));
}

} // namespace
} // namespace ecctest
