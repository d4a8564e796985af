// The Qualcomm EFS schemes (9, 56, 43): the boot/code partition from block 0,
// the EFS area from the device FS start, the gap between them, each scheme's
// bad block check and the settings that are refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mpf/BBMgr_Qualcomm6280EFS.h"
#include "mpf/BBMgr_QualcommEFS.h"
#include "mpf/BBMgr_QualcommSkipEFS.h"
#include "mpf_test_util.h"

namespace {

using namespace mpftest;
using ::testing::Contains;
using ::testing::Each;
using ::testing::HasSubstr;

struct Efs {
    u32 boot, img, dev;
};

void SetEfs(bench::SchemeBench& b, const Efs& e) {
    b.setting("EFS: Boot/Code Partition Size", e.boot)
        .setting("EFS: Image Start block", e.img)
        .setting("EFS: Device Start block", e.dev);
}

QualcommEfsScheme* Scheme(bench::SchemeBench& b) { return static_cast<QualcommEfsScheme*>(b.scheme()); }

class EfsAllIds : public ::testing::TestWithParam<u32> {};

TEST_P(EfsAllIds, TheDefaultsLeaveTheEfsAreaEmptyAndTheGapUnselected) {
    bench::SchemeBench b(GetParam());
    ASSERT_TRUE(b.build());
    EXPECT_TRUE(b.host().errors().empty());
    EXPECT_EQ(Scheme(b)->BootSize(), 900u);
    EXPECT_EQ(Scheme(b)->ImageFsStart(), 1023u);
    EXPECT_EQ(Scheme(b)->DeviceFsStart(), 1023u);
    EXPECT_EQ(Scheme(b)->Padding(), 123u);
    EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 1004u);
    EXPECT_EQ(Deselections(b.host()), Up(900, 1022));
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    EXPECT_EQ(Translate(b.scheme(), 899), std::vector<u32>(4, 899));
    // Only the skip variant lays the gap, below the device FS start.
    for (u32 log : {900u, 1003u})
        EXPECT_THAT(Translate(b.scheme(), log), Each(GetParam() == 43 ? log : kNone)) << log;
}

TEST_P(EfsAllIds, BootGapAndEfsAreaEachSkipTheirBadBlocks) {
    const u32 id = GetParam();
    bench::SchemeBench b(id);
    SetEfs(b, {100, 200, 300});
    b.badBlocks(0, {5, 301});
    ASSERT_TRUE(b.build());
    EXPECT_EQ(Scheme(b)->Padding(), 200u);
    EXPECT_EQ(Deselections(b.host()), Up(100, 199));
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    b.expectMap(0, {{4, 4}, {5, 6}, {99, 100}, {200, 300}, {201, 302}, {922, 1023}});
    // What would run off the device has no block.
    EXPECT_EQ(Translate(b.scheme(), 923)[0], kNone);
    b.expectMap(1, {{5, 5}, {99, 99}, {200, 300}, {201, 301}});
    const u32 gap = Translate(b.scheme(), 150)[0];
    EXPECT_EQ(gap, id == 43 ? 151u : kNone);
    EXPECT_EQ(Translate(b.scheme(), 150)[1], id == 43 ? 150u : kNone);
    EXPECT_TRUE(b.host().failReports().empty());
}

TEST_P(EfsAllIds, ABadDeviceFsStartFailsOnlyTheMsm6100Style) {
    const u32 id = GetParam();
    bench::SchemeBench b(id);
    SetEfs(b, {100, 200, 300});
    b.badBlocks(0, {300});
    ASSERT_TRUE(b.build());
    EXPECT_EQ(b.powerUp(), 0);
    if (id == 9) {
        EXPECT_THAT(b.host().eventLog(), Contains("Device FS Start block is bad on DUT 4."));
        ASSERT_EQ(b.host().failReports().size(), 1u);
        EXPECT_EQ(b.host().failReports()[0].mask, 0x01);
        EXPECT_EQ(b.host().failReports()[0].op, AlgorithmTypes::READ);
    } else {
        EXPECT_TRUE(b.host().failReports().empty());
        EXPECT_EQ(Translate(b.scheme(), 200)[0], 301u);
    }
}

