// "Skip Avaya" (267): the whole-device skip with the partitions' gaps out of the
// program selection and the per-socket partition head in page 0 of logical
// block 0, checked against a head written here from the head's field offsets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "BBMgrHelpers.h"
#include "BchAvaya.h"
#include "mpf/BBMgr_Skip_Avaya.h"
#include "mpf_test_util.h"

namespace {

using namespace mpftest;
using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

constexpr u32 kBlock = 64 * 2048;  // main-area bytes per block
const char* const kNames[9] = {"boot1", "boot2", "ctrl", "nvdata", "k0", "k1", "root0", "root1", "AvayaFS"};

/// Partitions 1 = 0-9 (8 data blocks), 2 = 10-99 (80), 3 to 9 = ten blocks each from 100 (5 each).
std::vector<Part> NineParts() {
    std::vector<Part> parts{{0, 9, 8}, {10, 99, 80}};
    for (u32 k = 0; k < 7; ++k) parts.push_back({100 + 10 * k, 109 + 10 * k, 5});
    return parts;
}

/// Whole-device skip: logical block x is the x-th good block from block 0.
u32 Skip(const std::set<u32>& bad, u32 x) {
    u32 b = 0;
    for (;; ++b) {
        if (bad.count(b)) continue;
        if (x-- == 0) return b;
    }
}

/// The head as the target reads it: magic, count, nine entries, each starting
/// where the previous one's room ends.
std::vector<u8> ModelHead(const std::vector<Part>& parts, const std::set<u32>& bad) {
    std::vector<u8> head(428, 0);
    StoreLE32(head.data(), 0xB005F1ADu);
    StoreLE32(head.data() + 4, 9);
    u32 start = Skip(bad, parts[0].start) * kBlock;
    for (u32 e = 0; e < 9; ++e) {
        u8* entry = head.data() + 8 + 28 * e;
        const u32 room = (Skip(bad, parts[e].end) - start / kBlock + 1) * kBlock;
        StoreLE32(entry, start);
        StoreLE32(entry + 4, parts[e].length * kBlock);
        StoreLE32(entry + 8, room);
        std::memcpy(entry + 12, kNames[e], std::strlen(kNames[e]));
        start += room;
    }
    return head;
}

TEST(SkipAvaya, EachSocketGetsItsHeadWithItsCodesAndTheSkipPlacesTheImage) {
    bench::SchemeBench b(267);
    const auto parts = NineParts();
    SetQmp(b, parts);
    const std::set<u32> bad1{3};
    b.badBlocks(1, {3});
    b.badBlocks(2, {5, 100});
    ASSERT_TRUE(b.build());
    EXPECT_THAT(DebugText(), HasSubstr("m_blocksize = 0x20000\n"));
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    b.expectMap(1, {{2, 2}, {3, 4}, {169, 170}});

    const std::set<u32> bads[4] = {{}, bad1, {5, 100}, {}};
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        const std::vector<u8> page = b.pageBytes(s, Skip(bads[s], 0), 0);
        ASSERT_EQ(page.size(), 2112u);
        const std::vector<u8> want = ModelHead(parts, bads[s]);
        EXPECT_THAT(std::vector<u8>(page.begin(), page.begin() + 428), ElementsAreArray(want));
        EXPECT_THAT(std::vector<u8>(page.begin(), page.begin() + 8), ElementsAreArray({0xAD, 0xF1, 0x05, 0xB0, 9, 0, 0, 0}));
        for (u32 i = 428; i < 2048; ++i) ASSERT_EQ(page[i], 0xFF) << i;
        EXPECT_EQ(page[2048], 0xFF);
        EXPECT_EQ(page[2049], 0x85);
        EXPECT_EQ(page[2050], 0x19);
        for (u32 q = 0; q < 4; ++q) {
            std::vector<u8> sector(page.begin() + 512 * q, page.begin() + 512 * (q + 1));
            u8 parity[13];
            ASSERT_EQ(avaya_bch::bch_ecc(sector.data(), 512, parity, 13, 8), 0);
            EXPECT_THAT(std::vector<u8>(page.begin() + 2048 + 16 * q + 3, page.begin() + 2048 + 16 * q + 16),
                        ElementsAreArray(parity))
                << q;
        }
    }
    // A bad block 3 on socket 1: partition 1 ends on 10, so entry 0 has room for 11 blocks
    // and entry 1 starts at block 11 there only.
    const u8* h1 = dynamic_cast<BBMgr_Skip_Avaya&>(*b.scheme()).Head(1);
    const u8* h0 = dynamic_cast<BBMgr_Skip_Avaya&>(*b.scheme()).Head(0);
    EXPECT_EQ(LoadLE32(h1 + 16), 11 * kBlock);
    EXPECT_EQ(LoadLE32(h1 + 36), 11 * kBlock);
    EXPECT_EQ(LoadLE32(h0 + 16), 10 * kBlock);
    EXPECT_EQ(LoadLE32(h0 + 36), 10 * kBlock);
    EXPECT_EQ(LoadLE32(h0 + 12), 8 * kBlock);
}

