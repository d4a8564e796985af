// The replacement rule of the relocation table: the fixed-point form that the
// schemes use against a direct count over the blocks, downward from the pool's
// top and upward from its start, on chosen and on seeded bad block sets.
#include <gtest/gtest.h>

#include <random>

#include "TestSeed.h"
#include "rba/RelocationTable.h"
#include "relocation_model.h"

namespace {

using namespace reloctest;
using Entry = BadBlockMgr::BadBlkTable;

std::vector<Entry> List(const std::set<u32>& bad) {
    std::vector<Entry> l;
    for (u32 b : bad) l.push_back({b, 0});
    return l;
}

/// Every listed block's replacement in both forms.
void ExpectBothFormsAgree(const std::set<u32>& bad, bool downward, u32 from, u32 limit) {
    const std::vector<Entry> l = List(bad);
    for (u32 j = 0; j < l.size(); ++j) {
        const u32 got = downward ? rba::ReplacementDownward(l.data(), static_cast<u32>(l.size()), j, from)
                                 : rba::ReplacementUpward(l.data(), static_cast<u32>(l.size()), j, from, limit);
        const auto want = downward ? CountDown(bad, j, from) : CountUp(bad, j, from, limit);
        ASSERT_EQ(got, want.value_or(rba::kNoBlock)) << Describe(bad) << " entry " << j << (downward ? " down" : " up");
    }
}

struct RuleCase {
    const char* name;
    std::set<u32> bad;
    bool downward;
    u32 from;  ///< downward: the block above the pool; upward: the pool's start
    std::vector<u32> expected;
};

class ReplacementRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ReplacementRule, FixedPointAndDirectCountGiveTheExpectedBlocks) {
    const RuleCase& c = GetParam();
    const std::vector<Entry> l = List(c.bad);
    std::vector<u32> got;
    for (u32 j = 0; j < l.size(); ++j)
        got.push_back(c.downward ? rba::ReplacementDownward(l.data(), static_cast<u32>(l.size()), j, c.from)
                                 : rba::ReplacementUpward(l.data(), static_cast<u32>(l.size()), j, c.from, 1024));
    EXPECT_EQ(got, c.expected);
    ExpectBothFormsAgree(c.bad, c.downward, c.from, 1024);
}

std::set<u32> Range(u32 first, u32 last, std::set<u32> more = {}) {
    for (u32 b = first; b <= last; ++b) more.insert(b);
    return more;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplacementRule,
    ::testing::Values(
        RuleCase{"OneBadBlock", {5}, true, 1024, {1023}},
        // The pool's own bad blocks come last in the list and take the lowest places.
        RuleCase{"PoolBlocksBad", {5, 1010, 1015}, true, 1024, {1023, 1022, 1021}},
        RuleCase{"TopBlockBad", {5, 1023}, true, 1024, {1022, 1021}},
        RuleCase{"TopBlocksBadInARow", {7, 9, 1021, 1022, 1023}, true, 1024, {1020, 1019, 1018, 1017, 1016}},
        RuleCase{"BelowALowerTop", {3, 998, 999}, true, 1000, {997, 996, 995}},
        // Sixteen bad blocks, fifteen of them in a pool of sixteen: the image's
        // one bad block takes the pool's last good block.
        RuleCase{"PoolAllButOneBad", Range(1009, 1023, {5}), true, 1024,
                 {1008, 1007, 1006, 1005, 1004, 1003, 1002, 1001, 1000, 999, 998, 997, 996, 995, 994, 993}},
        RuleCase{"UpwardFromTheStart", {5, 300}, false, 1004, {1004, 1005}},
        RuleCase{"UpwardStartBad", {5, 300, 1004}, false, 1004, {1005, 1006, 1007}},
        RuleCase{"UpwardPastTheDevice", {5, 6, 1022, 1023}, false, 1020, {1020, 1021, rba::kNoBlock, rba::kNoBlock}},
        RuleCase{"DownwardPastBlockZero", {0, 1, 2}, true, 2, {rba::kNoBlock, rba::kNoBlock, rba::kNoBlock}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ReplacementRule, BothFormsAgreeOnSeededBadBlockSets) {
    const unsigned seed = nandtest::TestSeed();
    std::mt19937 rng(seed);
    for (int round = 0; round < 300; ++round) {
        // Clustered sets near the pool make the fixed point take several steps.
        std::set<u32> bad;
        const u32 count = rng() % 40;
        const u32 around = 900 + rng() % 124;
        for (u32 i = 0; i < count; ++i) bad.insert(rng() % 3 == 0 ? rng() % 1024 : (around + rng() % 60) % 1024);
        const u32 top = 1024 - rng() % 64;
        ExpectBothFormsAgree(bad, true, top, 1024);
        ExpectBothFormsAgree(bad, false, 900 + rng() % 124, 1024);
    }
}

}  // namespace
