// "PAN No Map Config style" through the scheme test bench: the boot area per
// geometry, the replacements counted down from its top, the allowance of bad
// blocks and the sockets whose reserve runs out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "SchemeBench.h"

namespace {

using bench::u32;
using ::testing::Contains;

constexpr u32 kPan = 169;
constexpr u32 kNone = 0xFFFFFFFFu;

/// The model: the m-th listed bad block of the data part takes the (m + 1)-th
/// good block from the boot area's top down; none when that leaves the reserve.
std::map<u32, u32> Model(const std::set<u32>& bad, u32 boot, u32 reserve, u32 image) {
    std::map<u32, u32> map;
    for (u32 b = 0; b < image; ++b) map[b] = b;
    u32 m = 0;
    for (u32 b : bad) {
        if (b >= boot - reserve) break;
        u32 seen = 0, r = boot;
        while (seen <= m && r > boot - reserve) {
            --r;
            if (!bad.count(r)) ++seen;
        }
        map[b] = seen > m ? r : kNone;
        ++m;
    }
    return map;
}

struct GeometryRow {
    const char* name;
    u32 mainWords, pages, spareWords, boot, reserve;
};

class PanGeometry : public ::testing::TestWithParam<GeometryRow> {};

TEST_P(PanGeometry, BootAreaReplacementsAndSelection) {
    const GeometryRow& row = GetParam();
    bench::Geometry g;
    g.main_words = row.mainWords;
    g.pages_per_blk = row.pages;
    g.spare_words = row.spareWords;
    g.dev_blocks = 1024;
    g.img_blocks = 1024;
    const u32 data = row.boot - row.reserve;
    // Block 10 and 20 in the data part, one reserve block bad, one above the area.
    const std::set<u32> bad = {10, 20, row.boot - 3, row.boot + 5};
    const std::set<u32> none;
    bench::SchemeBench b(kPan, g);
    b.badBlocks(0, {bad.begin(), bad.end()});
    ASSERT_TRUE(b.build());
    EXPECT_EQ(b.scheme()->NumBlocksProgGet(), data);
    EXPECT_TRUE(b.host().selected(1, data - 1));
    EXPECT_FALSE(b.host().selected(1, data));
    EXPECT_FALSE(b.host().selected(1, 1023));
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    b.expectMap(0, Model(bad, row.boot, row.reserve, data));
    b.expectMap(1, Model(none, row.boot, row.reserve, data));
    EXPECT_TRUE(b.ok()) << b.report();
}

INSTANTIATE_TEST_SUITE_P(Rows, PanGeometry,
                         ::testing::Values(GeometryRow{"SmallPage", 512, 32, 16, 1024, 32},
                                           GeometryRow{"ThisDevice", 2048, 64, 64, 512, 32},
                                           GeometryRow{"FourK", 4096, 64, 128, 256, 16}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(PanNoMapConfig, TheExample) {
    // 512 boot blocks, reserve 32; bad 10, 20, 509, 511: 10 -> 510, 20 -> 508.
    bench::SchemeBench b(kPan);
    b.badBlocks(2, {10, 20, 509, 511});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    b.expectMap(2, {{10, 510}, {20, 508}, {11, 11}, {479, 479}});
    EXPECT_TRUE(b.ok()) << b.report();
}

TEST(PanNoMapConfig, TheAllowanceCountsOnlyTheBootArea) {
    struct Case {
        const char* name;
        std::optional<u32> allowed;
        std::vector<u32> bad;
        bool fails;
    };
    std::vector<u32> thirtyThree, thirtyTwoAndAbove;
    for (u32 i = 0; i < 33; ++i) thirtyThree.push_back(100 + i);
    for (u32 i = 0; i < 32; ++i) thirtyTwoAndAbove.push_back(100 + i);
    for (u32 b = 600; b < 610; ++b) thirtyTwoAndAbove.push_back(b);
    const std::vector<Case> cases = {
        {"DefaultIsTheReserve", std::nullopt, thirtyTwoAndAbove, false},
        {"OneMoreThanTheReserve", std::nullopt, thirtyThree, true},
        {"ASmallerAllowance", 3, {5, 6, 7, 508}, true},
        {"TheAllowanceMet", 4, {5, 6, 7, 508}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bench::Geometry g;
        g.blk_bad_max = 60;
        bench::SchemeBench b(kPan, g);
        if (c.allowed) b.setting("# of Allowable Bad Blocks in Boot Area", *c.allowed);
        b.badBlocks(1, c.bad);
        ASSERT_TRUE(b.build());
        EXPECT_EQ(b.powerUp(), 0);
        const auto reports = b.host().failReports();
        EXPECT_EQ(reports.empty(), !c.fails);
        for (const auto& r : reports) EXPECT_EQ(r.mask, 0x02);
        const auto log = b.host().eventLog();
        const bool logged = std::any_of(log.begin(), log.end(), [](const auto& l) {
            return l.rfind("Too many bad blocks in Boot Storage Area of SKT3", 0) == 0;
        });
        EXPECT_EQ(logged, c.fails);
    }
}

TEST(PanNoMapConfig, AReserveThatRunsOutFailsThatSocketOnly) {
    // 31 data bad blocks and two reserve blocks bad: the reserve has 30 good blocks.
    std::vector<u32> bad;
    for (u32 i = 0; i < 31; ++i) bad.push_back(200 + i);
    bad.push_back(500);
    bad.push_back(501);
    bench::Geometry g;
    g.blk_bad_max = 40;
    bench::SchemeBench b(kPan, g);
    b.setting("# of Allowable Bad Blocks in Boot Area", 40);
    b.badBlocks(3, bad);
    b.badBlocks(0, {7});
    ASSERT_TRUE(b.build());
    EXPECT_EQ(b.powerUp(), 0);
    EXPECT_TRUE(b.host().errors().empty());
    const auto reports = b.host().failReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].mask, 0x08);
    EXPECT_THAT(b.host().eventLog(), Contains("Too many bad blocks in Device: no reserve block left on SKT1"));
    b.activeMask(0x07);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    b.expectMap(0, {{7, 511}});
    std::array<u32, 4> phys{};
    b.scheme()->BlockNumTranslate(230, phys.data());
    EXPECT_EQ(phys[3], kNone);
    b.scheme()->BlockNumTranslate(229, phys.data());
    EXPECT_EQ(phys[3], 480u);
}

TEST(PanNoMapConfig, GeometriesOutsideTheTableAreRefused) {
    bench::Geometry g;
    g.main_words = 512;
    g.spare_words = 16;  // 512-byte pages with 64 pages per block
    bench::Geometry small;
    small.dev_blocks = 256;
    small.img_blocks = 256;
    for (const auto& [geo, code] : {std::pair{g, 40u}, std::pair{small, 553u}}) {
        for (bool returning : {false, true}) {
            SCOPED_TRACE(::testing::Message() << code << (returning ? " returning" : " throwing"));
            bench::SchemeBench b(kPan, geo);
            if (returning) b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
            EXPECT_EQ(b.build(), returning);
            ASSERT_EQ(b.host().errors().size(), 1u);
            EXPECT_EQ(b.host().errors()[0].code, code);
            if (code == 40) {
                EXPECT_EQ(b.host().errors()[0].text.value_or(""), "Device with these parameters is not found in table");
            }
            if (!returning) continue;
            EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 0u);
            EXPECT_EQ(b.powerUp(), 0);
            ASSERT_TRUE(b.program());
            EXPECT_TRUE(b.placed(0).empty());
        }
    }
}

}  // namespace
