// The Hamming codes of the PXA3xx relocation-table pages: the 6-byte
// two-stream code of a 512-byte sector on 8- and 16-bit buses, and the Atmel
// controller's 3-byte code of 256 bytes with its two-half sector form. Each
// against the given vectors and against a bit-level reference written from
// the codes' definitions in this test.
#include "Hamming256.h"
#include "Hamming512.h"
#include "test_hamming_reference.h"

#include <bit>

namespace ecctest {
namespace {

unsigned Par(unsigned v) { return std::popcount(v) & 1u; }

/// The 6-byte code by its definition: words as the target reads them, the even
/// and odd bit streams, column parities over the masks and line parities over
/// the word indexes, packed in the order of the code's table.
Bytes RefMonahans6(const std::uint8_t* d, unsigned width)
{
    unsigned e[256], o[256];
    for (int i = 0; i < 256; ++i) {
        const unsigned w = width == 1 ? d[2 * i] + 256u * d[2 * i + 1] : 256u * d[2 * i] + d[2 * i + 1];
        e[i] = o[i] = 0;
        for (int k = 0; k < 8; ++k) {
            e[i] |= ((w >> (2 * k)) & 1u) << k;
            o[i] |= ((w >> (2 * k + 1)) & 1u) << k;
        }
    }
    // "CP<mask>" or "LP<k><'>" of one stream.
    auto field = [](const unsigned* s, const std::string& name) {
        unsigned v = 0;
        if (name[0] == 'C') {
            const unsigned masks[] = {0xAA, 0xCC, 0xF0};
            const unsigned m = masks[name[2] == '1' ? 0 : name[2] == '2' ? 1 : 2];
            const unsigned mask = name.size() == 4 ? (~m & 0xFFu) : m;
            for (int i = 0; i < 256; ++i)
                v ^= Par(s[i] & mask);
        } else {
            const unsigned k = static_cast<unsigned>(name[2] - '0');
            const bool primed = name.size() == 4;
            for (unsigned i = 0; i < 256; ++i)
                if (((i >> k) & 1u) != (primed ? 1u : 0u))
                    v ^= Par(s[i]);
        }
        return v;
    };
    const char* order[22] = {"CP1'", "CP2'", "CP4'", "LP0'", "LP1'", "LP2'", "LP3'", "LP4'",
                             "LP5'", "LP6'", "LP7'", "CP1",  "CP2",  "CP4",  "LP0",  "LP1",
                             "LP2",  "LP3",  "LP4",  "LP5",  "LP6",  "LP7"};
    Bytes out(6, 0);
    for (unsigned m = 0; m < 22; ++m) {
        const unsigned be = field(e, order[m]), bo = field(o, order[m]);
        out[(2 * m) / 8] |= static_cast<std::uint8_t>(be << ((2 * m) % 8));
        out[(2 * m + 1) / 8] |= static_cast<std::uint8_t>(bo << ((2 * m + 1) % 8));
    }
    return out;
}

/// The Atmel 256-byte code by its definition.
Bytes RefCompute256(const std::uint8_t* d)
{
    unsigned lp[8] = {}, lpPrimed[8] = {}, x = 0;
    for (unsigned i = 0; i < 256; ++i) {
        x ^= d[i];
        for (unsigned k = 0; k < 8; ++k)
            (((i >> k) & 1u) ? lp[k] : lpPrimed[k]) ^= Par(d[i]);
    }
    unsigned cp[3] = {}, cpPrimed[3] = {};
    for (unsigned b = 0; b < 8; ++b)
        for (unsigned m = 0; m < 3; ++m)
            (((b >> m) & 1u) ? cp[m] : cpPrimed[m]) ^= (x >> b) & 1u;
    unsigned e0 = 0, e1 = 0, e2 = 0;
    for (int k = 7; k >= 4; --k)
        e0 = (e0 << 2) | (lp[k] << 1) | lpPrimed[k];
    for (int k = 3; k >= 0; --k)
        e1 = (e1 << 2) | (lp[k] << 1) | lpPrimed[k];
    for (int m = 2; m >= 0; --m)
        e2 = (e2 << 2) | (cp[m] << 1) | cpPrimed[m];
    e2 <<= 2;
    return {static_cast<std::uint8_t>(~e0), static_cast<std::uint8_t>(~e1), static_cast<std::uint8_t>(~e2)};
}

Bytes RefTwoHalves(const std::uint8_t* d)
{
    Bytes out;
    for (int h = 0; h < 2; ++h) {
        Bytes half(256);
        for (int i = 0; i < 256; ++i)
            half[i ^ 1] = d[256 * h + i];
        const Bytes c = RefCompute256(half.data());
        out.insert(out.end(), c.begin(), c.end());
    }
    return out;
}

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
