// The bit-flip corrector over the codes of the table pages: every code it is
// used with is affine over GF(2) (the premise of syndrome decoding), no two
// single-bit errors share a syndrome, and random reads with one or two flipped
// bits (message or check bytes) come back exact, while reads beyond what the
// corrector takes are refused and left untouched, never miscorrected.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Bch4bitsM13.h"
#include "BitErrorCorrector.h"
#include "Checksums.h"
#include "Imx31Ecc.h"
#include "NfcReedSolomon.h"
#include "ReedSolomonGf1024.h"
#include "TestSeed.h"

namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;
using ecc::BitErrorCorrector;

struct CodeCase {
    const char* name;
    u32 msg;
    u32 check;
    int maxBits;
    /// Flipped bits that must still be refused (a code of distance 4 tells two flips from one).
    int refusedBits;
    BitErrorCorrector::CodeFn code;
};

std::vector<CodeCase> Codes() {
    return {
        {"ImxHamming512", 512, 3, 1, 2,
         [](const u8* m, u8* c) {
             const u32 v = make_ecc_512byte(m);
             c[0] = u8(v), c[1] = u8(v >> 8), c[2] = u8(v >> 16);
         }},
        {"ImxHamming3", 3, 2, 1, 2,
         [](const u8* m, u8* c) {
             const u32 v = make_ecc_3byte(m);
             c[0] = u8(v), c[1] = u8(v >> 8);
         }},
        {"SplitHamming", 512, 4, 1, 2, [](const u8* m, u8* c) { ComputeECC_V1(m, c, 512); }},
        {"NfcReedSolomon", 519, 9, 2, 9, [](const u8* m, u8* c) { ComputeNFC_ECC_IMX25(m, c, 519); }},
        {"Rs1024", 512, 10, 2, 9, [](const u8* m, u8* c) { rs1024::Code::Instance().CheckBytes(m, c); }},
        {"Bch4", 512, 8, 2, 9, [](const u8* m, u8* c) { BCH_4bits_m13(m, c, 512, 8); }},
    };
}

class Corrector : public ::testing::TestWithParam<CodeCase> {};

std::vector<u8> Encode(const CodeCase& c, const std::vector<u8>& m) {
    std::vector<u8> out(c.check, 0);
    c.code(m.data(), out.data());
    return out;
}

TEST_P(Corrector, TheCodeIsAffineAndEverySingleFlipHasItsOwnSyndrome) {
    const CodeCase& c = GetParam();
    std::mt19937 rng(nandtest::TestSeed());
    std::vector<u8> a(c.msg), b(c.msg), x(c.msg), zero(c.msg, 0);
    for (int round = 0; round < 4; ++round) {
        for (u32 i = 0; i < c.msg; ++i) a[i] = u8(rng()), b[i] = u8(rng()), x[i] = u8(a[i] ^ b[i]);
        const auto ca = Encode(c, a), cb = Encode(c, b), cx = Encode(c, x), c0 = Encode(c, zero);
        for (u32 k = 0; k < c.check; ++k) ASSERT_EQ(u8(ca[k] ^ cb[k] ^ c0[k]), cx[k]) << c.name << " byte " << k;
    }
    std::set<std::vector<u8>> seen;
    const auto c0 = Encode(c, zero);
    for (u32 bit = 0; bit < c.msg * 8; ++bit) {
        std::vector<u8> m = zero;
        m[bit / 8] ^= u8(1u << (bit % 8));
        std::vector<u8> col = Encode(c, m);
        int weight = 0;
        for (u32 k = 0; k < c.check; ++k) col[k] ^= c0[k], weight += __builtin_popcount(col[k]);
        ASSERT_GE(weight, 2) << c.name << " bit " << bit << " looks like a flipped check bit";
        ASSERT_TRUE(seen.insert(col).second) << c.name << " bit " << bit;
    }
}