TEST_P(EfsAllIds, SettingsThatDoNotFitTheDeviceAreRefusedAndNothingIsSelectedOrMapped) {
    const Efs cases[] = {{1025, 1023, 1023}, {100, 1024, 1023}, {100, 200, 1024}, {300, 300, 200}};
    for (const Efs& e : cases) {
        SCOPED_TRACE(::testing::Message() << e.boot << " " << e.img << " " << e.dev);
        bench::SchemeBench b(GetParam());
        b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
        SetEfs(b, e);
        b.build();
        ASSERT_EQ(b.host().errors().size(), 1u);
        EXPECT_EQ(b.host().errors()[0].code, 553u);
        EXPECT_EQ(Deselections(b.host()), Up(0, 1023));
        EXPECT_EQ(b.powerUp(), 0);
        for (u32 log : {0u, 150u, 250u}) EXPECT_THAT(Translate(b.scheme(), log), Each(kNone)) << log;
    }
}

TEST_P(EfsAllIds, AnImageFsStartAboveTheDeviceFsStartIsReportedAndThePaddingKept) {
    bench::SchemeBench b(GetParam());
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    SetEfs(b, {100, 500, 400});
    b.build();
    ASSERT_EQ(b.host().errors().size(), 1u);
    EXPECT_EQ(b.host().errors()[0].code, 553u);
    EXPECT_EQ(b.host().errors()[0].text.value_or(""), "Device FS start is less than the Image FS start.");
    EXPECT_EQ(Scheme(b)->Padding(), 123u);
}

TEST_P(EfsAllIds, AnImageFsStartBelowTheBootSizeStartsTheEfsAreaAfterTheBootPartition) {
    // I below B: no gap; the logical blocks from B on go to D and up.
    bench::SchemeBench b(GetParam());
    SetEfs(b, {100, 50, 300});
    b.badBlocks(2, {60, 301});
    ASSERT_TRUE(b.build());
    EXPECT_TRUE(b.host().errors().empty());
    EXPECT_TRUE(Deselections(b.host()).empty());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    b.expectMap(0, {{50, 50}, {99, 99}, {100, 300}, {150, 350}});
    b.expectMap(2, {{59, 59}, {60, 61}, {99, 100}, {100, 300}, {101, 302}});
}

