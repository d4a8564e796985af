// The XSR control pages' sector codes: ECC_GenM, the PIA code and the ADI code,
// against their given vectors and against references written from their
// definitions (the shared property tests run over them).
#include "XsrHamming.h"
#include "test_hamming_reference.h"
#include "xsr_code_reference.h"

namespace ecctest {
namespace {

const std::vector<CodeCase> kXsrCases = {
    {"ECC_GenM", 512, [](const std::uint8_t* d) { Bytes o(3); ECC_GenM(o.data(), d, 0); return o; }, RefGenM},
    {"PiaEcc", 512, [](const std::uint8_t* d) { Bytes o(4); PiaEcc(d, o.data()); return o; }, RefPia},
    {"AdiEcc16", 512, [](const std::uint8_t* d) { Bytes o(3); AdiEcc(d, o.data(), true); return o; },
     [](const std::uint8_t* d) { return RefAdi(d, true); }},
    {"AdiEcc8", 512, [](const std::uint8_t* d) { Bytes o(3); AdiEcc(d, o.data(), false); return o; },
     [](const std::uint8_t* d) { return RefAdi(d, false); }},
};

INSTANTIATE_TEST_SUITE_P(XsrSector, CodeProperties, ::testing::ValuesIn(kXsrCases), CaseName);

Bytes Sector(std::initializer_list<std::pair<int, std::uint8_t>> set, std::uint8_t fill = 0) {
    Bytes d(512, fill);
    for (auto [i, v] : set) d[i] = v;
    return d;
}

TEST(XsrHamming, GivenVectors) {
    struct Vector {
        const char* what;
        Bytes data;
        Bytes genM, pia, adi16, adi8;
    };
    const Vector vectors[] = {
        {"all zero", Sector({}), {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xF0}, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}},
        {"all 0xFF", Sector({}, 0xFF), {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xF0}, {0xFF, 0xFF, 0xFF},
         {0xFF, 0xFF, 0xFF}},
        {"bit 0 of byte 0", Sector({{0, 0x01}}), {0xA9, 0xAA, 0x6A}, {0xAA, 0xAA, 0xAA, 0xA0}, {0xAA, 0xAA, 0xAA},
         {0xAA, 0xAA, 0xAA}},
        {"abc", Sector({{0, 'a'}, {1, 'b'}, {2, 'c'}}), RefGenM(Sector({{0, 'a'}, {1, 'b'}, {2, 'c'}}).data()),
         RefPia(Sector({{0, 'a'}, {1, 'b'}, {2, 'c'}}).data()), {0xFF, 0x0F, 0xF3}, {0xFF, 0x3F, 0xCC}},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.what);
        Bytes o(4, 0x11);
        ECC_GenM(o.data(), v.data.data(), 0);
        EXPECT_EQ(Bytes(o.begin(), o.begin() + 3), v.genM);
        EXPECT_EQ(o[3], 0x11) << "three bytes only";
        PiaEcc(v.data.data(), o.data());
        EXPECT_EQ(o, v.pia);
        AdiEcc(v.data.data(), o.data(), true);
        EXPECT_EQ(Bytes(o.begin(), o.begin() + 3), v.adi16);
        AdiEcc(v.data.data(), o.data(), false);
        EXPECT_EQ(Bytes(o.begin(), o.begin() + 3), v.adi8);
    }
    Bytes o{0x11, 0x22, 0x33};
    ECC_GenM(o.data(), Sector({{0, 1}}).data(), 1);
    EXPECT_EQ(o, (Bytes{0x11, 0x22, 0x33})) << "only width 0 is coded";
}

}  // namespace
}  // namespace ecctest
