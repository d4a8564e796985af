// The table-driven T8 encoder (512-byte units, 13 parity bytes) and its
// GF(2^13) arithmetic.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "BchBtss.h"
#include "bch_reference.h"

namespace {

const char* kT8 = "115F914E07B0C138741C5C4FB23";
const std::uint8_t kT8Low[13] = {0x15, 0xF9, 0x14, 0xE0, 0x7B, 0x0C, 0x13, 0x87, 0x41, 0xC5, 0xC4, 0xFB, 0x23};

struct Btss : ::testing::Test {
    void SetUp() override {
        std::memset(&cp, 0x5A, sizeof cp);
        ASSERT_EQ(initialize_BCH(&cp, &dp), 0);
    }
    std::array<std::uint8_t, 13> Parity(std::vector<std::uint8_t> data) {
        std::array<std::uint8_t, 13> p{};
        p.fill(0xEE);
        bch_compute_checks(&cp, data.data(), p.data());
        return p;
    }
    codeparams cp{};
    decparams dp{};
};

TEST_F(Btss, RecordHoldsTheCodeParameters) {
    EXPECT_EQ(cp.m, 13);
    EXPECT_EQ(cp.two_t, 16);
    EXPECT_EQ(cp.parity_bits, 104);
    EXPECT_EQ(cp.two_t_plus_1, 17);
    EXPECT_EQ(cp.t, 8);
    EXPECT_EQ(cp.data_bits, 4096);
    EXPECT_EQ(cp.codeword_bits, 4200);
    EXPECT_EQ(cp.flag, 1);
    EXPECT_EQ(cp.codeword_bytes, 525);
    EXPECT_EQ(cp.data_bytes, 512);
    EXPECT_EQ(cp.parity_bytes, 13);
    EXPECT_EQ(cp.codeword_bytes_2, 525);
    EXPECT_EQ(cp.data_bytes_2, 512);
    EXPECT_EQ(0, std::memcmp(cp.generator, kT8Low, 13));
    EXPECT_EQ(cp.table_entries, 256);
    EXPECT_EQ(cp.parity_bytes_2, 13);
    EXPECT_EQ(cp.step_bits, 8);
    EXPECT_EQ(cp.field_max, 8191);
    ASSERT_NE(cp.table, nullptr);
    free_bch_encoder(&cp);
}

TEST_F(Btss, TableEntriesAreVTimesX104ModG) {
    const auto g = bchref::PolyFromHex(kT8);
    EXPECT_EQ(0, std::memcmp(cp.table[1], kT8Low, 13));
    for (unsigned v = 0; v < 256; ++v) {
        const std::uint8_t byte = static_cast<std::uint8_t>(v);
        const auto rem = bchref::LfsrRemainder(g, bchref::MsbFirstBits(&byte, 1));
        bchref::Bits hi(rem.rbegin(), rem.rend());
        EXPECT_EQ(bchref::PackMsb(hi, 13), std::vector<std::uint8_t>(cp.table[v], cp.table[v] + 13)) << v;
    }
}

TEST_F(Btss, ZeroSectorAndSingleLowBit) {
    std::vector<std::uint8_t> d(512, 0);
    EXPECT_EQ(Parity(d), (std::array<std::uint8_t, 13>{}));
    d[511] = 0x01;  // the lowest message coefficient: parity = g without x^104
    const auto p = Parity(d);
    EXPECT_EQ(0, std::memcmp(p.data(), kT8Low, 13));
}

TEST_F(Btss, SingleBitsPinTheBitAndByteOrder) {
    // Bit 7 of byte k is coefficient x^(104 + 4095 - 8k); compare with the LFSR.
    const auto g = bchref::PolyFromHex(kT8);
    for (int pos : {0, 1, 7, 8, 100, 4095}) {
        std::vector<std::uint8_t> d(512, 0);
        d[static_cast<std::size_t>(pos / 8)] = static_cast<std::uint8_t>(0x80u >> (pos % 8));
        const auto rem = bchref::LfsrRemainder(g, bchref::MsbFirstBits(d.data(), d.size()));
        const auto want = bchref::PackMsb(bchref::Bits(rem.rbegin(), rem.rend()), 13);
        const auto p = Parity(d);
        EXPECT_EQ(std::vector<std::uint8_t>(p.begin(), p.end()), want) << "stream bit " << pos;
    }
}

TEST_F(Btss, RandomUnitsMatchBitSerialReferenceAndGiveCodewords) {
    const auto g = bchref::PolyFromHex(kT8);
    const bchref::Field f(0x201B);
    auto rng = bchref::SeededRng("btss");
    for (int round = 0; round < 8; ++round) {
        const auto d = bchref::RandomBytes(rng, 512);
        const auto msg = bchref::MsbFirstBits(d.data(), d.size());
        const auto rem = bchref::LfsrRemainder(g, msg);
        const auto p = Parity(d);
        ASSERT_EQ(std::vector<std::uint8_t>(p.begin(), p.end()), bchref::PackMsb(bchref::Bits(rem.rbegin(), rem.rend()), 13));
        // Codeword = data followed by parity, MSB first.
        const auto cw = bchref::MsbFirstBits(p.data(), 13);
        bchref::Bits all = msg;
        all.insert(all.end(), cw.begin(), cw.begin() + 104);
        for (int j = 1; j <= 16; ++j) ASSERT_EQ(f.EvalHighFirst(all, f.Alpha(j)), 0u) << j;
    }
}

TEST_F(Btss, AllFFUnitIsNotAllZeroAndRecordCountsAreUsed) {
    std::vector<std::uint8_t> ff(512, 0xFF);
    const auto p = Parity(ff);
    EXPECT_NE(p, (std::array<std::uint8_t, 13>{}));
    // Fewer data bytes in the record: the parity of that many bytes.
    cp.data_bytes = 2;
    std::vector<std::uint8_t> d = {0x00, 0x01};
    const auto q = Parity(d);
    EXPECT_EQ(0, std::memcmp(q.data(), kT8Low, 13));
}

TEST(BtssChunks, XorAndShifts) {
    const std::uint8_t a[3] = {0xF0, 0x0F, 0xAA};
    const std::uint8_t b[3] = {0xFF, 0xFF, 0x55};
    std::uint8_t out[3] = {1, 2, 3};
    xor_chunks_n(a, b, out, 9);  // two bytes
    EXPECT_EQ(out[0], 0x0F);
    EXPECT_EQ(out[1], 0xF0);
    EXPECT_EQ(out[2], 3);

    const std::uint8_t src[3] = {0x81, 0x42, 0xC3};
    std::uint8_t dst[3] = {9, 9, 9};
    shift_chunkarray_left_limited(src, 1, dst, 24);
    EXPECT_EQ(dst[0], 0x02);
    EXPECT_EQ(dst[1], 0x85);
    EXPECT_EQ(dst[2], 0x86);
    std::uint8_t same[3] = {9, 9, 9};
    shift_chunkarray_left_limited(src, 0, same, 24);
    EXPECT_EQ(same[0], 9);  // shift 0 writes nothing
    std::uint8_t inplace[3] = {0x81, 0x42, 0xC3};
    shift_chunkarray_left_limited(inplace, 4, inplace, 24);
    EXPECT_EQ(inplace[0], 0x14);
    EXPECT_EQ(inplace[1], 0x2C);
    EXPECT_EQ(inplace[2], 0x30);

    std::uint8_t w[3] = {9, 9, 9};
    shift_chunkarray_left(src, 12, w, 24);  // one byte, then four bits
    EXPECT_EQ(w[0], 0x2C);
    EXPECT_EQ(w[1], 0x30);
    EXPECT_EQ(w[2], 0x00);
    shift_chunkarray_left(src, 40, w, 24);
    EXPECT_EQ(w[0] | w[1] | w[2], 0);
}

TEST(BtssArithmetic, ExplicitFieldOperations) {
    EXPECT_EQ(make_gf_tables(13), 0);
    EXPECT_EQ(make_gf_explicit(13), 0);
    EXPECT_EQ(build_gf(13), 0);
    EXPECT_EQ(make_gf_tables(14), -1);
    EXPECT_EQ(build_gf(8), -1);
    free_gf_tables();

    const bchref::Field f(0x201B);
    auto rng = bchref::SeededRng("gf13");
    for (int i = 0; i < 200; ++i) {
        const std::uint32_t a = rng() & 0x1FFF, b = rng() & 0x1FFF;
        ASSERT_EQ(gfmul_explicit(a, b), f.Mul(a, b));
    }
    EXPECT_EQ(alphapower_explicit(0), 1u);
    EXPECT_EQ(alphapower_explicit(13), f.Alpha(13));
    EXPECT_EQ(alphapower_explicit(8191 + 5), f.Alpha(5));
    EXPECT_EQ(alphapower_explicit(-1), f.Alpha(8190));
    EXPECT_EQ(gfmul_explicit(alphapower_explicit(-1), 2), 1u);
    EXPECT_EQ(gfpow_explicit(f.Alpha(3), 5), f.Alpha(15));
    EXPECT_EQ(gfpow_explicit(f.Alpha(7), -2), f.Alpha(8191 - 14));
}

}  // namespace