TEST(SkipAvaya, GapsAndTailLeaveTheSelectionButBlockZeroStays) {
    bench::SchemeBench b(267);
    SetQmp(b, NineParts());
    ASSERT_TRUE(b.build());
    for (u32 blk : {0u, 7u, 10u, 89u, 100u, 104u}) EXPECT_TRUE(b.host().selected(1, blk)) << blk;
    for (u32 blk : {8u, 9u, 90u, 99u, 105u, 109u, 165u, 1023u}) EXPECT_FALSE(b.host().selected(1, blk)) << blk;
    EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 1004u);
}

TEST(SkipAvaya, APartitionNotFollowingItsPredecessorPostsBothLinesAndRaises40) {
    bench::SchemeBench b(267);
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    auto parts = NineParts();
    parts[1].start = 12;
    SetQmp(b, parts);
    b.build();
    EXPECT_THAT(b.host().eventLog(), Contains("BBMgr_Skip_Avaya::Initialize===> Partition table check failed!"));
    EXPECT_THAT(b.host().eventLog(), Contains("Partition 1 start 12 not contiguous with Parition 0 end 9\n"));
    ASSERT_EQ(b.host().errors().size(), 1u);
    EXPECT_EQ(b.host().errors()[0].code, 40u);
    EXPECT_FALSE(b.host().errors()[0].text.has_value());
    EXPECT_EQ(b.host().errors()[0].file, "..\\BBMgr_Skip_Avaya");
}

TEST(SkipAvaya, FewerThanNinePartitionsRaise40NamingTheMissingOneAndWriteNoHead) {
    bench::SchemeBench b(267);
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    SetQmp(b, {{0, 9, 8}, {10, 99, 80}});
    ASSERT_TRUE(b.build());
    EXPECT_TRUE(b.host().errors().empty());
    EXPECT_EQ(b.powerUp(), 0);
    ASSERT_EQ(b.host().errors().size(), 1u);
    EXPECT_EQ(b.host().errors()[0].code, 40u);
    EXPECT_THAT(b.host().errors()[0].text.value_or(""), HasSubstr("partition 3 is not set"));
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.pageBytes(0, 0, 0).empty());  // the head page is left out
    EXPECT_FALSE(b.pageBytes(0, 0, 1).empty());
}

TEST(SkipAvaya, APartitionEndSkippedPastTheDeviceWritesNoHead) {
    bench::SchemeBench b(267);
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    auto parts = NineParts();
    parts[8].end = 1023;
    SetQmp(b, parts);
    b.badBlocks(3, {500});
    ASSERT_TRUE(b.build());
    EXPECT_EQ(b.powerUp(), 0);
    ASSERT_FALSE(b.host().errors().empty());
    EXPECT_EQ(b.host().errors()[0].code, 40u);
    ASSERT_TRUE(b.program());
    for (unsigned s = 0; s < 4; ++s) EXPECT_TRUE(b.pageBytes(s, 0, 0).empty()) << s;
}

}  // namespace
