// "Palm MultiPartition": three partitions from fixed physical starts, reserves
// at the ends of the first two that translate to the top good block, and the
// per-partition bad block checks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mpf/BBMgr_Palm_MultiPartition.h"
#include "mpf_test_util.h"

namespace {

using namespace mpftest;
using ::testing::Contains;
using ::testing::Each;
using ::testing::HasSubstr;

struct Layout {
    u32 bmb = 2, tmb = 3, ts = 100, os = 300;
};

void SetPalm(bench::SchemeBench& b, const Layout& l = {}) {
    b.setting("PMP: BootCode Parition MaxBB", l.bmb)
        .setting("PMP: Tokens Parition MaxBB", l.tmb)
        .setting("PMP: Tokens Parition Physical Block starts", l.ts)
        .setting("PMP: OS Image Parition Physical Block starts", l.os);
}

TEST(PalmMp, TheReservesLeaveTheProgramSelectionWithOneCommit) {
    bench::SchemeBench b(93);
    SetPalm(b);
    ASSERT_TRUE(b.build());
    EXPECT_TRUE(b.host().errors().empty());
    EXPECT_THAT(Deselections(b.host()), ::testing::ElementsAre(98u, 99u, 297u, 298u, 299u));
    EXPECT_EQ(b.host().commits(), 1u);
    EXPECT_THAT(DebugText(), HasSubstr("BBMgr_PalmMP::Initialize ()\nBCPMAXBB=#2, TPMAXBB=#3,TPBS=#100,OPBS=#300\n"));
    // The OS image partition keeps what is left of the allowance of 20.
    EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 1024u - 20 + 3 + 2);
    EXPECT_EQ(b.scheme()->NumBlocksReadGet(), 1009u);
}

TEST(PalmMp, EachPartitionSkipsItsBadBlocksFromItsOwnStart) {
    bench::SchemeBench b(93);
    SetPalm(b);
    b.badBlocks(0, {5});
    b.badBlocks(1, {100});
    b.badBlocks(2, {300, 301});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    b.expectMap(0, {{4, 4}, {5, 6}, {97, 98}, {100, 100}, {300, 300}});
    b.expectMap(1, {{99 - 2, 97}, {100, 101}, {296, 297}, {300, 300}});
    b.expectMap(2, {{100, 100}, {300, 302}, {301, 303}});
    b.expectMap(3, {{0, 0}, {100, 100}, {300, 300}});
    EXPECT_TRUE(b.host().failReports().empty());
}

TEST(PalmMp, AReserveTranslatesToTheTopBlockGoodOnAllSockets) {
    bench::SchemeBench b(93);
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    SetPalm(b);
    b.badBlocks(0, {1023});
    b.badBlocks(3, {1022});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    for (u32 log : {98u, 99u, 297u, 299u}) EXPECT_THAT(Translate(b.scheme(), log), Each(1021u)) << log;
    EXPECT_TRUE(b.host().errors().empty());
}

TEST(PalmMp, NoGoodBlockAboveTheImageForAReserveIsAnErrorAndNoBlock) {
    bench::SchemeBench b(93);
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    SetPalm(b);
    b.badBlocks(0, Up(1009, 1018));
    b.badBlocks(2, Up(1019, 1023));
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    EXPECT_THAT(Translate(b.scheme(), 98), Each(kNone));
    ASSERT_FALSE(b.host().errors().empty());
    EXPECT_EQ(b.host().errors().back().code, 553u);
    EXPECT_EQ(b.host().errors().back().text.value_or(""),
              "Too many BadBlocks ERROR: Please use another chip to load!");
}

