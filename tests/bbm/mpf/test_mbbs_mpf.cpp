// "Multi bad block scheme multi partition style": the three runs (in place, in
// pairs, skipped) against an independent model, the shortage report of the
// in-place runs, the sockets left out of a page, and the refused settings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "mpf/BBMgr_MBBS_MPF.h"
#include "mpf_test_util.h"

namespace {

using namespace mpftest;
using ::testing::HasSubstr;

/// One partition as the settings give it.
struct MbbsPart {
    u32 start, length, size;
};

/// Partitions 0..n-1 from `parts` (the rest unset); each run end only when given.
void SetMbbs(bench::SchemeBench& b, const std::vector<MbbsPart>& parts, std::optional<u32> b0 = {},
             std::optional<u32> b1 = {}) {
    for (u32 i = 0; i < parts.size(); ++i) {
        const std::string n = "ALG_MBBS: Partition " + std::to_string(i) + " ";
        b.setting(n + "Start", parts[i].start)
            .setting(n + "Length", parts[i].length)
            .setting(n + "Size", parts[i].size);
    }
    if (b0) b.setting("ALG_MBBS: BBS 0 partition", *b0);
    if (b1) b.setting("ALG_MBBS: BBS 1 partition", *b1);
}

/// The model of one socket's map: run 1 in place without its bad blocks, run 2
/// in good pairs, run 3 the k-th good block of the partition; a run 1 or 2
/// partition without room ends its run.
std::vector<u32> ModelMap(const std::vector<MbbsPart>& parts, u32 b0, u32 b1, const std::set<u32>& bad) {
    std::vector<u32> map(1024, kNone);
    bool ended[2] = {false, false};
    for (u32 i = 0; i < parts.size(); ++i) {
        const Part p{parts[i].start, parts[i].start + parts[i].size - 1, parts[i].length};
        if (i > b1) {
            for (u32 log = p.start; log <= p.end; ++log) map[log] = ModelBlock(bad, p, log).value_or(kNone);
            continue;
        }
        const unsigned run = i <= b0 ? 0 : 1;
        if (ended[run]) continue;
        bool any = false;
        for (u32 blk = p.start; blk <= p.end; ++blk) {
            const u32 first = run == 0 ? blk : blk - (blk - p.start) % 2;  // the pair's first block
            const bool good = !bad.count(first) && (run == 0 || !bad.count(first + 1));
            if (good) map[blk] = blk;
            any = any || good;
        }
        ended[run] = !any;
    }
    return map;
}

struct RunCase {
    const char* name;
    std::vector<MbbsPart> parts;
    std::optional<u32> b0, b1;
    std::vector<std::vector<u32>> bad;  ///< per socket index
};

class MbbsRuns : public ::testing::TestWithParam<RunCase> {};

TEST_P(MbbsRuns, EachSocketsMapFollowsItsRunsRule) {
    const RunCase& c = GetParam();
    bench::SchemeBench b(243);
    SetMbbs(b, c.parts, c.b0, c.b1);
    for (unsigned s = 0; s < 4; ++s) b.badBlocks(s, c.bad[s]);
    ASSERT_TRUE(b.build());
    EXPECT_TRUE(b.host().errors().empty());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    for (unsigned s = 0; s < 4; ++s) {
        const std::vector<u32> want =
            ModelMap(c.parts, c.b0.value_or(0), c.b1.value_or(0), {c.bad[s].begin(), c.bad[s].end()});
        for (u32 log = 0; log < 1024; ++log)
            ASSERT_EQ(Translate(b.scheme(), log)[s], want[log]) << "socket " << s << " block " << log;
        // A block left out on a socket gets no page there.
        for (const auto& [page, placed] : b.placed(s))
            EXPECT_NE(want[placed.log_blk], kNone) << "socket " << s << " page " << page;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MbbsRuns,
    ::testing::Values(
        // No run ends: partition 0 in place, the rest skipped.
        RunCase{"Defaults", {{0, 8, 10}, {10, 15, 20}, {40, 5, 8}}, {}, {}, {{3, 12}, {}, {9, 10, 41}, {}}},
        // Partition 1 = [10, 13] in pairs: bad 12 on socket 2 leaves 12 and 13 out there only.
        RunCase{"PairWithBadBlock12", {{0, 8, 10}, {10, 4, 4}, {20, 10, 20}}, 0, 1, {{}, {}, {12}, {}}},
        RunCase{"AllThreeRuns",
                {{0, 4, 6}, {6, 4, 6}, {12, 6, 8}, {20, 7, 9}, {30, 10, 20}, {50, 5, 10}},
                1,
                3,
                {{4, 7, 13, 21, 31}, {5, 12, 29}, {20, 28, 50, 51}, {1, 2, 3}}},
        // An odd run-2 partition tests its last block with the one after its end.
        RunCase{"OddPairAtTheEnd", {{0, 2, 4}, {4, 3, 5}, {9, 3, 5}}, 0, 1, {{9}, {8}, {}, {}}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(MbbsShortage, AnInPlacePartitionWithoutGoodBlocksFailsItsSocketAndEndsItsRun) {
    bench::SchemeBench b(243);
    // Not from block 0: a bad block 0 is a failure of its own.
    SetMbbs(b, {{10, 4, 4}, {14, 4, 4}, {18, 4, 8}}, 1, 1);
    b.badBlocks(1, {10, 11, 12, 13});
    ASSERT_TRUE(b.build());
    EXPECT_EQ(b.powerUp(), 0);  // the others go on
    EXPECT_THAT(b.host().eventLog(), ::testing::Contains("Not enough blocks in partition 0 on SKT 3 \n"));
    ASSERT_EQ(b.host().failReports().size(), 1u);
    EXPECT_EQ(b.host().failReports()[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(b.host().failReports()[0].mask, 0x02);
    EXPECT_EQ(b.host().failReports()[0].data, 1u);
    for (u32 log : {10u, 14u, 17u}) EXPECT_EQ(Translate(b.scheme(), log)[1], kNone) << log;  // the rest of run 1
    EXPECT_EQ(Translate(b.scheme(), 18)[1], 18u);                                            // run 3 goes on
    EXPECT_EQ(Translate(b.scheme(), 14)[0], 14u);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
}

TEST(MbbsBlankCheck, LeavesTheUnmappedBlocksOutOfTheBlankCheckAndHasAMarkTable) {
    bench::SchemeBench b(243);
    SetMbbs(b, {{0, 8, 10}});
    ASSERT_TRUE(b.build());
    EXPECT_TRUE(b.scheme()->BBMDisturbBlankCheck());
    EXPECT_EQ(MarkCodes(b.scheme()).size(), 64u);
}

// --- refused settings ------------------------------------------------------------------------

struct RefusedCase {
    const char* name;
    std::vector<MbbsPart> parts;
    std::optional<u32> b0, b1;
    const char* text;
};

class MbbsRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(MbbsRefused, IsRefusedAtInitializeAndNothingIsMappedOrProgrammed) {
    const RefusedCase& c = GetParam();
    for (const auto mode : {bench::BenchHost::ErrorMode::Return, bench::BenchHost::ErrorMode::Throw}) {
        bench::SchemeBench b(243);
        SetMbbs(b, c.parts, c.b0, c.b1);
        b.host().setErrorMode(mode);
        b.build();
        ASSERT_FALSE(b.host().errors().empty());
        EXPECT_EQ(b.host().errors()[0].code, 553u);
        EXPECT_EQ(b.host().errors()[0].file, "..\\BBMgr_MBBS_MPF");
        EXPECT_THAT(b.host().errors()[0].text.value_or(""), HasSubstr(c.text));
        for (u32 blk = 0; blk < 1024; ++blk) ASSERT_FALSE(b.host().selected(1, blk)) << blk;
        if (b.scheme() == nullptr) continue;
        auto* s = static_cast<BBMgr_MBBS_MPF*>(b.scheme());
        for (u32 i = 0; i < 16; ++i) EXPECT_FALSE(s->IsPartitionUsed(i));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MbbsRefused,
    ::testing::Values(
        RefusedCase{"LengthAboveSize", {{0, 11, 10}}, {}, {}, "Partition size too small for data."},
        RefusedCase{"Partitions0And1Overlap", {{0, 5, 10}, {9, 5, 10}}, {}, {}, "Partition overlap."},
        RefusedCase{"UsedAfterUnused", {{0, 5, 10}, {kNone, 0, 0}, {30, 5, 10}}, {}, {}, "Partition overlap."},
        RefusedCase{"EndPastTheDevice", {{0, 5, 10}, {1000, 5, 30}}, {}, {}, "ALG_MBBS: Partition 1 Size"},
        RefusedCase{"SizeZero", {{0, 5, 10}, {20, 0, 0}}, {}, {}, "Partition 1"},
        RefusedCase{"Partition0UnusedWithDefaults", {}, {}, {}, "ALG_MBBS: Partition 0 Start/Length/Size"},
        RefusedCase{"UnusedInsideRun2", {{0, 5, 10}, {10, 5, 10}}, 0, 2, "ALG_MBBS: Partition 2 Start/Length/Size"},
        RefusedCase{"RunEndAbove15", {{0, 5, 10}}, 16, 16, "ALG_MBBS: BBS 0 partition = 16"},
        RefusedCase{"Run2EndsBeforeRun1", {{0, 5, 10}, {10, 5, 10}, {20, 5, 10}}, 2, 1, "BBS Partition index error."},
        RefusedCase{"OddPairAtTheDevicesEnd", {{0, 5, 10}, {1021, 2, 3}}, 0, 1, "BBS 2 must be aligned to 2."}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
