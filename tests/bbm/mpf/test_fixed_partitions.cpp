// Partition schemes whose partitions are fixed or placed by the whole-device
// skip: "Mixed style Multiple Partition" with its fixed boot partition (203)
// and "MTK_MTD_MP" (213), partitions given in bytes and laid out back to back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "AlgorithmTypes.h"
#include "mpf/BBMgr_MTK_MTD_MP.h"
#include "mpf/BBMgr_PhoenixSkipType.h"
#include "mpf_test_util.h"

namespace {

using namespace mpftest;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

constexpr u32 kBlockBytes = 64 * 2048;

// --- fixed boot partition -------------------------------------------------------------------

TEST(PhoenixMixed, BootAndFileSystemPartitionsAndThePrefixSelection) {
    bench::SchemeBench b(203);
    b.setting("Phoenix FileSystem Partition Length", 100);
    b.badBlocks(2, {1, 2});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    // Logical 0-3 on the boot partition, 4 on physical 8: a clean socket and one with bad 1 and 2.
    b.expectMap(0, {{0, 0}, {3, 3}, {4, 8}, {103, 107}});
    b.expectMap(2, {{0, 0}, {1, 3}, {2, 4}, {3, 5}, {4, 8}});
    EXPECT_THAT(Translate(b.scheme(), 1019), ::testing::Each(1023u));
    EXPECT_THAT(Translate(b.scheme(), 1020), ::testing::Each(kNone));
    for (u32 blk = 0; blk < 1024; ++blk) ASSERT_EQ(b.host().selected(1, blk), blk < 104) << blk;
    EXPECT_TRUE(b.host().failReports().empty());
    EXPECT_TRUE(b.ok()) << b.report();
}

struct PhoenixLimit {
    const char* name;
    std::optional<u32> length;
    u32 badMax;
    u32 fsLength, fsLimit;
};
class PhoenixLimits : public ::testing::TestWithParam<PhoenixLimit> {};

TEST_P(PhoenixLimits, TheFileSystemToleratesItsReserveWhenBelowTwenty) {
    bench::Geometry g;
    g.blk_bad_max = GetParam().badMax;
    bench::SchemeBench b(203, g);
    if (GetParam().length) b.setting("Phoenix FileSystem Partition Length", *GetParam().length);
    ASSERT_TRUE(b.build());
    auto& s = dynamic_cast<BBMgr_PhoenixSkipType&>(*b.scheme());
    EXPECT_EQ(s.m_length[1], GetParam().fsLength);
    EXPECT_EQ(s.m_badLimit[1], GetParam().fsLimit);
    EXPECT_EQ(s.m_badLimit[0], 4u);
}

INSTANTIATE_TEST_SUITE_P(Cases, PhoenixLimits,
                         ::testing::Values(PhoenixLimit{"ShortReserve", 1000u, 20, 1000, 16},
                                           PhoenixLimit{"Default", std::nullopt, 24, 992, 24},
                                           PhoenixLimit{"LongReserve", 100u, 20, 100, 20}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(PhoenixMixed, AFifthBadBootBlockOrTooManyInTheFileSystemFailsThatSocketOnly) {
    bench::SchemeBench b(203);
    b.setting("Phoenix FileSystem Partition Length", 1000);  // the file system tolerates 16
    b.badBlocks(1, {1, 2, 4, 6, 7});
    std::vector<u32> many;
    for (u32 k = 0; k < 17; ++k) many.push_back(100 + k);
    b.badBlocks(3, many);
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    EXPECT_THAT(b.host().eventLog(), Contains("Not enough blocks in partition 0 on skt 3 \n"));
    EXPECT_THAT(b.host().eventLog(), Contains("Not enough blocks in partition 1 on skt 1 \n"));
    ASSERT_EQ(b.host().failReports().size(), 2u);
    EXPECT_EQ(b.host().failReports()[0].mask, 0x02);
    EXPECT_EQ(b.host().failReports()[1].mask, 0x08);
    // The boot data that do not fit get no block; nothing lands past block 7.
    EXPECT_THAT(Translate(b.scheme(), 3), ElementsAre(3u, kNone, 3u, 3u));
}

TEST(PhoenixMixed, ALengthPastTheDeviceIsRefusedAndNothingIsSelected) {
    bench::SchemeBench b(203);
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    b.setting("Phoenix FileSystem Partition Length", 1017);
    b.build();
    ASSERT_EQ(b.host().errors().size(), 1u);
    EXPECT_EQ(b.host().errors()[0].code, 553u);
    EXPECT_THAT(b.host().errors()[0].text.value_or(""), HasSubstr("Phoenix FileSystem Partition Length 1017"));
    for (u32 blk = 0; blk < 1024; ++blk) ASSERT_FALSE(b.host().selected(1, blk)) << blk;
    EXPECT_EQ(b.powerUp(), 0);
    EXPECT_THAT(Translate(b.scheme(), 0), ::testing::Each(kNone));
}

TEST(PhoenixMixed, TheLongestLengthFillsTheDevice) {
    bench::SchemeBench b(203);
    b.setting("Phoenix FileSystem Partition Length", 1016);
    ASSERT_TRUE(b.build());
    EXPECT_TRUE(b.host().errors().empty());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    b.expectMap(0, {{1019, 1023}});
    EXPECT_TRUE(b.ok()) << b.report();
}

// --- partitions in bytes, back to back ------------------------------------------------------

void SetMtk(bench::SchemeBench& b, u32 i, u32 physBytes, u32 dataBytes) {
    b.setting("Partition " + std::to_string(i) + " Physical Start", physBytes);
    b.setting("Partition " + std::to_string(i) + " Data Size", dataBytes);
}

TEST(MtkMtd, PartitionsInBytesPlaceTheirDataAtTheirStartAndTheRestLeaves) {
    bench::SchemeBench b(213);
    SetMtk(b, 0, 0, 4 * kBlockBytes + 100);  // a partial block is not counted
    SetMtk(b, 1, 10 * kBlockBytes + 5, 5 * kBlockBytes);
    SetMtk(b, 2, 40 * kBlockBytes, kBlockBytes - 1);  // used, but owns no logical block
    b.badBlocks(1, {2});
    ASSERT_TRUE(b.build());
    EXPECT_THAT(b.host().eventLog(),
                Contains("Partition #1: PhyStartBlock#10, DataStartBlock#4, DataBlocks#5\n"));
    EXPECT_THAT(b.host().eventLog(),
                Contains("Partition #2: PhyStartBlock#40, DataStartBlock#9, DataBlocks#0\n"));
    EXPECT_THAT(Deselections(b.host()), ElementsAreArray(Up(9, 1023)));
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    b.expectMap(0, {{0, 0}, {3, 3}, {4, 10}, {8, 14}});
    // A bad block in partition 0 shifts partition 1 too.
    b.expectMap(1, {{1, 1}, {2, 3}, {3, 4}, {4, 11}, {8, 15}});
    EXPECT_TRUE(b.ok()) << b.report();
}

TEST(MtkMtd, AGapBlockRaises40InAProgramAndIsLeftOutOfAReadOnEverySocket) {
    for (bool read : {false, true}) {
        SCOPED_TRACE(read);
        bench::SchemeBench b(213);
        b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
        SetMtk(b, 0, 0, 4 * kBlockBytes);
        SetMtk(b, 1, 10 * kBlockBytes, 5 * kBlockBytes);
        ASSERT_TRUE(b.build());
        ASSERT_EQ(b.powerUp(), 0);
        b.host().setCurOp(read ? HostOp::READ : HostOp::PROGRAM);
        EXPECT_THAT(Translate(b.scheme(), 9), ::testing::Each(kNone));
        if (read) {
            EXPECT_TRUE(b.host().errors().empty());
        } else {
            ASSERT_EQ(b.host().errors().size(), 1u);
            EXPECT_EQ(b.host().errors()[0].code, 40u);
            EXPECT_THAT(DebugText(), HasSubstr("blk = #9, doesn't belongs to any partition!\n"));
        }
        EXPECT_TRUE(b.host().failReports().empty());
    }
}

TEST(MtkMtd, ABlockSkippedPastTheDeviceRaises40AndStaysUnmapped) {
    bench::SchemeBench b(213);
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    SetMtk(b, 0, 1020 * kBlockBytes, 4 * kBlockBytes);
    b.badBlocks(3, {1021});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    b.host().setCurOp(HostOp::PROGRAM);
    EXPECT_THAT(Translate(b.scheme(), 2), ElementsAre(1022u, 1022u, 1022u, 1023u));
    EXPECT_TRUE(b.host().errors().empty());
    EXPECT_THAT(Translate(b.scheme(), 3), ElementsAre(1023u, 1023u, 1023u, kNone));
    ASSERT_EQ(b.host().errors().size(), 1u);
    EXPECT_EQ(b.host().errors()[0].code, 40u);
}

}  // namespace
