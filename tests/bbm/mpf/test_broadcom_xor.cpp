// "BroadCom XOR Remapping": partitions in the target's block numbering, each
// socket's bad blocks turned into that numbering and skipped there, the mapped
// blocks turned back into device blocks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "mpf/BBMgr_BH200_Broadcom.h"
#include "mpf_test_util.h"

namespace {

using namespace mpftest;

BBMgr_BH200_Broadcom* Xor(bench::SchemeBench& b) { return static_cast<BBMgr_BH200_Broadcom*>(b.scheme()); }

/// Independent of the scheme: on this device a target block is its device
/// block with the group bits (5 to 9) inverted.
u32 Flip(u32 b) { return b ^ 0x3E0u; }

TEST(XorRemap, BothDirectionsAreTheGroupFlipOnThisDeviceAndInverseOfEachOther) {
    bench::SchemeBench b(86);
    SetQmp(b, {{0, 99, 90}});
    ASSERT_TRUE(b.build());
    EXPECT_EQ(Xor(b)->StartOffset(), 0x18000000u);
    EXPECT_THAT(DebugText(), ::testing::HasSubstr("m_dev_blocks = 1024, m_dwStartOffset = 0x18000000\n"));
    for (u32 blk = 0; blk < 1024; ++blk) {
        EXPECT_EQ(Xor(b)->TargetBlock(blk), Flip(blk)) << blk;
        EXPECT_EQ(Xor(b)->DeviceBlock(Xor(b)->TargetBlock(blk)), blk) << blk;
    }
}

TEST(XorRemap, TheStartOffsetFollowsTheDeviceSize) {
    const struct {
        std::uint64_t bytes;
        u32 offset;
    } cases[] = {{0x4000000, 0x18000000}, {0x8000000, 0x18000000}, {0x8020000, 0x10000000},
                 {0x10000000, 0x10000000}, {0x10020000, 0}, {0x20000000, 0}};
    for (const auto& c : cases) EXPECT_EQ(BBMgr_BH200_Broadcom::StartOffsetFor(c.bytes), c.offset) << c.bytes;

    // Built on a 2048-block device (256 MiB of main area) the scheme takes the middle offset.
    bench::Geometry g;
    g.dev_blocks = g.img_blocks = 2048;
    bench::SchemeBench b(86, g);
    SetQmp(b, {{0, 99, 90}});
    ASSERT_TRUE(b.build());
    EXPECT_EQ(Xor(b)->StartOffset(), 0x10000000u);
    for (u32 blk : {0u, 1u, 1023u, 1024u, 2047u}) EXPECT_EQ(Xor(b)->DeviceBlock(Xor(b)->TargetBlock(blk)), blk);
}

TEST(XorRemap, ABadBlockIsSkippedWhereTheTargetSeesIt) {
    bench::SchemeBench b(86);
    SetQmp(b, {{0, 99, 90}});
    b.badBlocks(0, {992});  // target block 0
    b.badBlocks(1, {0});    // target block 992: outside the partition
    b.badBlocks(2, {5, 1000, 1022});  // remapped: 997, 8, 30
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    EXPECT_THAT(Xor(b)->RemappedBad(2), ::testing::ElementsAre(8u, 30u, 997u));
    b.expectMap(0, {{0, 993}, {1, 994}, {31, 960}});
    for (unsigned s : {1u, 3u}) b.expectMap(s, {{0, 992}, {31, 1023}, {32, 960}, {99, 899}});
    // Socket 2: target 8 and 30 skipped.
    b.expectMap(2, {{7, Flip(7)}, {8, Flip(9)}, {28, Flip(29)}, {29, Flip(31)}, {97, Flip(99)}});
    EXPECT_EQ(Translate(b.scheme(), 98)[2], kNone);  // would leave its partition
    for (u32 gap : {100u, 500u, 1023u}) EXPECT_THAT(Translate(b.scheme(), gap), ::testing::Each(kNone)) << gap;
    EXPECT_THAT(Deselections(b.host()), ::testing::ElementsAreArray(Down(90, 1023)));
}

TEST(XorRemap, AgreesWithTheSkipModelInTargetNumberingOnSeededLayouts) {
    std::mt19937 rng(nandtest::TestSeed());
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        const std::vector<Part> parts = {{0, 99, 90}, {200, 399, 190}, {600, 1023, 400}};
        bench::SchemeBench b(86);
        SetQmp(b, parts);
        std::set<u32> targetBad[4];
        for (unsigned s = 0; s < 4; ++s) {
            std::set<u32> dev;
            for (int k = 0; k < 8; ++k) dev.insert(1 + rng() % 1023);
            for (u32 d : dev) targetBad[s].insert(Flip(d));
            b.badBlocks(s, {dev.begin(), dev.end()});
        }
        ASSERT_TRUE(b.build());
        ASSERT_EQ(b.powerUp(), 0);
        ASSERT_TRUE(b.program());
        EXPECT_TRUE(b.ok()) << b.report();
        for (u32 log = 0; log < 1024; ++log) {
            const std::vector<u32> got = Translate(b.scheme(), log);
            for (unsigned s = 0; s < 4; ++s) {
                std::optional<u32> want;
                for (const Part& p : parts)
                    if (log >= p.start && log <= p.end) want = ModelBlock(targetBad[s], p, log);
                EXPECT_EQ(got[s], want ? Flip(*want) : kNone) << "socket " << s << " logical " << log;
            }
        }
    }
}

TEST(XorRemap, MoreRemappedBadBlocksThanTheReserveFailThatSocket) {
    bench::SchemeBench b(86);
    SetQmp(b, {{0, 99, 90}, {100, 199, 90}});
    std::vector<u32> bad;
    for (u32 t = 110; t < 121; ++t) bad.push_back(Flip(t));  // eleven in partition index 1
    b.badBlocks(3, bad);
    ASSERT_TRUE(b.build());
    EXPECT_EQ(b.powerUp(), 0);
    EXPECT_THAT(b.host().eventLog(), ::testing::Contains("Not enough blocks in partition 1 on DUT1 \n"));
    ASSERT_EQ(b.host().failReports().size(), 1u);
    EXPECT_EQ(b.host().failReports()[0].mask, 0x08);
    EXPECT_EQ(b.host().failReports()[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(Translate(b.scheme(), 110)[3], Flip(121));  // the map is built anyway
    EXPECT_EQ(Translate(b.scheme(), 189)[3], kNone);
}

TEST(XorRemap, ARefusedTableMapsNothingWhetherOrNotTheHostReturns) {
    for (bool returns : {true, false}) {
        SCOPED_TRACE(returns ? "returning host" : "throwing host");
        bench::SchemeBench b(86);
        if (returns) b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
        SetQmp(b, {{0, 1024, 90}});
        b.badBlocks(0, {992});
        b.build();
        ASSERT_FALSE(b.host().errors().empty());
        EXPECT_THAT(b.host().errors().front().text.value_or(""),
                    ::testing::HasSubstr("Partition End Address exceeds device size."));
        ASSERT_NE(b.scheme(), nullptr);
        EXPECT_EQ(b.powerUp(), 0);
        for (u32 log : {0u, 1u, 500u}) EXPECT_THAT(Translate(b.scheme(), log), ::testing::Each(kNone));
    }
}

}  // namespace
