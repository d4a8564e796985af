// Every named BCH code against a bit-serial LFSR reference that takes the
// message bits in the code's own order and packs the parity as the code states,
// on seeded random data, single set bits, all-zero and all-0xFF sectors; and
// the codeword (message and the function's parity) has zeros at alpha^1..alpha^2t.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Bch4bitsM13.h"
#include "BchAvaya.h"
#include "BchHumax.h"
#include "BchIMX51.h"
#include "BchIcera.h"
#include "BchMtkSector.h"
#include "Monahans_BCH.h"
#include "bch_reference.h"

namespace {

using bchref::Bits;
using Bytes = std::vector<std::uint8_t>;

// One row of the parameter table. A test feeds the same data to run and to message, divides the
// message bits by the generator, and compares pack of that remainder with run's output. unpack
// undoes pack, so the function's own parity can be put back behind the message. A new row has to
// describe bit order and packing independently of the code under test, or the comparison proves
// nothing.
struct Code {
    std::string name;
    // Field polynomial with its leading term, so the top set bit gives m: 0x201B has bit 13 set,
    // hence GF(2^13). The generators in the table have degree m * t, for example 13 * 4 = 52.
    std::uint32_t field;
    int t;
    std::string generator;  // hex, bit i = x^i
    std::size_t data_bytes;
    std::function<Bytes(const Bytes&)> run;            // the function under test
    std::function<Bits(const Bytes&)> message;         // message bits, highest degree first
    std::function<Bytes(const Bits&)> pack;            // remainder (index i = x^i) -> expected output
    std::function<Bits(const Bytes&, int)> unpack;     // output -> remainder (index i = x^i)
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a failing parameter
// instead of dumping the raw bytes of the struct.
void PrintTo(const Code& c, std::ostream* os) { *os << c.name; }

Bits HighFirst(const Bits& rem) { return Bits(rem.rbegin(), rem.rend()); }

// Reads deg coefficients from MSB-first bytes, highest power first, after skipping lead padding
// bits. With deg 52 and lead 4, x^51 is bit 3 of byte 0 and x^0 is bit 0 of byte 6. With lead 0,
// x^0 is bit 4 of byte 6 and the bits after it are ignored.
Bits UnpackMsb(const Bytes& out, int deg, int lead = 0) {
    Bits rem(static_cast<std::size_t>(deg), 0);
    for (int k = 0; k < deg; ++k) {
        const int pos = lead + k;
        rem[static_cast<std::size_t>(deg - 1 - k)] = (out[static_cast<std::size_t>(pos / 8)] >> (7 - pos % 8)) & 1;
    }
    return rem;
}

// The i.MX51 layouts, as tables of (output byte, first reg index) for the bytes
// that carry complemented parity, bit 0 of the byte = the first index.
struct Imx51Layout {
    std::size_t bytes;
    std::vector<std::pair<int, int>> parity;  // (out byte, reg index of its bit 0)
    std::vector<std::pair<int, std::uint8_t>> fixed;
    int nibble_byte;  // byte whose high nibble is NOT reg[0..3] and low nibble 0xF, or -1
};

// Thirteen bytes times eight bits cover reg[0..103] once each. The indices fall from 96 to 0 with
// the two bytes of each pair exchanged, so byte 1 holds the highest eight coefficients and byte 0
// the next eight. In the last pair byte 13 carries reg[0..7] and byte 12 is filler.
const Imx51Layout kMx51_14{16,
                           {{0, 88}, {1, 96}, {2, 72}, {3, 80}, {4, 56}, {5, 64}, {6, 40}, {7, 48}, {8, 24},
                            {9, 32}, {10, 8}, {11, 16}, {13, 0}},
                           {{12, 0xFF}, {14, 0x00}, {15, 0x00}},
                           -1};
// The remainder has 52 bits, not a multiple of eight, so six whole bytes cover reg[4..51] and the
// remaining reg[0..3] go into the high nibble of byte 7.
const Imx51Layout kMx51_8{8, {{0, 36}, {1, 44}, {2, 20}, {3, 28}, {4, 4}, {5, 12}}, {{6, 0xFF}}, 7};

// Starts from zeroed bytes because the parity bits are ORed in one at a time. Each coefficient is
// inverted first, so an all-zero remainder yields parity bytes of 0xFF.
Bytes PackImx51(const Imx51Layout& l, const Bits& reg) {
    Bytes out(l.bytes, 0);
    for (auto [b, first] : l.parity)
        for (int i = 0; i < 8; ++i)
            out[static_cast<std::size_t>(b)] |= static_cast<std::uint8_t>((reg[static_cast<std::size_t>(first + i)] ^ 1) << i);
    for (auto [b, v] : l.fixed) out[static_cast<std::size_t>(b)] = v;
    if (l.nibble_byte >= 0) {
        // The low nibble is constant and the upper four bits are the inverted reg[0..3]: all four
        // zero give 0xFF, reg[0] alone set gives 0xEF.
        std::uint8_t v = 0x0F;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint8_t>((reg[static_cast<std::size_t>(i)] ^ 1) << (4 + i));
        out[static_cast<std::size_t>(l.nibble_byte)] = v;
    }
    return out;
}

// Inverse of PackImx51 for the coefficients only. Fixed bytes and the constant nibble are not
// looked at here, so a wrong constant shows up in the comparisons with the packed reference, not
// in the codeword test.
Bits UnpackImx51(const Imx51Layout& l, const Bytes& out, int deg) {
    Bits reg(static_cast<std::size_t>(deg), 0);
    for (auto [b, first] : l.parity)
        for (int i = 0; i < 8; ++i)
            reg[static_cast<std::size_t>(first + i)] = static_cast<std::uint8_t>(((out[static_cast<std::size_t>(b)] >> i) & 1) ^ 1);
    if (l.nibble_byte >= 0)
        for (int i = 0; i < 4; ++i)
            reg[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(((out[static_cast<std::size_t>(l.nibble_byte)] >> (4 + i)) & 1) ^ 1);
    return reg;
}

// Within each group of four the bytes go in the order 1, 0, 3, 2, each from bit 7 down and
// inverted, so a zero sector becomes a message of ones. An incomplete last group would be dropped;
// the sizes used here, 524 and 520, are multiples of four.
Bits Imx51Stream(const Bytes& d) {
    Bits b;
    for (std::size_t g = 0; g + 4 <= d.size(); g += 4)
        for (std::size_t k : {g + 1, g, g + 3, g + 2})
            for (int i = 7; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(((d[k] >> i) & 1) ^ 1));
    return b;
}

// Builds each word by shifting, so the result does not depend on the host's byte order: bytes 12
// 34 56 78 become 0x78563412. The size is rounded up and missing high bytes stay zero.
std::vector<std::uint32_t> WordsLE(const Bytes& d) {
    std::vector<std::uint32_t> w((d.size() + 3) / 4, 0);
    for (std::size_t i = 0; i < d.size(); ++i) w[i / 4] |= static_cast<std::uint32_t>(d[i]) << (8 * (i % 4));
    return w;
}

std::vector<Code> Codes() {
    std::vector<Code> c;
    c.push_back({"B4", 0x2E91, 4, "1381A10BDA2D8F", 512,
                 [](const Bytes& d) {
                     Bytes o(8, 0xEE);
                     BCH_4bits_m13(d.data(), o.data(), 512, 8);
                     return o;
                 },
                 [](const Bytes& d) { return bchref::MsbFirstBits(d.data(), d.size()); },
                 [](const Bits& r) { return bchref::PackMsb(HighFirst(r), 8); },
                 [](const Bytes& o, int deg) { return UnpackMsb(o, deg); }});
    c.push_back({"I4", 0x25AF, 4, "1000061B19E2E9", 528,
                 [](const Bytes& d) {
                     const auto w = WordsLE(d);
                     std::uint32_t r[2] = {0xEEEEEEEE, 0xEEEEEEEE};
                     icera_bch::CalculateParity(w.data(), static_cast<int>(d.size()), r);
                     Bytes o;
                     for (std::uint32_t v : r)
                         for (int k = 0; k < 4; ++k) o.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
                     return o;
                 },
                 [](const Bytes& d) {
                     // Words as values, each bit 0 to bit 31.
                     Bits b;
                     for (std::uint32_t v : WordsLE(d))
                         for (int i = 0; i < 32; ++i) b.push_back(static_cast<std::uint8_t>((v >> i) & 1));
                     return b;
                 },
                 [](const Bits& r) {
                     // R = the remainder reversed over 52 bits; out[0], out[1] as words.
                     std::uint64_t R = 0;
                     for (int j = 0; j < 52; ++j) R |= static_cast<std::uint64_t>(r[static_cast<std::size_t>(51 - j)]) << j;
                     Bytes o;
                     for (int k = 0; k < 8; ++k) o.push_back(static_cast<std::uint8_t>(R >> (8 * k)));
                     return o;
                 },
                 [](const Bytes& o, int deg) {
                     Bits r(static_cast<std::size_t>(deg));
                     for (int j = 0; j < 52; ++j) r[static_cast<std::size_t>(51 - j)] = (o[static_cast<std::size_t>(j / 8)] >> (j % 8)) & 1;
                     return r;
                 }});
    c.push_back({"H4", 0x5803, 4, "1B98B3A06375B75", 521,
                 [](const Bytes& d) {
                     Bytes o(7, 0xEE);
                     humax_bch::CalculateECC(d.data(), o.data(), 14, 4224, 4168, 4, 521, 7);
                     return o;
                 },
                 [](const Bytes& d) { return bchref::MsbFirstBits(d.data(), d.size()); },
                 [](const Bits& r) { return bchref::PackMsb(HighFirst(r), 7); },
                 [](const Bytes& o, int deg) { return UnpackMsb(o, deg); }});
    struct Avaya {
        int t, pb;
        const char* name;
        const char* gen;
    };
    for (const Avaya a : {Avaya{8, 13, "AvayaT8", "115F914E07B0C138741C5C4FB23"},
                          Avaya{4, 7, "AvayaT4", "14523043AB86AB"},
                          Avaya{12, 20, "AvayaT12", "1E4873256115A56784A6940A4C6E6D7E1205E051"}}) {
        const int k = 4096 + 8 * a.pb - 13 * a.t;
        const int lead = 8 * a.pb - 13 * a.t;
        c.push_back({a.name, 0x201B, a.t, a.gen, static_cast<std::size_t>(k / 8),
                     [a](const Bytes& d) {
                         Bytes o(static_cast<std::size_t>(a.pb), 0xEE);
                         Bytes copy = d;
                         EXPECT_EQ(avaya_bch::bch_ecc(copy.data(), static_cast<int>(d.size()), o.data(), a.pb, a.t), 0);
                         return o;
                     },
                     [k](const Bytes& d) {
                         Bits b = bchref::MsbFirstBits(d.data(), d.size());
                         b.resize(static_cast<std::size_t>(k), 0);  // message bits past the data are 0
                         return b;
                     },
                     [a, lead](const Bits& r) {
                         Bits s(static_cast<std::size_t>(lead), 0);
                         const Bits h = HighFirst(r);
                         s.insert(s.end(), h.begin(), h.end());
                         return bchref::PackMsb(s, static_cast<std::size_t>(a.pb));
                     },
                     [lead](const Bytes& o, int deg) { return UnpackMsb(o, deg, lead); }});
    }
    c.push_back({"MX51_14", 0x201B, 8, "115F914E07B0C138741C5C4FB23", 524,
                 [](const Bytes& d) {
                     Bytes o(16, 0xEE);
                     imx51_bch::ECC_Skip_MX51_14BYTE(d.data(), o.data());
                     return o;
                 },
                 Imx51Stream, [](const Bits& r) { return PackImx51(kMx51_14, r); },
                 [](const Bytes& o, int deg) { return UnpackImx51(kMx51_14, o, deg); }});
    c.push_back({"MX51_8", 0x201B, 4, "14523043AB86AB", 520,
                 [](const Bytes& d) {
                     Bytes o(8, 0xEE);
                     imx51_bch::ECC_Skip_iMX51_8BYTE(d.data(), o.data());
                     return o;
                 },
                 Imx51Stream, [](const Bits& r) { return PackImx51(kMx51_8, r); },
                 [](const Bytes& o, int deg) { return UnpackImx51(kMx51_8, o, deg); }});
    // 528-byte sectors: message bytes 0..519 bit 0 first, the parity after it in the same order.
    c.push_back({"Mtk528", 0x201B, 4, "14523043AB86AB", 520,
                 [](const Bytes& d) {
                     Bytes sector(528, 0xEE);
                     std::copy(d.begin(), d.end(), sector.begin());
                     make_ecc_512_4bit_v31(sector.data());
                     Bytes o(sector.begin() + 520, sector.begin() + 527);
                     o[6] &= 0x0F;
                     return o;
                 },
                 [](const Bytes& d) { return bchref::LsbFirstBits(d.data(), d.size()); },
                 [](const Bits& r) {
                     const Bits h = HighFirst(r);
                     Bytes o(7, 0);
                     for (std::size_t i = 0; i < h.size(); ++i) o[i / 8] |= static_cast<std::uint8_t>(h[i] << (i % 8));
                     return o;
                 },
                 [](const Bytes& o, int deg) {
                     Bits r(static_cast<std::size_t>(deg));
                     for (int i = 0; i < deg; ++i)
                         r[static_cast<std::size_t>(deg - 1 - i)] = (o[static_cast<std::size_t>(i / 8)] >> (i % 8)) & 1;
                     return r;
                 }});
    c.push_back({"BootRom", 0x8003, 16, "1464A5F88435B6FF6EB11FABF673F6AE2F02BF3ECBE322A13B6F3E9EE7741", 2080,
                 [](const Bytes& d) {
                     Bytes o(30, 0xEE);
                     CalBootRomEcc(d.data(), o.data());
                     return o;
                 },
                 [](const Bytes& d) { return bchref::LsbFirstBits(d.data(), d.size()); },
                 [](const Bits& r) {
                     // Byte j: bit 7 = x^(8j) .. bit 0 = x^(8j+7).
                     Bytes o(30, 0);
                     for (int i = 0; i < 240; ++i)
                         o[static_cast<std::size_t>(i / 8)] |= static_cast<std::uint8_t>(r[static_cast<std::size_t>(i)] << (7 - i % 8));
                     return o;
                 },
                 [](const Bytes& o, int deg) {
                     Bits r(static_cast<std::size_t>(deg));
                     for (int i = 0; i < deg; ++i) r[static_cast<std::size_t>(i)] = (o[static_cast<std::size_t>(i / 8)] >> (7 - i % 8)) & 1;
                     return r;
                 }});
    return c;
}

class NamedCode : public ::testing::TestWithParam<Code> {
protected:
    // Computes the reference parity: message bits in the code's order, times x^deg, modulo the
    // generator, then packed in the code's layout. No function under test is involved.
    Bytes Expected(const Bytes& d) const {
        const auto& c = GetParam();
        return c.pack(bchref::LfsrRemainder(bchref::PolyFromHex(c.generator), c.message(d)));
    }
};

TEST_P(NamedCode, MatchesBitSerialReferenceOnRandomData) {
    const auto& c = GetParam();
    auto rng = bchref::SeededRng(c.name.c_str());
    for (int round = 0; round < 6; ++round) {
        const Bytes d = bchref::RandomBytes(rng, c.data_bytes);
        ASSERT_EQ(c.run(d), Expected(d)) << "round " << round;
    }
}

TEST_P(NamedCode, SingleSetBitsPinBitAndByteOrder) {
    const auto& c = GetParam();
    const std::size_t n = c.data_bytes;
    // The first five bytes and the last four cross group boundaries, so a wrong word or byte-pair
    // order moves a bit to another place in the message. Bits 0, 1, 6 and 7 do the same for a
    // reversed bit order, which exchanges 0 with 7 and 1 with 6.
    const std::size_t bytes[] = {0, 1, 2, 3, 4, n / 2, n - 4, n - 3, n - 2, n - 1};
    for (std::size_t b : bytes)
        for (int bit : {0, 1, 6, 7}) {
            Bytes d(n, 0);
            d[b] = static_cast<std::uint8_t>(1u << bit);
            ASSERT_EQ(c.run(d), Expected(d)) << "byte " << b << " bit " << bit;
        }
}

TEST_P(NamedCode, AllZeroAndAllFFSectors) {
    const auto& c = GetParam();
    // The two fills change roles where the stream is inverted: for the i.MX51 codes 0xFF gives a
    // zero message and so parity bytes of 0xFF, while 0x00 gives a message of ones.
    for (std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
        const Bytes d(c.data_bytes, fill);
        EXPECT_EQ(c.run(d), Expected(d)) << "fill " << int(fill);
    }
}

TEST_P(NamedCode, MessageAndParityFormACodeword) {
    const auto& c = GetParam();
    const bchref::Field f(c.field);
    const Bits g = bchref::PolyFromHex(c.generator);
    const int deg = static_cast<int>(g.size()) - 1;
    auto rng = bchref::SeededRng(c.name.c_str());
    const Bytes d = bchref::RandomBytes(rng, c.data_bytes);
    // Uses the parity the function wrote, not the reference's. The message goes in highest degree
    // first and the remainder by power, which is why unpack returns index i for x^i.
    const Bits cw = bchref::Codeword(c.message(d), c.unpack(c.run(d), deg));
    EXPECT_EQ(bchref::LfsrRemainder(g, cw), Bits(static_cast<std::size_t>(deg), 0)) << "not divisible by g";
    // The roots depend on the field polynomial rather than on the generator text, so a mistyped
    // generator would be caught here. By the BCH bound, 2t consecutive roots allow t errors to be
    // corrected.
    for (int j = 1; j <= 2 * c.t; ++j) EXPECT_EQ(f.EvalHighFirst(cw, f.Alpha(j)), 0u) << "alpha^" << j;
}

// The row name becomes part of the test name, so names must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Bch, NamedCode, ::testing::ValuesIn(Codes()),
                         [](const auto& p) { return p.param.name; });

// --- The codes' own check values --------------------------------------------

TEST(Bch4bitsM13, LowestBitGivesTheGenerator) {
    Bytes d(512, 0);
    // The last bit sent makes the message the polynomial 1, so the parity is x^52 mod g, which is
    // g without its leading term: 381A10BDA2D8F, followed by 12 zero bits.
    d[511] = 0x01;
    Bytes o(8, 0xEE);
    BCH_4bits_m13(d.data(), o.data(), 512, 8);
    EXPECT_EQ(o, (Bytes{0x38, 0x1A, 0x10, 0xBD, 0xA2, 0xD8, 0xF0, 0x00}));
}

TEST(BchIcera, ZeroSectorAndFullLengthCap) {
    std::vector<std::uint32_t> w(132, 0);
    std::uint32_t r[2] = {1, 1};
    icera_bch::CalculateParity(w.data(), 528, r);
    EXPECT_EQ(r[0], 0u);
    EXPECT_EQ(r[1], 0u);
    // Longer data: 8139 bits at most; bits past bit 10 of word 254 do not count.
    std::vector<std::uint32_t> big(300, 0);
    // Words 0 to 253 give 8128 bits and word 254 adds bits 0 to 10, making 8139. With 52 parity
    // bits that is 8191 = 2^13 - 1, the full length of a code over this field.
    big[10] = 0x12345678;
    std::uint32_t a[2], b[2];
    icera_bch::CalculateParity(big.data(), 1200, a);
    big[254] = 0xFFFFF800u;
    big[299] = 0xFFFFFFFFu;
    icera_bch::CalculateParity(big.data(), 1200, b);
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(a[1], b[1]);
    big[254] = 0x400u;  // bit 10 counts
    icera_bch::CalculateParity(big.data(), 1200, b);
    EXPECT_NE((a[0] ^ b[0]) | (a[1] ^ b[1]), 0u);
    // The parity is 52 bits wide, so the second word uses only its low 20.
    EXPECT_EQ(b[1] >> 20, 0u);
}

TEST(BchIcera, LengthsPastTheCapReadOnlyTheCodesBits) {
    // 255 words hold the code's 8139 bits; a longer length (up to one whose
    // bit count does not fit an int) reads none of the words past them.
    auto rng = bchref::SeededRng("icera long");
    const Bytes bytes = bchref::RandomBytes(rng, 1020);
    const auto w = WordsLE(bytes);
    Bits msg;
    for (std::uint32_t v : w)
        for (int i = 0; i < 32; ++i) msg.push_back(static_cast<std::uint8_t>((v >> i) & 1));
    msg.resize(8139);
    const Bits rem = bchref::LfsrRemainder(bchref::PolyFromHex("1000061B19E2E9"), msg);
    std::uint64_t R = 0;
    for (int j = 0; j < 52; ++j) R |= static_cast<std::uint64_t>(rem[static_cast<std::size_t>(51 - j)]) << j;
    for (int length : {1018, 1020, 1 << 28, 1 << 30, 0x7FFFFFFF}) {
        std::uint32_t r[2] = {};
        icera_bch::CalculateParity(w.data(), length, r);
        EXPECT_EQ(r[0], static_cast<std::uint32_t>(R)) << length;
        EXPECT_EQ(r[1], static_cast<std::uint32_t>(R >> 32)) << length;
    }
}

TEST(BchIcera, PageCodeCoversEarlierParitiesAndTouchesNothingElse) {
    auto rng = bchref::SeededRng("icera page");
    const int page_bytes = 2112, main_bytes = 2048;
    Bytes page = bchref::RandomBytes(rng, page_bytes);
    Bytes want = page;
    const Bits g = bchref::PolyFromHex("1000061B19E2E9");
    for (int s = 0; s < 4; ++s) {
        // Sectors start every 528 bytes and run on into the spare area. The last covers 1584 to
        // 2103 and stops right before its own parity at 2048 + 48 + 8 = 2104. That range contains
        // the parities of sectors 0 to 2, so they must be stored in want, in ascending order,
        // before sector 3 is computed.
        const std::size_t len = s == 3 ? 520 : 528;
        const Bits rem = bchref::LfsrRemainder(g, bchref::LsbFirstBits(&want[528 * static_cast<std::size_t>(s)], len));
        std::uint64_t R = 0;
        for (int j = 0; j < 52; ++j) R |= static_cast<std::uint64_t>(rem[static_cast<std::size_t>(51 - j)]) << j;
        for (int j = 0; j < 8; ++j) want[static_cast<std::size_t>(main_bytes + 16 * s + 8 + j)] = static_cast<std::uint8_t>(R >> (8 * j));
    }
    EXPECT_EQ(icera_bch::Calculate4bitECC(page.data(), page_bytes, main_bytes), 0);
    EXPECT_EQ(page, want);
    // A geometry whose parity would fall past the page is left alone.
    Bytes small(528, 0x5A);
    const Bytes before = small;
    // The parity would start at 520 + 8 = 528, just past the last byte. The call still answers 0,
    // so the return value does not tell that nothing was written.
    EXPECT_EQ(icera_bch::Calculate4bitECC(small.data(), 528, 520), 0);
    EXPECT_EQ(small, before);
}

TEST(BchHumax, ZeroSectorStillHasParityFromThePadding) {
    Bytes page(2048, 0), spare(64, 0xA5);
    humax_bch::CalculateSpareData(page.data(), spare.data(), 2048);
    for (int s = 0; s < 4; ++s) {
        // A linear code gives zero parity for a zero message, so these values show that the bytes
        // coded with the 512 zeros are not all zero. The parity takes the last 7 of each 16 spare
        // bytes, and the 9 before it must keep their 0xA5.
        const Bytes want = {0xEE, 0x94, 0x23, 0x4B, 0xA3, 0x78, 0x19};
        EXPECT_EQ(Bytes(spare.begin() + 16 * s + 9, spare.begin() + 16 * s + 16), want) << s;
        EXPECT_EQ(Bytes(spare.begin() + 16 * s, spare.begin() + 16 * s + 9), Bytes(9, 0xA5)) << s;
    }
    // Different sectors give their own codes.
    page[512] = 1;
    humax_bch::CalculateSpareData(page.data(), spare.data(), 2048);
    EXPECT_NE(Bytes(spare.begin() + 25, spare.begin() + 32), Bytes(spare.begin() + 9, spare.begin() + 16));
}

TEST(BchHumax, ShortMainAreaReadsOnlyItsBytes) {
    // Exactly main_bytes of page (so that a read past them is an error under
    // the sanitizers); a short last sector is coded with 0xFF for its missing bytes.
    auto rng = bchref::SeededRng("humax short");
    const Bits g = bchref::PolyFromHex("1B98B3A06375B75");
    for (int main_bytes : {1, 256, 511, 513, 1024}) {
        SCOPED_TRACE(main_bytes);
        const Bytes page = bchref::RandomBytes(rng, static_cast<std::size_t>(main_bytes));
        const int sectors = (main_bytes + 511) / 512;
        Bytes spare(16 * static_cast<std::size_t>(sectors), 0xA5);
        humax_bch::CalculateSpareData(page.data(), spare.data(), main_bytes);
        for (int s = 0; s < sectors; ++s) {
            Bytes sector(521, 0xFF);
            const auto from = page.begin() + 512 * s;
            std::copy(from, from + std::min(512, main_bytes - 512 * s), sector.begin());
            const Bytes want = bchref::PackMsb(HighFirst(bchref::LfsrRemainder(g, bchref::MsbFirstBits(sector.data(), 521))), 7);
            const auto seg = spare.begin() + 16 * s;
            EXPECT_EQ(Bytes(seg + 9, seg + 16), want) << "sector " << s;
            EXPECT_EQ(Bytes(seg, seg + 9), Bytes(9, 0xA5)) << "sector " << s;
        }
    }
}

TEST(BchHumax, InconsistentSizesWriteNothing) {
    Bytes d(521, 0), o(7, 0x77);
    // 4170 is neither 521 * 8 nor 4224 - 56; the matching value would be 4168.
    humax_bch::CalculateECC(d.data(), o.data(), 14, 4224, 4170, 4, 521, 7);
    EXPECT_EQ(o, Bytes(7, 0x77));
}

TEST(BchAvaya, WrongLengthsAnswerMinusOneAndWriteNothing) {
    Bytes d(513, 0), o(13, 0x77);
    EXPECT_EQ(avaya_bch::bch_ecc(d.data(), 513, o.data(), 13, 8), -1);
    EXPECT_EQ(o, Bytes(13, 0x77));
    // T8 parity cannot fit 7 bytes.
    Bytes o7(7, 0x77);
    // The data length, 506 bytes, fits the formula for 7 parity bytes, which leaves the parity
    // size as the reason to refuse: T8 needs 104 bits and 7 bytes hold 56.
    EXPECT_EQ(avaya_bch::bch_ecc(d.data(), (4096 + 56 - 104) / 8, o7.data(), 7, 8), -1);
    EXPECT_EQ(o7, Bytes(7, 0x77));
}

TEST(BchAvaya, T4ParitySitsInTheLow52Bits) {
    Bytes d(512, 0xFF), o(7, 0xEE);
    ASSERT_EQ(avaya_bch::bch_ecc(d.data(), 512, o.data(), 7, 4), 0);
    EXPECT_EQ(o[0] >> 4, 0);
    // Other t values use the T4 generator.
    Bytes o5(9, 0xEE);
    // The message length still counts 13 * 5 = 65 parity bits, giving 4103 bits: 512 bytes and
    // seven zero bits. The remainder has only 52, so 72 - 52 = 20 zero bits precede it in the nine
    // bytes.
    const int k5 = 4096 + 72 - 65;
    Bytes d5(static_cast<std::size_t>(k5 / 8), 0);
    d5.back() = 1;
    ASSERT_EQ(avaya_bch::bch_ecc(d5.data(), k5 / 8, o5.data(), 9, 5), 0);
    Bits msg = bchref::MsbFirstBits(d5.data(), d5.size());
    msg.resize(static_cast<std::size_t>(k5), 0);
    const Bits rem = bchref::LfsrRemainder(bchref::PolyFromHex("14523043AB86AB"), msg);
    Bits s(72 - 52, 0);
    for (std::size_t i = rem.size(); i-- > 0;) s.push_back(rem[i]);
    EXPECT_EQ(o5, bchref::PackMsb(s, 9));
}

TEST(BchAvaya, T8OfTheHeadIsThePlainT8Parity) {
    Bytes d(512, 0);
    d[511] = 1;
    Bytes o(13, 0);
    ASSERT_EQ(avaya_bch::bch_ecc(d.data(), 512, o.data(), 13, 8), 0);
    EXPECT_EQ(o, (Bytes{0x15, 0xF9, 0x14, 0xE0, 0x7B, 0x0C, 0x13, 0x87, 0x41, 0xC5, 0xC4, 0xFB, 0x23}));
}

TEST(BchIMX51, ZeroSectorOf14ByteCode) {
    Bytes d(524, 0), o(16, 0xEE);
    imx51_bch::ECC_Skip_MX51_14BYTE(d.data(), o.data());
    EXPECT_EQ(o, (Bytes{0x34, 0xC6, 0x10, 0xDA, 0x92, 0x29, 0xEC, 0x4C, 0x8F, 0xFE, 0xA0, 0xEC, 0xFF, 0x1D, 0x00, 0x00}));
}

TEST(BchIMX51, ConstantBytesWhateverTheData) {
    auto rng = bchref::SeededRng("imx51 constants");
    for (int i = 0; i < 8; ++i) {
        const Bytes d = bchref::RandomBytes(rng, 524);
        Bytes o14(16), o8(8);
        imx51_bch::ECC_Skip_MX51_14BYTE(d.data(), o14.data());
        imx51_bch::ECC_Skip_iMX51_8BYTE(d.data(), o8.data());
        EXPECT_EQ(o14[12], 0xFF);
        EXPECT_EQ(o14[14], 0x00);
        EXPECT_EQ(o14[15], 0x00);
        EXPECT_EQ(o8[6], 0xFF);
        EXPECT_EQ(o8[7] & 0x0F, 0x0F);
    }
}

TEST(BchIMX51, StreamOrderSecondFirstFourthThird) {
    // Exchanging the first two bytes of a group = moving those bits in the stream.
    auto rng = bchref::SeededRng("imx51 order");
    Bytes d = bchref::RandomBytes(rng, 524);
    // The two bytes must differ, otherwise exchanging them would leave the data, and so the
    // parity, unchanged.
    d[8] = 0x12;
    d[9] = 0x34;
    Bytes swapped = d;
    std::swap(swapped[8], swapped[9]);
    Bytes a(16), b(16);
    imx51_bch::ECC_Skip_MX51_14BYTE(d.data(), a.data());
    imx51_bch::ECC_Skip_MX51_14BYTE(swapped.data(), b.data());
    EXPECT_NE(a, b);
    // The stream of `swapped` equals that of d with stream bytes 8 and 9 exchanged.
    Bits sa = Imx51Stream(d), sb = Imx51Stream(swapped);
    // Group 8 to 11 is sent as 9, 8, 11, 10, so stream bits 64 to 71 come from d[9] and 72 to 79
    // from d[8]. Exchanging those runs has the same effect as exchanging the two data bytes.
    std::swap_ranges(sa.begin() + 64, sa.begin() + 72, sa.begin() + 72);
    EXPECT_EQ(sa, sb);
}

TEST(BchIMX51, GeneratorTextsAreTheCodesGenerators) {
    const auto text = [](const char* hex) {
        const Bits g = bchref::PolyFromHex(hex);
        std::string s;
        for (auto b : g) s.push_back(b ? '1' : '0');
        return s;
    };
    EXPECT_EQ(std::string(imx51_bch::kGeneratorT8Text), text("115F914E07B0C138741C5C4FB23"));
    EXPECT_EQ(std::string(imx51_bch::kGeneratorT4Text), text("14523043AB86AB"));
    // The text runs from x^0 upwards: the last hex byte 0x23 reads 11000100 and the one before it,
    // 0xFB, reads 11011111.
    EXPECT_EQ(std::string(imx51_bch::kGeneratorT8Text).substr(0, 16), "1100010011011111");
}

}  // namespace

TEST(BchMtkSector, CheckValuesAndTheBytesItLeaves) {
    // The target's own check values, byte 520 first.
    Bytes ff(528, 0xFF);
    make_ecc_512_4bit_v31(ff.data());
    EXPECT_EQ(Bytes(ff.begin() + 520, ff.end()), (Bytes{0x26, 0x20, 0x98, 0x1B, 0x87, 0x6E, 0xFC, 0xFF}));
    Bytes one(528, 0x00);
    one[0] = 0x01;
    make_ecc_512_4bit_v31(one.data());
    EXPECT_EQ(Bytes(one.begin() + 520, one.end()), (Bytes{0x2E, 0xE9, 0xE9, 0x94, 0xB3, 0x1F, 0x0E, 0x00}));
    // Bits 4..7 of byte 526 and byte 527 are not the code's; nothing before byte 520 changes.
    Bytes mixed(528, 0x00);
    mixed[0] = 0x01;
    mixed[526] = 0xA0;
    mixed[527] = 0x5C;
    make_ecc_512_4bit_v31(mixed.data());
    EXPECT_EQ(mixed[526], 0xAE);
    EXPECT_EQ(mixed[527], 0x5C);
    EXPECT_EQ(mixed[0], 0x01);
    EXPECT_TRUE(std::all_of(mixed.begin() + 1, mixed.begin() + 520, [](std::uint8_t v) { return v == 0; }));
}