struct CheckCase {
    const char* name;
    unsigned socket;
    std::vector<u32> bad;
    const char* line;  ///< the event-log line, null when the socket passes
};
class PalmMpCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(PalmMpCheck, TooManyBadBlocksInTheBootOrTokensPartitionFailTheSocket) {
    const CheckCase& c = GetParam();
    for (bool answer : {true, false}) {
        SCOPED_TRACE(answer ? "host answers true" : "host answers false");
        bench::SchemeBench b(93);
        b.tolerateBadBlocks();
        SetPalm(b);
        b.host().setReportAnswer(answer);
        b.badBlocks(c.socket, c.bad);
        ASSERT_TRUE(b.build());
        const int result = b.powerUp();
        if (c.line == nullptr) {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(b.host().failReports().empty());
            continue;
        }
        EXPECT_EQ(result, answer ? 0 : 1);
        EXPECT_THAT(b.host().eventLog(), Contains(c.line));
        ASSERT_EQ(b.host().failReports().size(), 1u);
        const auto r = b.host().failReports()[0];
        EXPECT_EQ(r.op, AlgorithmTypes::READ);
        EXPECT_EQ(r.mask, 1u << c.socket);
        EXPECT_EQ(r.address, 0u);
        EXPECT_EQ(r.data, 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PalmMpCheck,
    ::testing::Values(
        CheckCase{"ThreeInBootCode", 1, {10, 20, 30}, "There are too many bad blocks#3 in bootcode partition on DUT1 \n"},
        CheckCase{"TwoInBootCode", 1, {10, 99}, nullptr},
        // Block TS counts for the tokens partition, block OS for neither.
        CheckCase{"TokensStartCountsForTokens", 0, {98, 99, 100}, nullptr},
        CheckCase{"FourInTokens", 3, {100, 150, 200, 299}, "There are too many bad blocks#4 in tokens partition on DUT3 \n"},
        CheckCase{"OsStartCountsForNeither", 2, {297, 298, 299, 300, 301}, nullptr},
        CheckCase{"BootCodeIsReportedFirst", 2, {1, 2, 3, 101, 102, 103, 104},
                  "There are too many bad blocks#3 in bootcode partition on DUT2 \n"}),
    [](const auto& p) { return std::string(p.param.name); });

struct RefusedCase {
    const char* name;
    Layout layout;
    const char* missing;  ///< a setting left out, or null
    const char* text;
};
class PalmMpRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(PalmMpRefused, IsError553AndNothingIsProgrammedOrTranslated) {
    const RefusedCase& c = GetParam();
    for (bool returns : {true, false}) {
        SCOPED_TRACE(returns ? "returning host" : "throwing host");
        bench::SchemeBench b(93);
        if (returns) b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
        SetPalm(b, c.layout);
        if (c.missing != nullptr) b.host().removeSetting(c.missing);
        b.build();
        ASSERT_FALSE(b.host().errors().empty());
        EXPECT_EQ(b.host().errors().front().code, 553u);
        EXPECT_EQ(b.host().errors().front().text.value_or(""), c.text);
        if (!returns) continue;
        ASSERT_NE(b.scheme(), nullptr);
        EXPECT_EQ(Deselections(b.host()), Up(0, 1023));
        EXPECT_EQ(b.powerUp(), 0);
        for (u32 log : {0u, 98u, 100u, 300u}) EXPECT_THAT(Translate(b.scheme(), log), Each(kNone)) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PalmMpRefused,
    ::testing::Values(
        RefusedCase{"MissingBootMax", {}, "PMP: BootCode Parition MaxBB",
                    "Missed Special Feature 'PMP: BootCode Parition MaxBB'"},
        RefusedCase{"MissingTokensMax", {}, "PMP: Tokens Parition MaxBB",
                    "Missed Special Feature 'PMP: Tokens Parition MaxBB'"},
        RefusedCase{"MissingTokensStart", {}, "PMP: Tokens Parition Physical Block starts",
                    "Missed PMP: Tokens Parition Physical Block starts'"},
        RefusedCase{"MissingOsStart", {}, "PMP: OS Image Parition Physical Block starts",
                    "Missed PMP: OS Image Parition Physical Block starts'"},
        RefusedCase{"BootMaxAboveTokensStart", {101, 3, 100, 300}, nullptr,
                    "ERROR: m_dwBootCodeMaxBB>m_dwTokensPhyStartBlock"},
        RefusedCase{"TokensMaxFillsItsPartition", {2, 200, 100, 300}, nullptr,
                    "ERROR: m_dwTokensMaxBB>=m_dwOSImagePhyStartBlock-m_dwTokensPhyStartBlock"},
        RefusedCase{"OsBeforeTokens", {2, 3, 300, 100}, nullptr,
                    "ERROR: the OS image partition must start after the tokens partition, on the device"},
        RefusedCase{"OsPastTheDevice", {2, 3, 100, 1024}, nullptr,
                    "ERROR: the OS image partition must start after the tokens partition, on the device"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(PalmMp, ConstructionAndDestructionLines) {
    bbmgr_platform::RecentDebugWritesClear();
    {
        bench::SchemeBench b(93);
        SetPalm(b);
        ASSERT_TRUE(b.build());
        EXPECT_THAT(DebugText(), HasSubstr("BBMgr_PalmMP: contruct\n"));
        bbmgr_platform::RecentDebugWritesClear();
    }
    EXPECT_THAT(DebugText(), HasSubstr("BBMgr_PalmMP: dtor\nBadBlockMgr: dtor\n"));
}

}  // namespace
