// The codes of the replacement-table pages: the Broadcom-style BCH over
// GF(2^14), the BCM reserved-style BCH over GF(2^13) with its four zero bits,
// and the GF(2^10) Reed-Solomon code of 528-byte sectors. Each against the
// vectors the targets' tools give and an independent bit-serial division (BCH:
// the generator as written out; Reed-Solomon: whole-polynomial long division).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "BchBrcm.h"
#include "BchHumax.h"
#include "BchRba4Bcm.h"
#include "ReedSolomonSector528.h"
#include "Rs1024Reference.h"
#include "bch_reference.h"

namespace {

using u8 = std::uint8_t;
using Bytes7 = std::array<u8, 7>;

std::vector<u8> Message(u8 sector, u8 tail) {
    std::vector<u8> m(521, sector);
    for (int i = 512; i < 521; ++i) m[static_cast<std::size_t>(i)] = tail;
    return m;
}

/// Sector s of a page followed by nine tail bytes.
std::vector<u8> SectorAnd(const std::vector<u8>& page, int s, const u8* tail) {
    std::vector<u8> m(521);
    std::copy_n(page.begin() + 512 * s, 512, m.begin());
    std::copy_n(tail, 9, m.begin() + 512);
    return m;
}

/// Generator with the listed non-zero exponents.
bchref::Bits FromExponents(std::initializer_list<int> exps) {
    bchref::Bits g(57, 0);
    for (int e : exps) g[static_cast<std::size_t>(e)] = 1;
    return g;
}

/// Message bits, bytes bit 7 first, then `zeros` zero bits; the remainder packed
/// with `lead` zero bits first, most significant bit first, into 7 bytes.
Bytes7 RefParity(const bchref::Bits& g, const std::vector<u8>& msg, int zeros, int lead) {
    bchref::Bits bits;
    for (u8 b : msg)
        for (int k = 7; k >= 0; --k) bits.push_back(static_cast<u8>((b >> k) & 1));
    for (int z = 0; z < zeros; ++z) bits.push_back(0);
    const bchref::Bits r = bchref::LfsrRemainder(g, bits);
    Bytes7 out{};
    int pos = lead;
    for (std::size_t i = r.size(); i-- > 0; ++pos)
        if (r[i]) out[static_cast<std::size_t>(pos / 8)] = static_cast<u8>(out[static_cast<std::size_t>(pos / 8)] | (0x80u >> (pos % 8)));
    return out;
}

const bchref::Bits kGf14 = FromExponents(
    {0, 2, 4, 5, 6, 8, 9, 11, 12, 14, 16, 17, 18, 20, 21, 25, 26, 33, 35, 36, 37, 40, 41, 43, 47, 48, 51, 52, 53, 55, 56});
const bchref::Bits kGf13 = bchref::PolyFromHex("14523043AB86AB");

TEST(ReplacementTableCodes, Gf14BchVectorsAndReference) {
    struct Case {
        std::vector<u8> msg;
        Bytes7 want;
    };
    const Case cases[] = {
        {Message(0x00, 0x00), {0, 0, 0, 0, 0, 0, 0}},
        {Message(0xFF, 0xFF), {0x5A, 0x5C, 0xA9, 0x0D, 0x3F, 0x49, 0xC0}},
        {Message(0x00, 0xFF), {0xEE, 0x94, 0x23, 0x4B, 0xA3, 0x78, 0x19}},
    };
    for (const Case& c : cases) {
        Bytes7 got{};
        brcm_bch::CalculateECC(c.msg.data(), got.data(), 14, 4224, 4168, 4, 521, 7);
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(RefParity(kGf14, c.msg, 0, 0), c.want);
    }
    auto rng = bchref::SeededRng("brcm-bch");
    const std::vector<u8> random = bchref::RandomBytes(rng, 521);
    Bytes7 got{};
    brcm_bch::CalculateECC(random.data(), got.data(), 14, 4224, 4168, 4, 521, 7);
    EXPECT_EQ(got, RefParity(kGf14, random, 0, 0));
}

TEST(ReplacementTableCodes, Gf14ChunkCodeTakesTheChunkBytesOrAFixedTail) {
    auto rng = bchref::SeededRng("brcm-chunks");
    std::vector<u8> page = bchref::RandomBytes(rng, 2048);
    std::vector<u8> spare(64, 0xFF);
    spare[16 * 2 + 3] = 0x12;  // sector 2's chunk byte 3 is part of its message
    spare[16 * 3 + 9] = 0x00;  // a parity byte is overwritten, not read
    std::vector<u8> humax(64, 0xFF);
    humax[16 * 2 + 3] = 0x12;
    brcm_bch::ChunkSpareCode(page.data(), spare.data(), 2048);
    humax_bch::CalculateSpareData(page.data(), humax.data(), 2048);
    for (int s = 0; s < 4; ++s) {
        const Bytes7 want = RefParity(kGf14, SectorAnd(page, s, spare.data() + 16 * s), 0, 0);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), spare.begin() + 16 * s + 9)) << "sector " << s;
        EXPECT_EQ(spare[16 * s + 3], s == 2 ? 0x12 : 0xFF);
        // The fixed tail of nine 0xFF bytes ignores chunk byte 3 of sector 2.
        EXPECT_EQ(std::equal(want.begin(), want.end(), humax.begin() + 16 * s + 9), s != 2) << "sector " << s;
    }
}