TEST_P(Corrector, FlipsItTakesComeBackExactAndMoreAreRefusedUntouched) {
    const CodeCase& c = GetParam();
    const BitErrorCorrector corrector(c.msg, c.check, c.maxBits, c.code);
    std::mt19937 rng(nandtest::TestSeed() ^ 0x5a5a);
    const u32 bits = (c.msg + c.check) * 8;
    for (int round = 0; round < 60; ++round) {
        std::vector<u8> m(c.msg);
        for (u8& v : m) v = u8(rng());
        std::vector<u8> word = m;
        const std::vector<u8> check = Encode(c, m);
        word.insert(word.end(), check.begin(), check.end());
        const int flips = round % 3 == 2 ? c.refusedBits : 1 + round % c.maxBits;
        std::vector<u8> read = word;
        std::set<u32> at;
        while (static_cast<int>(at.size()) < flips) at.insert(rng() % bits);
        for (u32 bit : at) read[bit / 8] ^= u8(1u << (bit % 8));
        std::vector<u8> before = read;
        const int got = corrector.Correct(read.data(), read.data() + c.msg);
        if (flips <= c.maxBits) {
            EXPECT_EQ(got, flips) << c.name << " round " << round;
            EXPECT_EQ(read, word) << c.name << " round " << round;
        } else {
            EXPECT_EQ(got, -1) << c.name << " round " << round << " " << flips << " flips";
            EXPECT_EQ(read, before) << c.name << " a refused read stays as read";
        }
    }
    std::vector<u8> clean(c.msg, 0xFF);
    std::vector<u8> check = Encode(c, clean);
    EXPECT_EQ(corrector.Correct(clean.data(), check.data()), 0);
}

// An erased read (message and check bytes all 0xFF, the usual read of a table
// candidate) is answered once for the corrector; the answer must be the one
// any read gets. The code is shifted by a constant so that the erased read's
// syndrome is a chosen one: none, a check bit, a message bit's column, two
// message bits' columns (known by construction, the oracle).
TEST_P(Corrector, AnErasedReadIsCorrectedAsAnyRead) {
    const CodeCase& c = GetParam();
    const std::vector<u8> ff(c.msg, 0xFF), zero(c.msg, 0);
    const std::vector<u8> c0 = Encode(c, zero), cff = Encode(c, ff);
    const auto column = [&](u32 bit) {
        std::vector<u8> m = zero;
        m[bit / 8] ^= u8(1u << (bit % 8));
        std::vector<u8> col = Encode(c, m);
        for (u32 k = 0; k < c.check; ++k) col[k] ^= c0[k];
        return col;
    };
    struct Want {
        std::vector<u32> msgBits, checkBits;
    };
    std::vector<Want> wants = {{{}, {}}, {{}, {3}}, {{7}, {}}, {{c.msg * 8 - 1}, {}}};
    if (c.maxBits >= 2) wants.push_back({{5, 8 * c.msg / 2}, {}}), wants.push_back({{9}, {c.check * 8 - 1}});
    for (const Want& w : wants) {
        std::vector<u8> syndrome(c.check, 0);
        for (u32 bit : w.msgBits) {
            const std::vector<u8> col = column(bit);
            for (u32 k = 0; k < c.check; ++k) syndrome[k] ^= col[k];
        }
        for (u32 bit : w.checkBits) syndrome[bit / 8] ^= u8(1u << (bit % 8));
        // code'(m) = code(m) ^ K with code'(ff) = ff ^ syndrome.
        std::vector<u8> shift(c.check);
        for (u32 k = 0; k < c.check; ++k) shift[k] = u8(cff[k] ^ 0xFF ^ syndrome[k]);
        const BitErrorCorrector corrector(c.msg, c.check, c.maxBits, [&c, shift](const u8* m, u8* out) {
            c.code(m, out);
            for (u32 k = 0; k < shift.size(); ++k) out[k] ^= shift[k];
        });
        std::vector<u8> msg = ff, check(c.check, 0xFF);
        const int got = corrector.Correct(msg.data(), check.data());
        EXPECT_EQ(got, static_cast<int>(w.msgBits.size() + w.checkBits.size())) << c.name;
        std::vector<u8> wantMsg = ff, wantCheck(c.check, 0xFF);
        for (u32 bit : w.msgBits) wantMsg[bit / 8] ^= u8(1u << (bit % 8));
        for (u32 bit : w.checkBits) wantCheck[bit / 8] ^= u8(1u << (bit % 8));
        EXPECT_EQ(msg, wantMsg) << c.name;
        EXPECT_EQ(check, wantCheck) << c.name;
        // Twice: the answer does not depend on what was corrected before.
        msg = ff, check.assign(c.check, 0xFF);
        EXPECT_EQ(corrector.Correct(msg.data(), check.data()), got) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, Corrector, ::testing::ValuesIn(Codes()),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
