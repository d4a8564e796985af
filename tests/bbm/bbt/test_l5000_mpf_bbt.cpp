// "L5000 Multiple Partition style" on the scheme test bench: the BCH parities
// of its pages (the layout's constants and a bit-serial reference), the marker
// positions, four bad blocks in a row, the table block among the last four, the
// mark table and the refused set-ups.
#include <gtest/gtest.h>

#include <random>

#include "bbt/BBMgr_L5000_MPF_BBT.h"
#include "BchEngine.h"
#include "zimg_l5000_model.h"

namespace {

using namespace zimgtest;
using mpftest::kNone;

constexpr u32 kId = 117;
const std::vector<Part> kParts = {{0, 9, 8}, {10, 59, 40}, {60, 1019, 900}};

void SetSmpBlocks(sim::SimHost& host, const std::vector<Part>& parts) {
    for (u32 j = 0; j < 16; ++j) {
        const std::string n = "SMP Partition " + std::to_string(j + 1) + " ";
        const Part p = j < parts.size() ? parts[j] : Part{kNone, kNone, 0};
        host.setValue(n + "Start", p.start);
        host.setValue(n + "End", p.end);
        host.setValue(n + "Length", p.length);
    }
}

std::set<u32> Set(const std::vector<u32>& v) { return {v.begin(), v.end()}; }

TEST(L5000Codes, TheEngineGivesTheLayoutsFourConstantParitiesAndTheReferencesCodes) {
    const Page sig = L5000SignaturePage();
    u8 code[7];
    bch::T4().Encode(&sig[0], 512, code);
    EXPECT_TRUE(std::equal(code, code + 7, &sig[512]));
    bch::T4().Encode(&sig[519], 512, code);
    EXPECT_TRUE(std::equal(code, code + 7, &sig[1031]));
    bch::T4().Encode(&sig[2076], 29, code);
    EXPECT_TRUE(std::equal(code, code + 7, &sig[2105]));
    const u8 noBad[7] = {0x80, 0x1E, 0x86, 0xEC, 0x1F, 0x84, 0x90};
    EXPECT_EQ(L5000BadBlockPage({}).size(), kPageBytes);
    EXPECT_TRUE(std::equal(noBad, noBad + 7, &L5000BadBlockPage({})[2105])) << "the reference on the extra bytes";
    // The reference agrees with the constants, and the engine with the reference on random data.
    Page ref = sig;
    RefL5000Codes(ref);
    EXPECT_EQ(ref, sig);
    std::mt19937 rng(3);
    for (int k = 0; k < 3; ++k) {
        std::vector<u8> d(512);
        for (auto& v : d) v = static_cast<u8>(rng());
        bch::T4().Encode(d.data(), d.size(), code);
        EXPECT_EQ(std::vector<u8>(code, code + 7), RefBch(d.data(), d.size()));
    }
    const std::vector<u8> zeros(512, 0);
    bch::T4().Encode(zeros.data(), 512, code);
    EXPECT_EQ(std::vector<u8>(code, code + 7), std::vector<u8>(7, 0));
}

TEST(L5000, PagesOfEachSocketByteForByteWithMarkersAtBothSidesOfAUnit) {
    bench::SchemeBench b(kId);
    SetSmpBlocks(b.host(), kParts);
    const std::array<std::vector<u32>, 4> bad = {std::vector<u32>{}, std::vector<u32>{255, 256, 1023},
                                                 std::vector<u32>{5, 70, 700, 1020}, std::vector<u32>{11, 12, 13, 1022}};
    for (unsigned s = 0; s < 4; ++s) b.badBlocks(s, bad[s]);
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    EXPECT_TRUE(b.host().failReports().empty());
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        const std::set<u32> bs = Set(bad[s]);
        const u32 at = *TableBlockModel(bs, 0);
        EXPECT_EQ(b.pageBytes(s, at, 0), L5000SignaturePage());
        EXPECT_EQ(b.pageBytes(s, at, 1), L5000BadBlockPage(bs));
        EXPECT_EQ(b.placed(s).at(std::uint64_t(at) * 64 + 2).from_image, true) << "the other pages are the image's";
    }
    const Page p1 = b.pageBytes(1, 1022, 1);
    EXPECT_EQ(p1[511], 0x3F) << "block 255, unit 0";
    EXPECT_EQ(p1[520], 0x3F) << "block 256, unit 1";
    EXPECT_EQ(p1[2068], 0x3F) << "block 1023, unit 3's last byte";
    EXPECT_EQ(b.translations().at(1023)[2], 1023u);
}