TEST_P(EfsAllIds, WithAThrowingHostARefusedSettingEndsTheBuildAndNothingIsMappedLater) {
    const Efs cases[] = {{1025, 1023, 1023}, {100, 1024, 1023}, {300, 300, 200}, {100, 500, 400}};
    for (const Efs& e : cases) {
        SCOPED_TRACE(::testing::Message() << e.boot << " " << e.img << " " << e.dev);
        bench::SchemeBench b(GetParam());
        SetEfs(b, e);
        EXPECT_FALSE(b.build());
        EXPECT_EQ(b.host().errorCodes(), std::vector<u32>{553});
        ASSERT_NE(b.scheme(), nullptr);
        b.powerUp();
        for (u32 log : {0u, 150u, 450u, 1003u}) EXPECT_THAT(Translate(b.scheme(), log), Each(kNone)) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(Ids, EfsAllIds, ::testing::Values(9u, 56u, 43u));

struct CheckCase {
    u32 id;
    std::vector<u32> bad;  ///< on socket index 2, with B 100, I 103, D 103 (padding 3)
    const char* line;      ///< null: the socket passes
};
class EfsSocketCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(EfsSocketCheck, ASocketBeyondItsPaddingFailsAlone) {
    const CheckCase& c = GetParam();
    for (bool answer : {true, false}) {
        bench::SchemeBench b(c.id);
        b.tolerateBadBlocks();
        b.host().setReportAnswer(answer);
        SetEfs(b, {100, 103, 103});
        b.badBlocks(2, c.bad);
        ASSERT_TRUE(b.build());
        const int result = b.powerUp();
        if (c.line == nullptr) {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(b.host().failReports().empty());
            EXPECT_NE(Translate(b.scheme(), 0)[2], kNone);
            continue;
        }
        EXPECT_EQ(result, answer ? 0 : 1);
        EXPECT_THAT(b.host().eventLog(), Contains(c.line));
        ASSERT_EQ(b.host().failReports().size(), 1u);
        EXPECT_EQ(b.host().failReports()[0].mask, 0x04);
        // A false answer ends the power-up before any map is built.
        if (!answer) {
            EXPECT_EQ(Translate(b.scheme(), 0)[0], kNone);
        }
    }
}

constexpr const char* kPadding =
    "There are too many bad blocks before the FS start on the device need:3 blocks of padding on DUT2 \n";

INSTANTIATE_TEST_SUITE_P(
    Cases, EfsSocketCheck,
    ::testing::Values(CheckCase{9, {1, 2, 3}, nullptr}, CheckCase{9, {1, 2, 3, 4}, kPadding},
                      CheckCase{9, {1, 2, 3, 500}, nullptr},
                      CheckCase{43, {1, 2, 103}, nullptr}, CheckCase{43, {1, 2, 3, 103}, kPadding},
                      CheckCase{43, {1, 2, 3, 500}, nullptr},
                      CheckCase{56, {1, 103, 500}, nullptr},
                      CheckCase{56, {1, 2, 500, 900}, "Reserved block array too small, need:4 blocks on DUT2 \n"}));

TEST(EfsSkip, TheGapStopsBelowTheDeviceFsStartAndTheRestLeavesTheEraseSelection) {
    bench::SchemeBench b(43);
    SetEfs(b, {100, 200, 150});
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);  // I > D is reported
    b.badBlocks(1, {120});
    b.build();
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    b.expectMap(0, {{100, 100}, {149, 149}, {200, 150}});
    b.expectMap(1, {{119, 119}, {120, 121}, {148, 149}, {200, 150}});
    EXPECT_EQ(Translate(b.scheme(), 150)[0], kNone);
    EXPECT_EQ(Translate(b.scheme(), 149)[1], kNone);
    std::vector<u32> eraseOff;
    for (const auto& c : b.host().selectChanges())
        if (c.kind == 0 && !c.on) eraseOff.push_back(c.block);
    // Per socket the blocks left without a place; socket 1 loses one more.
    EXPECT_THAT(eraseOff, Contains(149u));
    EXPECT_THAT(eraseOff, Contains(150u));
    EXPECT_THAT(eraseOff, ::testing::Not(Contains(148u)));
}

struct DtorCase {
    u32 id;
    const char* lines;
};
class EfsLines : public ::testing::TestWithParam<DtorCase> {};

TEST_P(EfsLines, DestructionWritesItsLinesAndReturnsTheMaps) {
    bench::BenchHost host;
    host.setValue("Bad block handling type", GetParam().id);
    BadBlockMgr::BB_SCHEME_PARAMS p{1024, 1024, 64, 20, 2048, 64, &host, 8, 0, 0, 0, 0, 0};
    const std::size_t live = host.liveBlocks();
    BadBlockMgr* scheme = BadBlockMgr::Construct(&p);
    ASSERT_NE(scheme, nullptr);
    scheme->Initialize();
    bbmgr_platform::RecentDebugWritesClear();
    scheme->DeleteObj();
    EXPECT_EQ(host.liveBlocks(), live);
    EXPECT_EQ(DebugText(), std::string(GetParam().lines) + "BBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
}

INSTANTIATE_TEST_SUITE_P(Ids, EfsLines,
                         ::testing::Values(DtorCase{9, "BBMgr_QualcommEFS: dtor\n"},
                                           DtorCase{56, "BBMgr_Qualcomm6280EFS: dtor\nBBMgr_QualcommEFS: dtor\n"},
                                           DtorCase{43, "BBMgr_QualcommSkipEFS: dtor\n"}));

}  // namespace
