// The Hamming codes of the PXA3xx relocation-table pages: the 6-byte
// two-stream code of a 512-byte sector on 8- and 16-bit buses, and the Atmel
// controller's 3-byte code of 256 bytes with its two-half sector form. Each
// against the given vectors and against the bit-level references written from
// the codes' definitions (MonahansCodeReference.h).
#include "Hamming256.h"
#include "Hamming512.h"
#include "MonahansCodeReference.h"
#include "test_hamming_reference.h"

namespace ecctest {
namespace {

using monahansref::RefCompute256;
using monahansref::RefMonahans6;
using monahansref::RefTwoHalves;

Bytes Fast6(const std::uint8_t* d, unsigned char width)
{
    Bytes o(6, 0xEE);
    ECC_Monahans_6BYTE(d, o.data(), width);
    return o;
}

const std::vector<CodeCase> kCases = {
    {"Monahans6ByteBus8", 512, [](const std::uint8_t* d) { return Fast6(d, 1); },
     [](const std::uint8_t* d) { return RefMonahans6(d, 1); }},
    {"Monahans6ByteBus16", 512, [](const std::uint8_t* d) { return Fast6(d, 2); },
     [](const std::uint8_t* d) { return RefMonahans6(d, 2); }},
    {"Compute256", 256, [](const std::uint8_t* d) { Bytes o(3); Compute256(d, o.data()); return o; },
     RefCompute256},
    {"Monahans2x3Byte", 512, [](const std::uint8_t* d) { Bytes o(6); ECC_Monahans_2_3BByte(d, o.data()); return o; },
     RefTwoHalves},
};

INSTANTIATE_TEST_SUITE_P(Monahans, CodeProperties, ::testing::ValuesIn(kCases), CaseName);

Bytes Sector(std::size_t n, std::initializer_list<std::pair<int, std::uint8_t>> set, std::uint8_t fill = 0)
{
    Bytes d(n, fill);
    for (auto [i, v] : set)
        d[i] = v;
    return d;
}

TEST(MonahansHamming, SixByteCodeVectors)
{
    struct Vector {
        const char* what;
        Bytes data;
        unsigned char width;
        Bytes code;
    };
    const Vector vectors[] = {
        {"8-bit, byte 0 = 0x01", Sector(512, {{0, 0x01}}), 1, {0x55, 0x55, 0x15, 0x00, 0x00, 0x00}},
        // First word 0x0100 in a 16-bit page buffer: high byte first.
        {"16-bit, word 0 = 0x0100", Sector(512, {{0, 0x01}}), 2, {0x45, 0x55, 0x15, 0x04, 0x00, 0x00}},
        {"8-bit, all 0x00", Sector(512, {}), 1, Bytes(6, 0)},
        {"8-bit, all 0xFF", Sector(512, {}, 0xFF), 1, Bytes(6, 0)},
        {"16-bit, all 0x00", Sector(512, {}), 2, Bytes(6, 0)},
        {"16-bit, all 0xFF", Sector(512, {}, 0xFF), 2, Bytes(6, 0)},
    };
    for (const Vector& v : vectors)
        EXPECT_EQ(Fast6(v.data.data(), v.width), v.code) << v.what;
}

TEST(MonahansHamming, AtmelCodeVectors)
{
    Bytes o(3);
    Compute256(Sector(256, {}).data(), o.data());
    EXPECT_EQ(o, (Bytes{0xFF, 0xFF, 0xFF}));
    Compute256(Sector(256, {{0, 0x01}}).data(), o.data());
    EXPECT_EQ(o, (Bytes{0xAA, 0xAA, 0xAB}));
    Bytes six(6);
    ECC_Monahans_2_3BByte(Sector(512, {}).data(), six.data());
    EXPECT_EQ(six, Bytes(6, 0xFF));
    // The byte moves to position 1 of the first half before the code is taken.
    ECC_Monahans_2_3BByte(Sector(512, {{0, 0x01}}).data(), six.data());
    EXPECT_EQ(six, (Bytes{0xAA, 0xA9, 0xAB, 0xFF, 0xFF, 0xFF}));
}

} // namespace
} // namespace ecctest
