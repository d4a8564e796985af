// The table-block placer: tables top-down over a socket's good blocks inside an
// area, and what each shortage rule does (fail the socket, leave the tables
// out, raise), against a model that lists the area's good blocks from its top.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "mpf/TablePlacement.h"
#include "mpf_test_util.h"

namespace {

using namespace mpftest;
using mpf::ShortageRule;
using mpf::TableArea;

/// Scheme None on the bench, its lists filled by a power-up: a plain manager to place on.
struct Placer {
    bench::SchemeBench b{0};
    explicit Placer(const std::vector<u32>& bad, unsigned socket = 1, u8 active = 0x0F) {
        b.badBlocks(socket, bad).activeMask(active).tolerateBadBlocks();
        b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
        EXPECT_TRUE(b.build());
        b.powerUp();
        b.host().clearEventLog();
    }
    BadBlockMgr& mgr() { return *b.scheme(); }
};

TableArea Area(u32 top, u32 lowest, u32 tables, u32 required = TableArea::kAll, u32 maxMove = TableArea::kAnyMove) {
    TableArea a;
    a.top = top;
    a.lowest = lowest;
    a.tables = tables;
    a.required = required;
    a.maxMove = maxMove;
    return a;
}

ShortageRule Rule(ShortageRule::Action action, bool keepNone = false) {
    ShortageRule r;
    r.action = action;
    r.text = "No room for the tables on DUT%d";
    r.keepNone = keepNone;
    r.file = "..\\Test";
    return r;
}

constexpr auto kFail = ShortageRule::Action::FailSocket;
constexpr auto kLeave = ShortageRule::Action::LeaveOut;
constexpr auto kRaise = ShortageRule::Action::Raise;

struct PlaceCase {
    const char* name;
    std::vector<u32> bad;  ///< socket index 1's
    TableArea area;
    ShortageRule rule;
    std::vector<u32> blocks;  ///< expected, table 0 first
    bool shortage;
};

class TablePlacer : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(TablePlacer, PlacesTopDownAndAppliesItsRuleToAShortage) {
    const PlaceCase& c = GetParam();
    Placer p(c.bad);
    const mpf::TablePlacement got = mpf::PlaceTables(p.mgr(), 1, c.area, c.rule);
    EXPECT_EQ(got.blocks, c.blocks);
    EXPECT_EQ(got.shortage, c.shortage);
    const auto fails = p.b.host().failReports();
    const bool failed = c.shortage && c.rule.action == kFail;
    ASSERT_EQ(fails.size(), failed ? 1u : 0u);
    const bool raised = c.shortage && c.rule.action == kRaise;
    EXPECT_EQ(p.b.host().errorCodes(), raised ? std::vector<u32>{40} : std::vector<u32>{});
    if (failed) {
        EXPECT_EQ(fails[0].op, AlgorithmTypes::READ);
        EXPECT_EQ(fails[0].mask, 0x02);
        EXPECT_EQ(fails[0].address, 0u);
        EXPECT_EQ(fails[0].data, 1u);
        EXPECT_THAT(p.b.host().eventLog(), ::testing::ElementsAre("No room for the tables on DUT3"));
    }
}

constexpr u32 kNo = mpf::kNoTableBlock;

INSTANTIATE_TEST_SUITE_P(
    Cases, TablePlacer,
    ::testing::Values(
        PlaceCase{"NoBadBlocks", {}, Area(1023, 1000, 2), Rule(kFail), {1023, 1022}, false},
        PlaceCase{"BadBlocksStepDown", {1021, 1023}, Area(1023, 1000, 3), Rule(kFail), {1022, 1020, 1019}, false},
        PlaceCase{"BlocksAboveTheTopAreNotLookedAt", {1023, 1000}, Area(1022, 900, 2), Rule(kFail), {1022, 1021},
                  false},
        PlaceCase{"ShortageFailsTheSocket", {1022, 1023}, Area(1023, 1021, 2), Rule(kFail), {1021, kNo}, true},
        PlaceCase{"ShortageLeavesTheTableOut", {1022, 1023}, Area(1023, 1021, 2), Rule(kLeave), {1021, kNo}, true},
        PlaceCase{"ShortageRaises", {1022, 1023}, Area(1023, 1021, 2), Rule(kRaise), {1021, kNo}, true},
        PlaceCase{"ShortKeepsNone", {1022, 1023}, Area(1023, 1021, 2), Rule(kFail, true), {kNo, kNo}, true},
        PlaceCase{"TheLowestBlockBad", {1020}, Area(1023, 1020, 4), Rule(kFail), {1023, 1022, 1021, kNo}, true},
        PlaceCase{"TheLowestBlockBadWithRoomAbove", {1020}, Area(1023, 1020, 3), Rule(kFail), {1023, 1022, 1021},
                  false},
        PlaceCase{"EveryBlockOfTheAreaBad", {1020, 1021, 1022, 1023}, Area(1023, 1020, 1), Rule(kFail), {kNo}, true},
        PlaceCase{"NoRoomAtAll", {}, Area(5, 6, 1), Rule(kFail), {kNo}, true},
        PlaceCase{"DownToBlockZero", {1}, Area(2, 0, 3), Rule(kFail), {2, 0, kNo}, true},
        PlaceCase{"OnlyTheRequiredCount", {1021, 1022}, Area(1023, 1020, 4, 2), Rule(kFail), {1023, 1020, kNo, kNo},
                  false},
        PlaceCase{"RequiredNotReached", {1021, 1022}, Area(1023, 1021, 4, 2), Rule(kFail), {1023, kNo, kNo, kNo},
                  true},
        PlaceCase{"MovedWithinTheLimit", {1022}, Area(1023, 1000, 2, TableArea::kAll, 1), Rule(kFail), {1023, 1021},
                  false},
        PlaceCase{"MovedTooFar", {1021, 1022}, Area(1023, 1000, 2, TableArea::kAll, 1), Rule(kFail), {1023, kNo},
                  true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(TablePlacer, AShortageTextNamesTheBadCountThePartitionAndTheSocket) {
    Placer p({1023, 1022, 1021}, 3);
    ShortageRule r = Rule(kFail);
    r.text = "Too many bad (%d) blocks in part %d on DUT%d";
    r.args = ShortageRule::Text::BadPartitionSocket;
    r.addressIsBadCount = true;
    r.data = 0x4444;
    mpf::PlaceTables(p.mgr(), 3, Area(1023, 1021, 1), r, {3, 1});
    EXPECT_THAT(p.b.host().eventLog(), ::testing::ElementsAre("Too many bad (3) blocks in part 1 on DUT1"));
    ASSERT_EQ(p.b.host().failReports().size(), 1u);
    EXPECT_EQ(p.b.host().failReports()[0].mask, 0x08);
    EXPECT_EQ(p.b.host().failReports()[0].address, 3u);
    EXPECT_EQ(p.b.host().failReports()[0].data, 0x4444);
}

TEST(TablePlacer, AnInactiveSocketIsSparedWhenTheRuleSaysSo) {
    for (const auto action : {kFail, kRaise}) {
        Placer p({}, 1, 0x0D);
        ShortageRule r = Rule(action);
        r.activeOnly = true;
        const auto got = mpf::PlaceTables(p.mgr(), 1, Area(5, 6, 1), r);
        EXPECT_TRUE(got.shortage);
        EXPECT_TRUE(p.b.host().failReports().empty());
        EXPECT_TRUE(p.b.host().errorCodes().empty());
        r.activeOnly = false;
        mpf::PlaceTables(p.mgr(), 1, Area(5, 6, 1), r);
        EXPECT_EQ(p.b.host().failReports().size() + p.b.host().errorCodes().size(), 1u);
    }
}

TEST(TablePlacer, EveryTableIsTheNextGoodBlockDownAsAModelListsThem) {
    std::mt19937 rng(nandtest::TestSeed());
    for (int round = 0; round < 40; ++round) {
        std::set<u32> bad;
        const u32 count = rng() % 20;
        while (bad.size() < count) bad.insert(1000 + rng() % 24);
        Placer p({bad.begin(), bad.end()});
        const u32 lowest = 1000 + rng() % 10, tables = 1 + rng() % 12;
        std::vector<u32> model;
        for (u32 b = 1023; b >= lowest && model.size() < tables; --b)
            if (!bad.count(b)) model.push_back(b);
        const bool shortage = model.size() < tables;
        model.resize(tables, kNo);
        const auto got = mpf::PlaceTables(p.mgr(), 1, Area(1023, lowest, tables), Rule(kLeave));
        EXPECT_EQ(got.blocks, model) << "round " << round;
        EXPECT_EQ(got.shortage, shortage);
        for (u32 k = 0; k < tables; ++k) EXPECT_EQ(mpf::TableBlock(p.mgr(), 1, Area(1023, lowest, tables), k), model[k]);
    }
}

TEST(TablePlacer, TheTopDownSkipCountsGoodBlocksDownFromTheDevicesTop) {
    // Bad blocks at the top, at block 0 and in between; the model counts down.
    const std::vector<u32> bad{0, 1, 500, 1021, 1023};
    Placer p(bad);
    std::vector<u32> good;
    for (u32 b = 1024; b-- > 0;)
        if (std::find(bad.begin(), bad.end(), b) == bad.end()) good.push_back(b);
    for (u32 d = 1; d <= 1024; ++d)
        EXPECT_EQ(mpf::TopDownBlock(p.mgr(), 1, 1024 - d), d <= good.size() ? good[d - 1] : kNo) << "d " << d;
    EXPECT_EQ(mpf::TopDownBlock(p.mgr(), 1, 1024), 1024u) << "past the device: unchanged";
    EXPECT_EQ(mpf::TopDownBlock(p.mgr(), 0, 7), 7u) << "a socket without bad blocks";
}

}  // namespace
