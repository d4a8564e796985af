// The schemes that read partitions in pages (the SMP form): "Skip with
// Partition style" (66), its OMAP boot and no-OMAP-boot variants (120, 149) and
// "Skip with Partition V21 style" (215) with its paired range.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mpf/BBMgr_SkipMPF.h"
#include "mpf_test_util.h"

namespace {

using namespace mpftest;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

const mpf::PartitionTable& TableOf(BadBlockMgr* s) {
    return dynamic_cast<mpf::PartitionScheme<BBMgr_Skip>&>(*s).table();
}

// --- "Skip with Partition style" -------------------------------------------------------------

TEST(SkipMpf, PagesBecomeBlocksAndTheReserveLeavesFromTheTopThenTheGaps) {
    bench::SchemeBench b(66);
    SetSmp(b, {{100, 639, 65}});
    ASSERT_TRUE(b.build());
    const mpf::Partition& p = TableOf(b.scheme())[0];
    EXPECT_EQ(p.start, 1u);
    EXPECT_EQ(p.end, 9u);
    EXPECT_EQ(p.length, 2u);
    EXPECT_EQ(p.size, 9u);
    EXPECT_THAT(Deselections(b.host()), ElementsAreArray(Cat(Cat(Down(3, 9), {0}), Up(10, 1023))));
    EXPECT_EQ(b.host().commits(), 1u);
    EXPECT_TRUE(b.host().selected(1, 1));
    EXPECT_TRUE(b.host().selected(1, 2));
}

TEST(SkipMpf, TheGapWalkLeavesOnlyThePartitions) {
    bench::SchemeBench b(66);
    SetSmp(b, {InPages({0, 9, 10}), InPages({20, 29, 10})});
    ASSERT_TRUE(b.build());
    EXPECT_THAT(Deselections(b.host()), ElementsAreArray(Cat(Up(10, 19), Up(30, 1023))));
}

TEST(SkipMpf, NoPartitionDeselectsEveryBlockAndMapsNone) {
    bench::SchemeBench b(66);
    SetSmp(b, {});
    ASSERT_TRUE(b.build());
    EXPECT_THAT(Deselections(b.host()), ElementsAreArray(Up(0, 1023)));
    ASSERT_EQ(b.powerUp(), 0);
    for (u32 log : {0u, 1u, 500u, 1023u}) EXPECT_THAT(Translate(b.scheme(), log), ::testing::Each(kNone));
}

TEST(SkipMpf, AShortageOfOneBlockFailsThatSocketOnly) {
    for (u32 bad : {7u, 8u}) {
        SCOPED_TRACE(bad);
        bench::SchemeBench b(66);
        SetSmp(b, {{100, 639, 65}});  // reserve 7
        std::vector<u32> list;
        for (u32 k = 0; k < bad; ++k) list.push_back(2 + k);
        b.badBlocks(1, list);
        ASSERT_TRUE(b.build());
        EXPECT_EQ(b.powerUp(), 0);
        ASSERT_TRUE(b.program());
        EXPECT_TRUE(b.ok()) << b.report();
        if (bad == 7) {
            EXPECT_TRUE(b.host().failReports().empty());
            b.expectMap(1, {{1, 1}, {2, 9}});
        } else {
            EXPECT_THAT(b.host().eventLog(), ::testing::Contains("Not enough blocks in partition 0 on DUT3 \n"));
            ASSERT_EQ(b.host().failReports().size(), 1u);
            EXPECT_EQ(b.host().failReports()[0].mask, 0x02);
        }
    }
}

struct SmpMalformed {
    const char* name;
    std::vector<Part> pages;
    u32 count;  ///< "SMP Partition Number"
    const char* text;
};
class SkipMpfMalformed : public ::testing::TestWithParam<SmpMalformed> {};

TEST_P(SkipMpfMalformed, IsRefusedAndNothingIsSelected) {
    bench::SchemeBench b(66);
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    SetSmp(b, GetParam().pages);
    b.setting("SMP Partition Number", GetParam().count);
    b.build();
    ASSERT_FALSE(b.host().errors().empty());
    EXPECT_THAT(b.host().errors()[0].text.value_or(""), HasSubstr(GetParam().text));
    EXPECT_EQ(b.host().errors()[0].file, "..\\BBMgr_SkipMPF");
    for (u32 blk = 0; blk < 1024; ++blk) ASSERT_FALSE(b.host().selected(1, blk)) << blk;
    EXPECT_EQ(b.powerUp(), 0);
    EXPECT_THAT(Translate(b.scheme(), 1), ::testing::Each(kNone));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SkipMpfMalformed,
    ::testing::Values(SmpMalformed{"CountAboveTheTable", {{0, 639, 64}}, 29, "SMP Partition Number = 29"},
                      SmpMalformed{"LengthAboveThePartition", {{0, 639, 641}}, 1, "Partition Length is invalid"},
                      SmpMalformed{"Overlapping", {{0, 639, 64}, {600, 1279, 64}}, 2, "overlapping"},
                      SmpMalformed{"EndPastTheDevice", {{0, 65536, 64}}, 1, "exceeds device size"},
                      SmpMalformed{"MissingPartition", {{0, 639, 64}}, 2, "Missing parameter: SMP Partition 2 Start"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SkipMpf, TheMarkTableHas64CodesOnEveryPageSizeAndABoundedOffset) {
    bench::SchemeBench b(66, SmallPage(8));
    SetSmp(b, {{0, 639, 64}});
    b.setting("Special BB Mark Valid", 1).setting("Bad Block Marker Offset", 63);
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    b.build();
    std::vector<u16> want(64, 0);
    want[0] = 3;
    want[5] = 3;
    want[63] = 0x000F;
    EXPECT_THAT(MarkCodes(b.scheme()), ElementsAreArray(want));
    ASSERT_EQ(b.host().errors().size(), 1u);
    EXPECT_THAT(b.host().errors()[0].text.value_or(""), HasSubstr("Bad Block Marker Offset 63"));
}

// --- the OMAP boot variant ------------------------------------------------------------------------

class SkipMpfOmap : public ::testing::Test {
protected:
    /// Partition 1 = blocks 0-3, partition 2 = blocks 4-19 with 10 data blocks; the
    /// host's image holds the bench image's first block.
    void SetUp() override {
        SetSmp(b, {{0, 255, 64}, InPages({4, 19, 10})});
        std::vector<u8> first;
        for (u32 page = 0; page < 64; ++page) {
            const auto bytes = b.imagePage(0, page);
            first.insert(first.end(), bytes.begin(), bytes.end());
        }
        b.host().setImage(first);
        b.host().setWorkSpaceSize(64 * 2112);
    }
    bench::SchemeBench b{120};
};

TEST_F(SkipMpfOmap, TheBootPartitionIsSelectedButForItsLastBlockAndLaterReservesLeave) {
    b.host().select(1, 1, false);
    ASSERT_TRUE(b.build());
    std::vector<std::pair<u32, bool>> changes;
    for (const auto& c : b.host().selectChanges()) changes.push_back({c.block, c.on});
    std::vector<std::pair<u32, bool>> want = {{0, true}, {1, true}, {2, true}, {3, false}};
    for (u32 blk : Down(14, 19)) want.push_back({blk, false});
    EXPECT_THAT(changes, ElementsAreArray(want));
    EXPECT_EQ(b.host().commits(), 1u);
    EXPECT_TRUE(b.host().selected(1, 500));  // outside the partitions: the host's selection
}

TEST_F(SkipMpfOmap, TheFirstThreeGoodBlocksOfTheBootPartitionHoldTheImagesFirstBlock) {
    b.badBlocks(1, {1});
    b.badBlocks(2, {1, 2});
    b.imageBlocks(20);
    ASSERT_TRUE(b.build());
    EXPECT_EQ(b.powerUp(), 0);
    EXPECT_THAT(b.host().eventLog(), ::testing::Contains("Not enough blocks in partition 0 on DUT2 \n"));
    ASSERT_EQ(b.host().failReports().size(), 1u);
    EXPECT_EQ(b.host().failReports()[0].mask, 0x04);
    b.activeMask(0x0B);  // the failed socket is switched off
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    const std::map<unsigned, std::vector<u32>> copies = {{0, {0, 1, 2}}, {1, {0, 2, 3}}, {3, {0, 1, 2}}};
    for (const auto& [s, blocks] : copies) {
        for (u32 phys : blocks)
            for (u32 page : {0u, 31u, 63u}) b.expectPage(s, phys, page, b.imagePage(0, page));
    }
    b.expectPage(0, 4, 0, b.imagePage(4, 0));
    EXPECT_TRUE(b.ok()) << b.report();
}

TEST_F(SkipMpfOmap, WithoutRoomForTheCopyTheBootPartitionIsLeftOut) {
    b.host().setWorkSpaceSize(1000);
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    b.imageBlocks(20);
    b.build();
    ASSERT_EQ(b.host().errors().size(), 1u);
    EXPECT_THAT(b.host().errors()[0].text.value_or(""), HasSubstr("Work Space not large enough"));
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.pageBytes(0, 0, 0).empty());
    b.expectPage(0, 4, 0, b.imagePage(4, 0));
    EXPECT_TRUE(b.ok()) << b.report();
}

TEST_F(SkipMpfOmap, ACountOfZeroIsRefused) {
    b.setting("SMP Partition Number", 0);
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    b.build();
    ASSERT_EQ(b.host().errors().size(), 1u);
    EXPECT_THAT(b.host().errors()[0].text.value_or(""), HasSubstr("boot partition"));
    for (u32 blk = 0; blk < 1024; ++blk) ASSERT_FALSE(b.host().selected(1, blk));
}

// --- without OMAP boot ----------------------------------------------------------------------------

TEST(SkipMpfNoOmap, EveryReserveLeavesAndABadBlockInPartitionOneStaysInside) {
    bench::SchemeBench b(149);
    SetSmp(b, {InPages({0, 3, 2}), InPages({4, 19, 10})});
    b.badBlocks(1, {1});
    b.imageBlocks(20);
    ASSERT_TRUE(b.build());
    EXPECT_THAT(Deselections(b.host()), ElementsAreArray(Cat(Down(14, 19), Down(2, 3))));
    EXPECT_EQ(b.host().commits(), 1u);
    EXPECT_TRUE(b.host().selected(1, 500));
    EXPECT_FALSE(b.scheme()->HasSpecialBBmark());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    b.expectMap(1, {{0, 0}, {1, 2}, {4, 4}});
    EXPECT_TRUE(b.ok()) << b.report();
}

// --- the paired range ------------------------------------------------------------------------------

struct PairCase {
    const char* name;
    std::vector<u32> bad;
    std::map<u32, u32> map;  ///< on socket 1
};
class SkipMpfV21 : public ::testing::TestWithParam<PairCase> {};

TEST_P(SkipMpfV21, ABadBlockInsideTheRangeCostsItsWholePair) {
    bench::SchemeBench b(215);
    SetSmp(b, {InPages({0, 99, 90})});
    b.setting("SWP: Special Range Start Block", 10).setting("SWP: Special Range End Block", 13);
    b.badBlocks(1, GetParam().bad);
    b.imageBlocks(100);
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    b.expectMap(1, GetParam().map);
    b.expectMap(0, {{10, 10}, {13, 13}, {14, 14}});
    EXPECT_TRUE(b.ok()) << b.report();
    EXPECT_TRUE(b.host().failReports().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SkipMpfV21,
    ::testing::Values(PairCase{"Bad11", {11}, {{9, 9}, {10, 12}, {11, 13}, {12, 14}, {13, 15}, {14, 16}}},
                      PairCase{"Bad10And11", {10, 11}, {{9, 9}, {10, 12}, {11, 13}, {12, 14}, {13, 15}, {14, 16}}},
                      PairCase{"ALaterBadBlock", {10, 11, 40}, {{14, 16}, {37, 39}, {38, 41}, {39, 42}}},
                      PairCase{"BeforeTheRange", {3}, {{3, 4}, {9, 10}, {10, 11}, {11, 12}, {14, 15}}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SkipMpfV21Range, WithTheDefaultsOrARangeAcrossTwoPartitionsItMapsAsSkipWithPartitionStyle) {
    const std::vector<Part> parts = {InPages({0, 49, 40}), InPages({50, 99, 40})};
    for (const auto& range : {std::pair<u32, u32>{509, 3708}, {40, 59}}) {
        bench::SchemeBench v21(215), plain(66);
        for (bench::SchemeBench* b : {&v21, &plain}) {
            SetSmp(*b, parts);
            b->setting("SWP: Special Range Start Block", range.first);
            b->setting("SWP: Special Range End Block", range.second);
            b->badBlocks(2, {41, 45, 52});
            ASSERT_TRUE(b->build());
            ASSERT_EQ(b->powerUp(), 0);
        }
        for (u32 log = 0; log < 100; ++log)
            EXPECT_EQ(Translate(v21.scheme(), log), Translate(plain.scheme(), log)) << log;
    }
}

TEST(SkipMpfV21Range, AnOddRangeIsRefusedBeforeAnyPartitionIsRead) {
    bench::SchemeBench b(215);
    SetSmp(b, {InPages({0, 99, 90})});
    b.setting("SWP: Special Range Start Block", 10).setting("SWP: Special Range End Block", 12);
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    b.build();
    ASSERT_EQ(b.host().errors().size(), 1u);
    EXPECT_EQ(b.host().errors()[0].code, 553u);
    EXPECT_EQ(b.host().errors()[0].text.value_or(""), "The special Range must have even number of blocks!");
    for (const auto& q : b.host().settingQueries()) EXPECT_EQ(q.find("SMP Partition"), std::string::npos) << q;
    for (u32 blk = 0; blk < 1024; ++blk) ASSERT_FALSE(b.host().selected(1, blk));
}

TEST(SkipMpfV21Range, PairsThatCostMoreThanTheReserveFailTheSocket) {
    bench::SchemeBench b(215);
    SetSmp(b, {InPages({0, 19, 16})});  // reserve 4
    b.setting("SWP: Special Range Start Block", 0).setting("SWP: Special Range End Block", 19);
    b.badBlocks(3, {1, 5, 9});  // three bad blocks cost three pairs
    b.imageBlocks(20);
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    EXPECT_THAT(b.host().eventLog(), ::testing::Contains("Not enough blocks in partition 0 on DUT1 \n"));
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();  // nothing lands past the partition
    EXPECT_EQ(Translate(b.scheme(), 15)[3], kNone);
}

}  // namespace
