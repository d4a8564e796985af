// Hamming codes over 512-byte sectors: the given vectors, the packings against
// the bit-serial reference, and the exhaustive single-bit layout of P1.
#include "Hamming256.h"
#include "Hamming512.h"
#include "test_hamming_reference.h"

#include <cstring>

namespace ecctest {
namespace {

// Each row is one code byte with its leftmost name in bit 7, because PackNamed shifts the names in
// from the right. A 512-byte sector has nine index bits, so the line parities run from LP0 to
// LP17; with the six column parities they fill the 24 bits exactly, which is why LP17 and LP16 sit
// below CP0 in the third byte.
constexpr const char* kP1[3] = {
    "LP7 LP6 LP5 LP4 LP3 LP2 LP1 LP0",
    "LP15 LP14 LP13 LP12 LP11 LP10 LP9 LP8",
    "CP5 CP4 CP3 CP2 CP1 CP0 LP17 LP16",
};

// Packs the bit-serial parities row by row from kP1. The complement is an XOR with 0xFF on the
// finished byte, so the plain and inverted encoders share one layout and differ by a constant,
// which is what the affinity test corrects for with the code of zero.
Bytes RefP1(const std::uint8_t* d, bool complement)
{
    const RefParities p = ReferenceParities(d, 512);
    Bytes out;
    for (const char* layout : kP1)
        out.push_back(static_cast<std::uint8_t>(PackNamed(p, layout) ^ (complement ? 0xFFu : 0u)));
    return out;
}

// Snapshots the global ecc_gen, which EccGen3 and make_ecc_512 both overwrite. Call it after the
// encoder under test and before the next one runs, otherwise it returns the later result.
Bytes EccGenBytes() { return Bytes(ecc_gen, ecc_gen + 3); }

/// Copies a byte buffer into a word buffer, so the encoders that take words
/// get properly aligned storage.
std::vector<std::uint16_t> ToWords(const std::uint8_t* d, std::size_t bytes)
{
    // The byte count must be even: the division would drop an odd last byte from the storage while
    // memcpy would still copy it.
    std::vector<std::uint16_t> w(bytes / 2);
    std::memcpy(w.data(), d, bytes);
    return w;
}

/// Stream split by its definition, bit by bit.
void RefStreamSplit(const std::uint8_t* d, std::uint8_t* a, std::uint8_t* b)
{
    for (int i = 0; i < 256; ++i) {
        // The word is assembled low byte first by arithmetic, so the reference does not depend on
        // the host's byte order. Odd bits go to a and even bits to b: bytes 01 80 form 0x8001,
        // whose bit 15 becomes bit 7 of a (0x80) and whose bit 0 becomes bit 0 of b (0x01).
        const unsigned w = d[2 * i] + 256u * d[2 * i + 1];
        a[i] = b[i] = 0;
        for (int k = 0; k < 8; ++k) {
            a[i] |= static_cast<std::uint8_t>(((w >> (2 * k + 1)) & 1u) << k);
            b[i] |= static_cast<std::uint8_t>(((w >> (2 * k)) & 1u) << k);
        }
    }
}

// Two-stream spare image, bytes 8..13: the parity of each pair, bits 7,6 first.
constexpr const char* kTwoStream[6][4] = {
    {"LP8", "LP6", "LP4", "LP2"},  {"LP0", "CP4", "CP2", "CP0"},   {"LP3", "LP1", "CP5", "CP3"},
    {"CP1", "LP14", "LP12", "LP10"}, {"0", "0", "LP15", "LP13"}, {"LP11", "LP9", "LP7", "LP5"},
};

Bytes RefTwoStream(const std::uint8_t* a, const std::uint8_t* b)
{
    const RefParities pa = ReferenceParities(a, 256), pb = ReferenceParities(b, 256);
    // Bytes 0 to 7 and 14 to 15 keep this 0xFF fill; the loop replaces bytes 8 to 13 only.
    Bytes out(16, 0xFF);
    for (int k = 0; k < 6; ++k) {
        unsigned v = 0;
        // Every name adds two bits, stream a above stream b, and these parities are not
        // complemented. With bit 0 of byte 0 set in a alone, LP8, LP6, LP4 and LP2 each add 10, so
        // byte 8 becomes 0xAA; the same bit in b alone gives 0x55.
        for (const char* name : kTwoStream[k])
            v = (v << 2) | (PackNamed(pa, name) << 1) | PackNamed(pb, name);
        out[8 + k] = static_cast<std::uint8_t>(v);
    }
    return out;
}

/// DclEccGenerate from the parities: bits 0..5 the complemented CP0..CP5,
/// bits 6 + n the complemented LPn; above the line parities of a `count`-byte
/// block the even bits of the interleaved word carry the complemented total
/// parity and the odd ones 1 (32 bits kept).
std::uint32_t RefDcl(const std::uint8_t* d, std::size_t count)
{
    const RefParities p = ReferenceParities(d, count);
    unsigned indexBits = 0;
    while ((std::size_t{1} << indexBits) < count)
        ++indexBits;
    const unsigned total = p.cp[0] ^ p.cp[1];
    std::uint32_t code = 0;
    for (unsigned n = 0; n < 6; ++n)
        code |= (p.cp[n] ^ 1u) << n;
    for (unsigned n = 0; n < 26; ++n) {
        const unsigned k = n / 2;
        const unsigned lp = k < indexBits ? p.lp[n] : (n % 2 == 0 ? total : 0u);
        code |= (lp ^ 1u) << (6 + n);
    }
    return code;
}

/// NANDCalcSwEcc from its definition, one data bit at a time.
std::uint32_t RefSwEcc(const std::uint8_t* d, std::size_t count)
{
    std::uint32_t code = 0;
    for (std::size_t i = 0; i < count; ++i)
        for (unsigned b = 0; b < 8; ++b) {
            if (((d[i] >> b) & 1u) == 0)
                continue;
            const std::size_t a = 8 * i + b;
            for (unsigned k = 0; k < 12; ++k)
                code ^= ((a >> k) & 1u) != 0 ? (1u << k) : (1u << (12 + k));
        }
    return code;
}

Bytes Le32(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

const std::vector<CodeCase> kSectorCases = {
    {"EccGen3", 512, [](const std::uint8_t* d) { EccGen3(d, false); return EccGenBytes(); },
     [](const std::uint8_t* d) { return RefP1(d, false); }},
    {"EccGen3Inverted", 512, [](const std::uint8_t* d) { EccGen3(d, true); return EccGenBytes(); },
     [](const std::uint8_t* d) { return RefP1(d, true); }},
    {"EccGen_S", 512, [](const std::uint8_t* d) { Bytes o(3); EccGen_S(d, o.data()); return o; },
     [](const std::uint8_t* d) { return RefP1(d, true); }},
    {"LLCalculateECC512", 512, [](const std::uint8_t* d) { Bytes o(3); LLCalculateECC512(d, o.data()); return o; },
     [](const std::uint8_t* d) { return RefP1(d, true); }},
    // Read as big-endian 32-bit words: the byte at memory offset i is the word
    // byte i XOR 3 of the sector the code sees.
    {"make_ecc_512", 512, [](const std::uint8_t* d) { make_ecc_512(d); return EccGenBytes(); },
     [](const std::uint8_t* d) {
         Bytes seen(512);
         for (int i = 0; i < 512; ++i)
             seen[i ^ 3] = d[i];
         return RefP1(seen.data(), false);
     }},
    {"make_ecc_256word", 512,
     [](const std::uint8_t* d) { return Be24(make_ecc_256word(ToWords(d, 512).data())); },
     [](const std::uint8_t* d) {
         const RefParities p = ReferenceParities(d, 512);
         return Be24(~PackNamed(p, "LP0 LP1 CP5 CP4 CP3 CP2 CP1 CP0 LP17 LP16 LP15 LP14 LP13 LP12 LP11 LP10 "
                                   "LP9 LP8 LP7 LP6 LP5 LP4 LP3 LP2") & 0xFFFFFFu);
     }},
    {"stream_split", 512,
     [](const std::uint8_t* d) {
         Bytes ab(512);
         EXPECT_EQ(stream_split(ToWords(d, 512).data(), ab.data(), ab.data() + 256), 0);
         return ab;
     },
     [](const std::uint8_t* d) { Bytes ab(512); RefStreamSplit(d, ab.data(), ab.data() + 256); return ab; }},
    {"EccGen_IMI6B", 512,
     [](const std::uint8_t* d) { Bytes o(16); EccGen_IMI6B(ToWords(d, 512).data(), o.data()); return o; },
     [](const std::uint8_t* d) { Bytes ab(512); RefStreamSplit(d, ab.data(), ab.data() + 256); return RefTwoStream(ab.data(), ab.data() + 256); }},
    {"yaffs_ECCCalculate", 512,
     [](const std::uint8_t* d) { Bytes o(16); yaffs_ECCCalculate(d, d + 256, o.data()); return o; },
     [](const std::uint8_t* d) { return RefTwoStream(d, d + 256); }},
    {"DclEccGenerate", 512, [](const std::uint8_t* d) { return Le32(DclEccGenerate(d, 512)); },
     [](const std::uint8_t* d) { return Le32(RefDcl(d, 512)); }},
    {"NANDCalcSwEcc", 512, [](const std::uint8_t* d) { return Le32(NANDCalcSwEcc(d, 512)); },
     [](const std::uint8_t* d) { return Le32(RefSwEcc(d, 512)); }},
};

INSTANTIATE_TEST_SUITE_P(Sector512, CodeProperties, ::testing::ValuesIn(kSectorCases), CaseName);

// Builds a filled sector and then applies the listed bytes in order, so a repeated index keeps its
// last value. Indices are not checked and must lie in 0 to 511.
Bytes Sector(std::initializer_list<std::pair<int, std::uint8_t>> set, std::uint8_t fill = 0)
{
    Bytes d(512, fill);
    for (auto [i, v] : set)
        d[i] = v;
    return d;
}

TEST(Hamming512, GivenVectors)
{
    struct Vector {
        const char* what;
        Bytes data;
        Bytes plain, inverted;
    };
    // Each parity covers half the sector's bits, an even number, so all 0xFF codes like all zero.
    // Bit 0 of byte 0 has only zero address bits and sets the even-numbered parities (0x55); bit 7
    // of byte 511 has only ones and sets the odd-numbered ones (0xAA).
    const Vector vectors[] = {
        {"all zero", Sector({}), {0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF}},
        {"all 0xFF", Sector({}, 0xFF), {0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF}},
        {"bit 0 of byte 0", Sector({{0, 0x01}}), {0x55, 0x55, 0x55}, {0xAA, 0xAA, 0xAA}},
        {"bit 7 of byte 511", Sector({{511, 0x80}}), {0xAA, 0xAA, 0xAA}, {0x55, 0x55, 0x55}},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.what);
        EccGen3(v.data.data(), false);
        EXPECT_EQ(EccGenBytes(), v.plain);
        EccGen3(v.data.data(), true);
        EXPECT_EQ(EccGenBytes(), v.inverted);
        Bytes o(3);
        EccGen_S(v.data.data(), o.data());
        EXPECT_EQ(o, v.inverted);
        LLCalculateECC512(v.data.data(), o.data());
        EXPECT_EQ(o, v.inverted);
    }
    make_ecc_512(Sector({{0, 0x01}}).data());
    // Byte 0 is seen as byte 3, whose low index bits are 11, so LP1 and LP3 are set instead of LP0
    // and LP2. With LP4 and LP6 that makes 0x5A; the other two bytes do not change.
    EXPECT_EQ(EccGenBytes(), (Bytes{0x5A, 0x55, 0x55}));
    EXPECT_EQ(make_ecc_256word(ToWords(Sector({}).data(), 512).data()), 0xFFFFFFu);
    EXPECT_EQ(make_ecc_256word(ToWords(Sector({}, 0xFF).data(), 512).data()), 0xFFFFFFu);

    Bytes words = Sector({{0, 0x01}, {1, 0x80}});
    // The 0xEE fill makes the later zero checks meaningful: a[1] and b[255] read 0x00 only if
    // stream_split wrote them.
    Bytes a(256, 0xEE), b(256, 0xEE);
    EXPECT_EQ(stream_split(ToWords(words.data(), 512).data(), a.data(), b.data()), 0);
    EXPECT_EQ(a[0], 0x80);
    EXPECT_EQ(b[0], 0x01);
    EXPECT_EQ(a[1], 0x00);
    EXPECT_EQ(b[255], 0x00);
}

// Every single data bit sets exactly the named parity of each pair: LP(2k + bit k
// of the byte index) and CP(2j + bit j of the bit position).
TEST(Hamming512, EverySingleBitSetsOneParityOfEachPair)
{
    Bytes d(512, 0);
    for (int i = 0; i < 512; ++i) {
        for (int b = 0; b < 8; ++b) {
            d[i] = static_cast<std::uint8_t>(1u << b);
            std::uint32_t lp = 0;
            // For byte index 5 (binary 101), k = 0, 1, 2 choose LP1, LP2 and LP5, and the zero bit
            // at k = 3 chooses LP6, so ecc_gen[0] must be 0x66.
            for (int k = 0; k < 9; ++k)
                lp |= 1u << (2 * k + ((i >> k) & 1));
            unsigned cp = 0;
            for (int j = 0; j < 3; ++j)
                cp |= 1u << (2 * j + ((b >> j) & 1));
            EccGen3(d.data(), false);
            ASSERT_EQ(ecc_gen[0], lp & 0xFF) << i << "/" << b;
            ASSERT_EQ(ecc_gen[1], (lp >> 8) & 0xFF) << i << "/" << b;
            // lp holds 18 bits, so lp >> 16 leaves just LP17 and LP16, and the six column bits
            // shifted by two fit above them without a mask.
            ASSERT_EQ(ecc_gen[2], (cp << 2) | (lp >> 16)) << i << "/" << b;
            // The buffer is reused, so the byte must be cleared before the next index or the input
            // would hold more than one set bit.
            d[i] = 0;
        }
    }
}

TEST(Hamming512, ExchangedPairLayoutOfTheWordReadCode)
{
    // The word-read code is P1 of the same sector with LP0/LP1 and LP2/LP3
    // traded: byte 0 = LP7 LP6 LP5 LP4 LP2 LP3 LP0 LP1.
    const unsigned seed = TestSeed();
    std::mt19937 rng(seed);
    for (int r = 0; r < 20; ++r) {
        const Bytes d = RandomBytes(rng, 512);
        const RefParities p = ReferenceParities(d.data(), 512);
        make_ecc_512(d.data());
        // This takes the parities of the unswapped sector and moves the names instead, a second
        // route to the result that the make_ecc_512 case reaches by reordering bytes.
        EXPECT_EQ(ecc_gen[0], PackNamed(p, "LP7 LP6 LP5 LP4 LP2 LP3 LP0 LP1")) << "seed " << seed;
        EXPECT_EQ(ecc_gen[1], PackNamed(p, kP1[1]));
        EXPECT_EQ(ecc_gen[2], PackNamed(p, kP1[2]));
    }
}

TEST(Hamming512, FlashFXCodesGivenVectorsAndOtherLengths)
{
    // An erased sector: DclEccGenerate all ones (stored FF FF FF), NANDCalcSwEcc 0.
    EXPECT_EQ(DclEccGenerate(Sector({}, 0xFF).data(), 512), 0xFFFFFFFFu);
    EXPECT_EQ(NANDCalcSwEcc(Sector({}, 0xFF).data(), 512), 0u);
    EXPECT_EQ(NANDCalcSwEcc(Sector({}).data(), 512), 0u);
    // Bit 0 of byte 0: every address bit 0, so the upper twelve code bits; for
    // DclEccGenerate the odd line parities and CP0, CP2, CP4 stay set.
    EXPECT_EQ(NANDCalcSwEcc(Sector({{0, 0x01}}).data(), 512), 0xFFF000u);
    EXPECT_EQ(DclEccGenerate(Sector({{0, 0x01}}).data(), 512), 0xAAAAAAAAu);
    // Bit 7 of byte 511: address 4095, the lower twelve.
    EXPECT_EQ(NANDCalcSwEcc(Sector({{511, 0x80}}).data(), 512), 0x000FFFu);

    const unsigned seed = TestSeed();
    std::mt19937 rng(seed);
    for (std::size_t n : {0u, 1u, 100u, 256u, 513u, 1024u, 2100u}) {
        const Bytes d = RandomBytes(rng, n);
        EXPECT_EQ(DclEccGenerate(d.data(), static_cast<std::uint32_t>(n)), RefDcl(d.data(), n)) << n << " seed " << seed;
        EXPECT_EQ(NANDCalcSwEcc(d.data(), static_cast<std::uint32_t>(n)), RefSwEcc(d.data(), n)) << n << " seed " << seed;
    }
}

} // namespace
} // namespace ecctest
