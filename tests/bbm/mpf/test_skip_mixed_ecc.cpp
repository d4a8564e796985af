// "Skip with mixed ECC": the QMP placement with the device's on-chip ECC
// expected from partition 2's start on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mpf/BBMgr_Skip_MixedECC.h"
#include "mpf_test_util.h"

namespace {

using namespace mpftest;

struct EccCase {
    const char* name;
    std::vector<Part> parts;
    std::vector<std::pair<int, u8>> states;  ///< logical block, expected state
};
class MixedEcc : public ::testing::TestWithParam<EccCase> {};

constexpr u8 kNoEcc = ONCHIP_ECC_NONE;
constexpr u8 kEcc = ONCHIP_ECC_EXPECTED;

TEST_P(MixedEcc, TheOnChipEccIsExpectedFromPartitionTwosStartOn) {
    bench::SchemeBench b(259);
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    SetQmp(b, GetParam().parts);
    ASSERT_TRUE(b.build());
    for (const auto& [blk, state] : GetParam().states)
        EXPECT_EQ(b.scheme()->QueryExpOnChipECCState(blk), state) << blk;
    EXPECT_FALSE(b.scheme()->HasSpecialBBmark());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MixedEcc,
    ::testing::Values(
        EccCase{"TwoPartitions",
                {{0, 99, 90}, {100, 199, 90}},
                {{0, kNoEcc}, {95, kNoEcc}, {99, kNoEcc}, {100, kEcc}, {199, kEcc}, {200, kEcc}, {1023, kEcc}}},
        EccCase{"GapBeforePartitionTwo",
                {{0, 49, 40}, {300, 399, 90}},
                {{60, kNoEcc}, {299, kNoEcc}, {300, kEcc}, {500, kEcc}}},
        EccCase{"PartitionTwoUnused", {{0, 99, 90}}, {{0, kNoEcc}, {100, kNoEcc}, {1023, kNoEcc}}},
        // A refused table has no partition 2.
        EccCase{"RefusedTable", {{0, 99, 90}, {50, 199, 90}}, {{0, kNoEcc}, {100, kNoEcc}, {1023, kNoEcc}}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(MixedEccPlacement, IsTheQmpPlacementWithTheImagePagesForAllSockets) {
    bench::SchemeBench b(259);
    SetQmp(b, {{10, 99, 80}, {100, 199, 90}});
    b.badBlocks(1, {12, 13});
    b.badBlocks(2, Up(100, 110));  // one more than the reserve of 10
    ASSERT_TRUE(b.build());
    EXPECT_THAT(Deselections(b.host()), ::testing::ElementsAreArray(Cat(Cat(Down(190, 1023), Down(90, 99)), Down(0, 9))));
    EXPECT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    b.expectMap(1, {{10, 10}, {12, 14}, {89, 91}, {100, 100}});
    b.expectMap(0, {{12, 12}, {100, 100}});
    EXPECT_THAT(b.host().eventLog(), ::testing::Contains("Not enough blocks in partition 1 on SKT 2 \n"));
    ASSERT_EQ(b.host().failReports().size(), 1u);
    EXPECT_EQ(b.host().failReports()[0].mask, 0x04);
    b.expectPage(1, 14, 3, b.imagePage(12, 3));

}

}  // namespace
