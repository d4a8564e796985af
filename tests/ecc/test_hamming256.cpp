// Hamming codes over 256-byte units: the given vectors, the SmartMedia and
// bit-address codes against their definitions, and the register interleaving.
#include "Hamming256.h"
#include "test_hamming_reference.h"

#include <bit>
#include <cstring>

namespace ecctest {
namespace {

Bytes RefSmartMedia(const std::uint8_t* d)
{
    const RefParities p = ReferenceParities(d, 256);
    return {static_cast<std::uint8_t>(~PackNamed(p, "LP15 LP14 LP13 LP12 LP11 LP10 LP9 LP8")),
            static_cast<std::uint8_t>(~PackNamed(p, "LP7 LP6 LP5 LP4 LP3 LP2 LP1 LP0")),
            static_cast<std::uint8_t>(~PackNamed(p, "CP5 CP4 CP3 CP2 CP1 CP0 0 0"))};
}

Bytes FastSmartMedia(const std::uint8_t* d)
{
    Bytes o(3);
    SmartMediaEcc21(d, &o[0], &o[1], &o[2]);
    return o;
}

/// The bit-address code by its definition: XOR over the 1 bits of the
/// address a with the two marker fields.
unsigned RefBitAddressCode(const std::uint8_t* d, std::size_t n)
{
    unsigned code = 0;
    for (unsigned a = 0; a < 8 * n; ++a) {
        if (((d[a / 8] >> (a % 8)) & 1u) == 0)
            continue;
        code ^= a + ((a & 3u) ^ 3u) * 4096u + ((std::popcount(a >> 2) & 1u) ^ 1u) * 32768u;
    }
    return code;
}

/// Runs the bit-address code on word-aligned storage; answers the four bytes at out.
Bytes FastBitAddressCode(const std::uint8_t* d, std::uint32_t length, std::uint32_t outFill = 0xA5A5A5A5u)
{
    std::vector<std::uint32_t> words((length + 3) / 4 + 1);
    std::memcpy(words.data(), d, length);
    std::uint32_t out = outFill;
    NAND_m_Ecc1Calculate(words.data(), &out, length);
    Bytes b(4);
    std::memcpy(b.data(), &out, 4);
    return b;
}

const std::vector<CodeCase> kUnitCases = {
    {"SmartMediaEcc21", 256, FastSmartMedia, RefSmartMedia},
    {"NAND_m_Ecc1Calculate", 256,
     [](const std::uint8_t* d) { Bytes b = FastBitAddressCode(d, 256, 0); return Bytes(b.begin(), b.begin() + 2); },
     [](const std::uint8_t* d) { return Be16(RefBitAddressCode(d, 256)); }},
};

INSTANTIATE_TEST_SUITE_P(Unit256, CodeProperties, ::testing::ValuesIn(kUnitCases), CaseName);

Bytes Unit(std::initializer_list<std::pair<int, std::uint8_t>> set, std::uint8_t fill = 0)
{
    Bytes d(256, fill);
    for (auto [i, v] : set)
        d[i] = v;
    return d;
}

TEST(Hamming256, SmartMediaVectors)
{
    EXPECT_EQ(FastSmartMedia(Unit({}).data()), (Bytes{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(FastSmartMedia(Unit({}, 0xFF).data()), (Bytes{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(FastSmartMedia(Unit({{0, 0x01}}).data()), (Bytes{0xAA, 0xAA, 0xAB}));
}

TEST(Hamming256, TwoStreamVectors)
{
    const Bytes zero(256, 0);
    Bytes out(16);
    yaffs_ECCCalculate(zero.data(), zero.data(), out.data());
    EXPECT_EQ(out, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}));
    const Bytes one = Unit({{0, 0x01}});
    yaffs_ECCCalculate(one.data(), zero.data(), out.data());
    EXPECT_EQ(Bytes(out.begin() + 8, out.begin() + 13), (Bytes{0xAA, 0xAA, 0x00, 0x2A, 0x00}));
    yaffs_ECCCalculate(zero.data(), one.data(), out.data());
    EXPECT_EQ(Bytes(out.begin() + 8, out.begin() + 13), (Bytes{0x55, 0x55, 0x00, 0x15, 0x00}));
}

TEST(Hamming256, BitAddressCodeVectors)
{
    EXPECT_EQ(FastBitAddressCode(Unit({}).data(), 256, 0), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(FastBitAddressCode(Unit({{0, 0x01}}).data(), 256, 0), (Bytes{0xB0, 0x00, 0, 0}));
    EXPECT_EQ(FastBitAddressCode(Unit({{255, 0x80}}).data(), 256, 0), (Bytes{0x07, 0xFF, 0, 0}));
}

TEST(Hamming256, BitAddressCodeWritesTwoBytesAndReadsNoMoreThanAUnit)
{
    const unsigned seed = TestSeed();
    std::mt19937 rng(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Bytes d = RandomBytes(rng, 512);
    // The two bytes after the code stay as the caller left them.
    const Bytes full = FastBitAddressCode(d.data(), 256);
    EXPECT_EQ(full[2], 0xA5);
    EXPECT_EQ(full[3], 0xA5);
    // A longer length codes the first unit only.
    EXPECT_EQ(FastBitAddressCode(d.data(), 512), full);
    // A shorter one codes its bytes as the start of a zero-padded unit.
    Bytes half(256, 0);
    std::memcpy(half.data(), d.data(), 128);
    EXPECT_EQ(FastBitAddressCode(d.data(), 128), FastBitAddressCode(half.data(), 256));
    // No bytes: the code of an empty unit, and no read of the (absent) data.
    std::uint32_t out = 0xA5A5A5A5u;
    NAND_m_Ecc1Calculate(nullptr, &out, 0);
    Bytes b(4);
    std::memcpy(b.data(), &out, 4);
    EXPECT_EQ(b, (Bytes{0, 0, 0xA5, 0xA5}));
}

TEST(Hamming256, InterleavingVectors)
{
    std::uint8_t e1 = 0, e2 = 0;
    trans_result(0xFF, 0x00, &e1, &e2);
    EXPECT_EQ(e1, 0x55);
    EXPECT_EQ(e2, 0x55);
    trans_result(0x00, 0xFF, &e1, &e2);
    EXPECT_EQ(e1, 0xAA);
    EXPECT_EQ(e2, 0xAA);
}

// The SmartMedia line parities are the interleaving of two registers into
// which the index (reg3) and its complement (reg2) of every odd-parity byte
// are XORed.
TEST(Hamming256, InterleavedRegistersGiveTheSmartMediaLineParities)
{
    const unsigned seed = TestSeed();
    std::mt19937 rng(seed);
    for (int r = 0; r < 50; ++r) {
        const Bytes d = RandomBytes(rng, 256);
        std::uint8_t reg2 = 0, reg3 = 0;
        for (unsigned i = 0; i < 256; ++i) {
            if (std::popcount(unsigned{d[i]}) & 1) {
                reg3 ^= static_cast<std::uint8_t>(i);
                reg2 ^= static_cast<std::uint8_t>(~i);
            }
        }
        std::uint8_t e1 = 0, e2 = 0;
        trans_result(reg2, reg3, &e1, &e2);
        const Bytes code = FastSmartMedia(d.data());
        EXPECT_EQ(static_cast<std::uint8_t>(~e1), code[0]) << "seed " << seed;
        EXPECT_EQ(static_cast<std::uint8_t>(~e2), code[1]) << "seed " << seed;
    }
}

} // namespace
} // namespace ecctest
