// The zone schemes: 1000 logical blocks in each zone of 1024 physical blocks,
// bad blocks skipped inside their zone only, and the sockets refused whose zone
// cannot hold its logical blocks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "BBMgrPlatform.h"
#include "SchemeBench.h"
#include "skip/BBMgr_1000_Logical_Block_Skip.h"
#include "skip/BBMgr_1000_Logical_Block_Skip_2.h"

namespace {

using bench::u32;

/// A device of `zones` zones whose page count does not enter the placement.
bench::Geometry Zones(u32 blocks, u32 badMax = 40) {
    bench::Geometry g;
    g.dev_blocks = blocks;
    g.img_blocks = blocks;
    g.blk_bad_max = badMax;
    g.pages_per_blk = 2;
    return g;
}

std::vector<u32> Consecutive(u32 first, u32 count) {
    std::vector<u32> v;
    for (u32 i = 0; i < count; ++i) v.push_back(first + i);
    return v;
}

TEST(SkipZones, ZoneMapsWithoutBadBlocks) {
    struct Case {
        u32 id, blocks, logical;
        std::map<u32, u32> map;
    };
    const Case cases[] = {
        {21, 2048, 2001, {{0, 0}, {1, 1}, {1000, 1000}, {1001, 1024}, {2000, 2023}}},
        {54, 2048, 2000, {{0, 0}, {999, 999}, {1000, 1024}, {1999, 2023}}},
        {21, 1024, 1001, {{0, 0}, {1000, 1000}}},
        {54, 1024, 1000, {{0, 0}, {999, 999}}},
        // A partial last zone holds no logical block: it has no spare blocks.
        {21, 1536, 1001, {{1000, 1000}}},
        {54, 1536, 1000, {{999, 999}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "ID " << c.id << ", " << c.blocks << " blocks");
        bench::SchemeBench b(c.id, Zones(c.blocks));
        ASSERT_TRUE(b.build());
        ASSERT_EQ(b.powerUp(), 0);
        EXPECT_EQ(b.scheme()->NumBlocksProgGet(), c.logical);
        EXPECT_EQ(b.scheme()->NumBlocksReadGet(), c.logical);
        ASSERT_TRUE(b.program());
        EXPECT_EQ(b.translations().size(), c.logical);
        for (unsigned s = 0; s < 4; ++s) b.expectMap(s, c.map);
        EXPECT_TRUE(b.ok()) << b.report();
    }
}

TEST(SkipZones, BadBlocksMoveOnlyTheBlocksOfTheirOwnZone) {
    struct Case {
        u32 id;
        std::map<u32, u32> onSocket1;
    };
    // Socket 1: bad blocks 3 and 4 in zone 0, 1030 in zone 1.
    const Case cases[] = {
        {21, {{2, 2}, {3, 5}, {1000, 1002}, {1001, 1024}, {1006, 1029}, {1007, 1031}, {2000, 2024}}},
        {54, {{2, 2}, {3, 5}, {999, 1001}, {1000, 1024}, {1005, 1029}, {1006, 1031}, {1999, 2024}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        bench::SchemeBench b(c.id, Zones(2048));
        b.badBlocks(1, {3, 4, 1030});
        ASSERT_TRUE(b.build());
        ASSERT_EQ(b.powerUp(), 0);
        ASSERT_TRUE(b.program());
        b.expectMap(1, c.onSocket1);
        b.expectMap(0, {{3, 3}, {1007, c.id == 21 ? 1030u : 1031u}});
        EXPECT_TRUE(b.ok()) << b.report();
        EXPECT_TRUE(b.host().errors().empty());
    }
}

TEST(SkipZones, ASocketWhoseZoneHoldsMoreThanTheLimitIsRefused) {
    struct Case {
        u32 id, zone, bad;
        bool refused;
    };
    const Case cases[] = {
        {21, 1, 22, false}, {21, 1, 23, true}, {21, 0, 23, true},
        {54, 1, 24, false}, {54, 1, 25, true}, {54, 0, 25, true},
    };
    for (const Case& c : cases) {
        for (const bool hostGoesOn : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "ID " << c.id << " zone " << c.zone << " with " << c.bad
                                              << " bad blocks, host goes on " << hostGoesOn);
            bench::SchemeBench b(c.id, Zones(2048));
            // Every other block from the zone's start, the other sockets clean
            // but for one bad block in the same zone.
            std::vector<u32> bad;
            for (u32 i = 0; i < c.bad; ++i) bad.push_back(1024 * c.zone + 1 + 2 * i);
            b.badBlocks(0, bad).badBlocks(3, {1024 * c.zone + 7});
            ASSERT_TRUE(b.build());
            b.host().setReportAnswer(hostGoesOn);
            const int result = b.powerUp();
            if (!c.refused) {
                EXPECT_EQ(result, 0);
                EXPECT_TRUE(b.host().failReports().empty());
                continue;
            }
            EXPECT_EQ(result, hostGoesOn ? 0 : 1);
            const std::string text = "Too many bad blocks in DUT1 (Zone " + std::to_string(c.zone) + ": " +
                                     std::to_string(c.bad) + " blks)";
            EXPECT_THAT(b.host().eventLog(), ::testing::Contains(text));
            ASSERT_EQ(b.host().failReports().size(), 1u);
            EXPECT_EQ(b.host().failReports()[0].op, AlgorithmTypes::READ);
            EXPECT_EQ(b.host().failReports()[0].mask, 0x01);
            EXPECT_EQ(b.host().failReports()[0].address, 0u);
            EXPECT_EQ(b.host().failReports()[0].data, 1u);
        }
    }
}

TEST(SkipZones, AnOverflowingZoneWouldPutTwoLogicalBlocksOnOneBlock) {
    // Why ID 54 refuses a zone over its 24 spare blocks: its last logical
    // blocks would land on the next zone's first blocks, which the next zone's
    // own first logical blocks take too.
    bench::SchemeBench b(54, Zones(2048));
    b.badBlocks(2, Consecutive(100, 25));
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_EQ(b.host().failReports().size(), 1u);
    EXPECT_EQ(b.host().failReports()[0].mask, 0x04);
    EXPECT_TRUE(b.host().eventLogContains("Too many bad blocks in DUT3 (Zone 0: 25 blks)"));

    // The engine leaves the refused socket out of the job: nothing collides.
    b.activeMask(0x0B);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();

    // Had it been kept, logical 999 and 1000 would share block 1024.
    b.activeMask(0x0F);
    ASSERT_TRUE(b.program());
    EXPECT_THAT(b.report(), ::testing::HasSubstr("two logical blocks on one physical block: socket 2 logical 1000 "
                                                 "-> physical 1024 (also logical 999)"));
}

TEST(SkipZones, DevicesWithoutAWholeZoneAreRefused) {
    for (const u32 id : {21u, 54u}) {
        SCOPED_TRACE(id);
        bench::SchemeBench b(id, Zones(512));
        b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
        ASSERT_TRUE(b.build());
        ASSERT_EQ(b.host().errors().size(), 1u);
        EXPECT_EQ(b.host().errors()[0].code, 553u);
        EXPECT_EQ(b.host().errors()[0].text, "Device does not contain the correct number of blocks for this method");
        EXPECT_EQ(b.scheme()->m_bbm_initialized, 1u) << "the base initialisation still runs";
        EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 0u) << "no zone, no logical block";
    }
}

TEST(SkipZones, MarkOffsetSettingOfTheFirstSchemeOnly) {
    struct Case {
        u32 id;
        std::optional<u32> value;
        u32 mainWords;
        u32 offset;
        bool error;
    };
    const Case cases[] = {
        {21, 1, 2048, 53, false}, {21, 1, 512, 0, true},   {21, 0, 2048, 0, false},
        {21, 2, 2048, 0, false},  {21, std::nullopt, 2048, 0, false}, {54, 1, 2048, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "ID " << c.id << " value " << c.value.value_or(999) << " main words "
                                          << c.mainWords);
        bench::Geometry g = Zones(1024);
        g.main_words = c.mainWords;
        g.spare_words = c.mainWords / 32;
        bench::SchemeBench b(c.id, g);
        if (c.value) b.setting("Bad Block Marker Offset", *c.value);
        b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
        ASSERT_TRUE(b.build());
        EXPECT_EQ(b.scheme()->GetBadBlockMarkOffset(), c.offset);
        if (c.error) {
            ASSERT_EQ(b.host().errors().size(), 1u);
            EXPECT_EQ(b.host().errors()[0].code, 553u);
            EXPECT_EQ(b.host().errors()[0].file, "..\\BBMgr_1000_Logical_Block_Skip");
            EXPECT_EQ(b.host().errors()[0].text, "Invalid setting for \"BB Marker Offset\"");
        } else {
            EXPECT_TRUE(b.host().errors().empty());
        }
    }
}

TEST(SkipZones, ClassesAndDestructorLines) {
    struct Case {
        u32 id;
        const std::type_info& type;
        const char* lines;
    };
    for (const Case c : {Case{21, typeid(BBMgr_1000_Logical_Block_Skip),
                              "BBMgr_1000_Logical_Block_Skip: dtor\nBadBlockMgr: dtor\n"},
                         Case{54, typeid(BBMgr_2_1000_LogBlock_Skip),
                              "BBMgr_2_1000_LogBlock_Skip: dtor\nBadBlockMgr: dtor\n"}}) {
        SCOPED_TRACE(c.id);
        {
            bench::SchemeBench b(c.id);
            ASSERT_TRUE(b.build());
            EXPECT_TRUE(typeid(*b.scheme()) == c.type);
            bbmgr_platform::RecentDebugWritesClear();
        }
        const std::string lines = bench::DebugText();
        EXPECT_EQ(lines, c.lines);
    }
}

}  // namespace