TEST(ReplacementTableCodes, Gf13BchWithFourZeroBits) {
    struct Case {
        std::vector<u8> msg;
        Bytes7 want;
    };
    const Case cases[] = {
        {Message(0xFF, 0xFF), {0x0E, 0xAB, 0xB0, 0x22, 0xD0, 0x28, 0x3A}},
        {Message(0x00, 0xFF), {0x09, 0x2F, 0x23, 0xD9, 0x17, 0xCE, 0xF6}},
        {Message(0x00, 0x00), {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Bytes7 got{};
        bcm_bch::CalculateECC(c.msg.data(), got.data(), 4224, 4172, 4, 521, 7);
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(RefParity(kGf13, c.msg, 4, 4), c.want);
    }
    auto rng = bchref::SeededRng("bcm-bch");
    std::vector<u8> page = bchref::RandomBytes(rng, 2048);
    std::vector<u8> spare(64, 0xA5);
    bcm_bch::SpareCode(page.data(), spare.data(), 2048);
    for (int s = 0; s < 4; ++s) {
        const u8 erased[9] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        const Bytes7 want = RefParity(kGf13, SectorAnd(page, s, erased), 4, 4);
        EXPECT_EQ(want[0] >> 4, 0);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), spare.begin() + 16 * s + 9)) << "sector " << s;
        EXPECT_EQ(spare[16 * s + 8], 0xA5);  // bytes 0 to 8 of a chunk are not touched
    }
    // A parity field that cannot hold 52 bits is left alone.
    std::array<u8, 6> small{};
    small.fill(0x77);
    bcm_bch::CalculateECC(page.data(), small.data(), 4224, 4172, 4, 521, 6);
    EXPECT_EQ(small[0], 0x77);
}

TEST(ReplacementTableCodes, Gf1024SectorCode) {
    const std::vector<std::uint32_t> gx = {836, 587, 58, 928, 663, 323, 51, 510, 1};
    EXPECT_EQ(rs1024ref::Generator(), gx);

    std::vector<u8> zero(512, 0);
    std::array<u8, 16> spare{};
    spare.fill(0xFF);
    rs528::CalculateECC(zero.data(), spare.data());
    const std::array<u8, 16> want = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x83, 0x5D,
                                     0x1B, 0xFB, 0xF9, 0xE3, 0xC5, 0x0A, 0xD1, 0xCA};
    EXPECT_EQ(spare, want);

    auto rng = bchref::SeededRng("rs528");
    for (int k = 0; k < 8; ++k) {
        const std::vector<u8> data = bchref::RandomBytes(rng, 512);
        std::vector<u8> sp = bchref::RandomBytes(rng, 16);
        const std::vector<u8> before = sp;
        rs528::CalculateECC(data.data(), sp.data());
        const std::array<u8, 10> ref = rs1024ref::SectorCheckBytes(data.data(), before.data());
        EXPECT_TRUE(std::equal(ref.begin(), ref.end(), sp.begin() + 6)) << "sector " << k;
        EXPECT_TRUE(std::equal(before.begin(), before.begin() + 6, sp.begin()));
    }
}

}  // namespace