TEST(L5000, FourBadBlocksInARowFailTheSocketThreeDoNot) {
    for (bool answer : {true, false}) {
        bench::SchemeBench b(kId);
        SetSmpBlocks(b.host(), kParts);
        b.badBlocks(0, {10, 11, 12, 13});
        b.badBlocks(1, {10, 11, 12, 14});
        b.host().setReportAnswer(answer);
        ASSERT_TRUE(b.build());
        EXPECT_EQ(b.powerUp(), answer ? 0 : 1);
        const auto fails = b.host().failReports();
        ASSERT_EQ(fails.size(), 1u);
        EXPECT_EQ(fails[0].mask, 1u);
        EXPECT_EQ(fails[0].op, AlgorithmTypes::READ);
        EXPECT_TRUE(b.host().eventLogContains("There are 4 bad blocks straight on SKT 4 \n"));
    }
}

TEST(L5000, TheTableBlockIsTheHighestGoodOfTheLastFour) {
    bench::SchemeBench b(kId);
    SetSmpBlocks(b.host(), kParts);
    b.badBlocks(0, {1021, 1022, 1023});
    b.badBlocks(1, {1020, 1021, 1022, 1023});
    ASSERT_TRUE(b.build());
    b.powerUp();
    EXPECT_EQ(mpftest::Translate(b.scheme(), 1023)[0], 1020u);
    EXPECT_EQ(mpftest::Translate(b.scheme(), 1023)[1], kNone);
    const auto fails = b.host().failReports();
    ASSERT_EQ(fails.size(), 2u) << "socket 1: four in a row, and no table block";
    EXPECT_EQ(fails[1].mask, 2u);
    EXPECT_TRUE(b.host().eventLogContains("There is no block for the bad block table on SKT 3. \n"));
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
}

TEST(L5000, MarkTableAndItsOffset) {
    {
        bench::SchemeBench b(kId);
        SetSmpBlocks(b.host(), kParts);
        ASSERT_TRUE(b.build());
        const std::vector<std::uint16_t> codes = mpftest::MarkCodes(b.scheme());
        ASSERT_EQ(codes.size(), 64u);
        EXPECT_EQ(codes[0], 3);
        EXPECT_EQ(codes[63], 15);
    }
    for (u32 offset : {10u, 63u, 64u}) {
        bench::SchemeBench b(kId);
        SetSmpBlocks(b.host(), kParts);
        b.setting("Special BB Mark Valid", 1).setting("Bad Block Marker Offset", offset);
        b.host().setErrorMode(sim::SimHost::ErrorMode::Return);
        ASSERT_TRUE(b.build());
        if (offset == 10) {
            EXPECT_TRUE(b.host().errors().empty());
            EXPECT_EQ(mpftest::MarkCodes(b.scheme())[10], 3);
        } else {
            EXPECT_EQ(b.host().errorCodes().at(0), 553u) << "it would overwrite the end code";
            EXPECT_EQ(mpftest::MarkCodes(b.scheme()).back(), 15);
        }
    }
}

TEST(L5000, SixteenBitDevicesGetTheirPagesWordSwapped) {
    bench::Geometry g;
    g.width = 16;
    g.main_words = 1024;
    g.spare_words = 32;
    bench::SchemeBench b(kId, g);
    SetSmpBlocks(b.host(), kParts);
    b.badBlocks(2, {300});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    Page want = L5000BadBlockPage({300});
    for (u32 i = 0; i + 1 < want.size(); i += 2) std::swap(want[i], want[i + 1]);
    EXPECT_EQ(b.pageBytes(2, 1023, 1), want);
}

TEST(L5000, RefusedSetUpsSelectNothing) {
    const std::vector<std::vector<Part>> cases = {
        {{0, 9, 8}, {10, 59, 40}, {60, 1020, 900}},  // reaches the table's room
        {{0, 20, 8}, {10, 59, 40}},                  // overlap
        {{0, 9, 12}},                                // length above size
        {},                                          // nothing to program
    };
    for (const auto& parts : cases) {
        bench::SchemeBench b(kId);
        SetSmpBlocks(b.host(), parts);
        b.host().setErrorMode(sim::SimHost::ErrorMode::Return);
        ASSERT_TRUE(b.build());
        EXPECT_EQ(b.host().errorCodes(), std::vector<u32>{553}) << parts.size();
        for (u32 blk : {0u, 10u, 1023u}) EXPECT_FALSE(b.host().selected(1, blk)) << blk;
    }
    bench::SchemeBench b(kId, mpftest::SmallPage(8));
    SetSmpBlocks(b.host(), kParts);
    b.host().setErrorMode(sim::SimHost::ErrorMode::Return);
    ASSERT_TRUE(b.build());
    EXPECT_EQ(b.host().errorCodes(), std::vector<u32>{553});
    EXPECT_FALSE(b.host().selected(1, 1023));
}

}  // namespace
