// The Reed-Solomon table schemes: "Generic MPF NFC IMX25 BBT" (252), its table
// walk, table pages and read-back, and "Multi-Partition w NFC an BBT" (160),
// whose table partition carries the table page in page 0 of every block.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "NfcReedSolomon.h"
#include "mpf_test_util.h"

namespace {

using namespace mpftest;

constexpr u32 kPageBytes = 2112;

const std::vector<Part> kTwoParts = {{0, 1015, 1000}, {1016, 1023, 8}};

// --- 252 ------------------------------------------------------------------------------------

struct WalkCase {
    const char* name;
    std::vector<u32> bad;
    std::vector<u32> to;  ///< where logical 1023, 1022, 1021, 1020 land (empty: the socket fails)
};

class Imx25Walk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(Imx25Walk, TheFourTableBlocksGoDownOverBadBlocksAtMostFourBlocks) {
    const WalkCase& c = GetParam();
    bench::SchemeBench b(252, bench::Geometry{.blk_bad_max = 30});
    SetQmp(b, {{0, 899, 800}, {900, 1023, 50}});
    b.badBlocks(1, c.bad);
    ASSERT_TRUE(b.build());
    bbmgr_platform::RecentDebugWritesClear();
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    const auto fails = b.host().failReports();
    if (c.to.empty()) {
        ASSERT_EQ(fails.size(), 1u);
        EXPECT_EQ(fails[0].mask, 0x2);
        EXPECT_EQ(fails[0].address, static_cast<u32>(c.bad.size()));
        EXPECT_EQ(fails[0].data, 0x4444);
        EXPECT_TRUE(b.host().eventLogContains("Too many bad (5) blocks in part 1 on DUT3"));
        for (u32 log : {1020u, 1021u, 1022u, 1023u}) EXPECT_EQ(Translate(b.scheme(), log)[1], kNone);
        return;
    }
    EXPECT_TRUE(fails.empty());
    for (u32 k = 0; k < 4; ++k) {
        EXPECT_EQ(Translate(b.scheme(), 1023 - k)[1], c.to[k]) << k;
        EXPECT_EQ(Translate(b.scheme(), 1023 - k)[0], 1023 - k) << k;
        if (c.to[k] != 1023 - k) {
            EXPECT_THAT(DebugText(), ::testing::HasSubstr("Mapped socket: 3  BB/PP-table " + std::to_string(1023 - k) +
                                                          " blocks to: " + std::to_string(c.to[k])));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Imx25Walk,
                         ::testing::Values(WalkCase{"NoBadBlocks", {}, {1023, 1022, 1021, 1020}},
                                           WalkCase{"TwoBad", {1021, 1023}, {1022, 1020, 1019, 1018}},
                                           WalkCase{"FiveBad", {1019, 1020, 1021, 1022, 1023}, {}}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Imx25Bbt, SelectsTheDataAndTheFourTopBlocksOfTheLastPartition) {
    bench::SchemeBench b(252);
    SetQmp(b, {{0, 19, 10}, {20, 1019, 900}, {1020, 1023, 2}});
    ASSERT_TRUE(b.build());
    for (u32 blk = 0; blk < 1024; ++blk)
        ASSERT_EQ(b.host().selected(1, blk), blk < 10 || (blk >= 20 && blk < 920) || blk >= 1020) << blk;
    EXPECT_EQ(b.host().commits(), 1u);
}

TEST(Imx25Bbt, ALastPartitionThatDoesNotHoldTheTopBlocksIsRefused) {
    for (const auto& parts : {std::vector<Part>{{0, 19, 10}, {20, 1000, 900}}, std::vector<Part>{{0, 1021, 10},
                                                                                                 {1022, 1023, 1}}}) {
        bench::SchemeBench b(252);
        SetQmp(b, parts);
        b.host().setErrorMode(sim::SimHost::ErrorMode::Return);
        ASSERT_TRUE(b.build());
        ASSERT_EQ(b.host().errorCodes(), std::vector<u32>{553});
        EXPECT_THAT(*b.host().errors()[0].text, ::testing::HasSubstr("must end at block 1023"));
        for (u32 blk : {0u, 1023u}) EXPECT_FALSE(b.host().selected(1, blk));
    }
}

TEST(Imx25Bbt, TablePagesPerSocketAndABlankPageForAnInactiveSocket) {
    bench::SchemeBench b(252);
    SetQmp(b, kTwoParts);
    b.badBlocks(0, {5, 6}).badBlocks(1, {700, 1022}).activeMask(0x7);
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    EXPECT_EQ(b.pageBytes(0, 1023, 0), RsTablePage("Bbt0", {5, 6}));
    EXPECT_EQ(b.pageBytes(0, 1022, 0), RsTablePage("1tbB", {5, 6}));
    EXPECT_EQ(b.pageBytes(0, 1023, 0)[1], 0xC3);
    EXPECT_EQ(b.pageBytes(1, 1023, 0), RsTablePage("Bbt0", {700, 1022})) << "logical 1023 on 1023";
    EXPECT_EQ(b.pageBytes(1, 1021, 0), RsTablePage("1tbB", {700, 1022})) << "logical 1022 moved to 1021";
    EXPECT_EQ(b.pageBytes(2, 1023, 0), RsTablePage("Bbt0", {}));
    EXPECT_EQ(b.pageBytes(0, 1023, 1), std::vector<u8>(kPageBytes, 0xFF));
    // The inactive socket's page as handed out: blank.
    BadBlockMgr::DATA_MODE_E mode{};
    u8* data[4] = {nullptr, nullptr, nullptr, nullptr};
    ImagePageInfo info{};
    b.scheme()->PageDataGet(1023, 0, mode, data, info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_SET);
    ASSERT_NE(data[3], nullptr);
    EXPECT_EQ(std::vector<u8>(data[3], data[3] + kPageBytes), std::vector<u8>(kPageBytes, 0xFF));
}

TEST(Imx25Bbt, ReadsBackItsTablesFromByte512AndSelectsAnOwnBlock) {
    bench::SchemeBench first(252);
    SetQmp(first, kTwoParts);
    first.badBlocks(0, {5, 6}).badBlocks(2, {1022, 300});
    ASSERT_TRUE(first.build());
    ASSERT_EQ(first.powerUp(), 0);
    ASSERT_TRUE(first.program());

    bench::SchemeBench b(252);
    SetQmp(b, kTwoParts);
    b.devices([&first](unsigned s, u32 blk, u32 page) { return first.pageBytes(s, blk, page); });
    ASSERT_TRUE(b.build());
    b.host().select(0, 1023, false);
    ASSERT_EQ(b.powerUp(), 0);
    std::set<u32> bad[4];
    for (u32 blk = 0; blk < 1024; ++blk)
        for (unsigned s = 0; s < 4; ++s)
            if ((b.badBlockMap()[blk] >> s) & 1) bad[s].insert(blk);
    EXPECT_EQ(bad[0], (std::set<u32>{5, 6}));
    EXPECT_EQ(bad[1], std::set<u32>{});
    // Socket 2's main table is in 1023 and lists 1022, the mirror's block: a bad
    // block like any other; its mirror in 1021 is no main table.
    EXPECT_EQ(bad[2], (std::set<u32>{300, 1022}));
    EXPECT_FALSE(b.host().selected(0, 1023)) << "no table marks its own block";

    // A table in block 1023 that marks 1023 itself: the block goes into both selections.
    std::vector<u8> own = RsTablePage("Bbt0", {1023, 9});
    bench::SchemeBench c(252);
    SetQmp(c, kTwoParts);
    c.activeMask(0x1);
    c.devices([&own](unsigned s, u32 blk, u32 page) { return blk == 1023 && page == 0 ? own : std::vector<u8>{}; });
    ASSERT_TRUE(c.build());
    c.host().select(0, 1023, false);
    c.powerUp();
    EXPECT_TRUE(c.host().selected(0, 1023));
    EXPECT_TRUE(c.host().selected(1, 1023));
    EXPECT_EQ(c.badBlockMap()[9], 0x1);
    EXPECT_EQ(c.badBlockMap()[1023], 0x0);
}

// --- 160 ------------------------------------------------------------------------------------

TEST(LinBbt, EveryProgrammedBlockOfTheTablePartitionCarriesTheTablePage) {
    bench::SchemeBench b(160);
    SetQmp(b, {{0, 899, 800}, {900, 1023, 4}});
    b.badBlocks(0, {5, 6}).badBlocks(3, {901, 40});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    const std::map<unsigned, std::vector<u32>> bad = {{0, {5, 6}}, {1, {}}, {3, {40, 901}}};
    for (const auto& [s, list] : bad) {
        // Socket 3's logical 901 to 903 step over its bad block 901.
        const std::vector<u32> phys = s == 3 ? std::vector<u32>{900, 902, 903, 904} : std::vector<u32>{900, 901, 902, 903};
        for (u32 k = 0; k < 4; ++k) {
            EXPECT_EQ(b.pageBytes(s, phys[k], 0), RsTablePage("Bbt0", list)) << s << " " << phys[k];
            EXPECT_EQ(b.pageBytes(s, phys[k], 1), b.imagePage(900 + k, 1));
        }
    }
    EXPECT_EQ(b.pageBytes(0, 900, 0)[1], 0xC3);
    EXPECT_EQ(b.pageBytes(0, 899, 0), std::vector<u8>{}) << "the data partition's reserve is not programmed";
    EXPECT_EQ(b.pageBytes(0, 5, 0), std::vector<u8>{});
    EXPECT_TRUE(b.scheme()->FillBadBlocksWithZeros());
    const std::vector<u16> codes = MarkCodes(b.scheme());
    ASSERT_EQ(codes.size(), 55u);
    EXPECT_EQ(codes[0], SPBBMARK_LOW_AND);
    EXPECT_EQ(codes[53], SPBBMARK_LOW_AND);
}

TEST(LinBbt, ASocketWithTooManyBadBlocksFails) {  // and gets no table page
    bench::SchemeBench b(160, bench::Geometry{.blk_bad_max = 3});
    SetQmp(b, {{0, 899, 800}, {900, 1023, 4}});
    b.badBlocks(2, {10, 11, 12, 13});
    ASSERT_TRUE(b.build());
    b.powerUp();
    const auto fails = b.host().failReports();
    ASSERT_FALSE(fails.empty());
    EXPECT_EQ(fails[0].mask, 0x4);
    // The framework's own check refuses the socket before the scheme builds its page.
    EXPECT_TRUE(b.host().eventLogContains("To many bad blocks on Skt2"));
}

}  // namespace
