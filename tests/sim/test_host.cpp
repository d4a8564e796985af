#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "HostErrorHandler.h"
#include "SimProgrammer.h"
#include "ose/OseSim.h"

namespace {

class HostTest : public ::testing::Test {
protected:
    sim::SimProgrammer prog;
    // Refers into prog, so it must stay declared after it: members are initialised in declaration
    // order.
    sim::SimHost& host = prog.host();
};

TEST_F(HostTest, MissingSettingLeavesTheValueAndTextsComeFromHostMemory) {
    // The odd start value shows that a failed lookup does not write to the output, so a caller's
    // default survives.
    std::uint32_t v = 1234;
    EXPECT_FALSE(host.SFValueGet("Verify After Programming", &v));
    EXPECT_EQ(v, 1234u);
    host.setValue("Verify After Programming", 1);
    EXPECT_TRUE(host.SFValueGet("Verify After Programming", &v));
    EXPECT_EQ(v, 1u);
    host.setText("Partition table", "a,b");
    char* t = nullptr;
    EXPECT_FALSE(host.SFValueGet("Partition table", &v));  // a text is no number
    ASSERT_TRUE(host.SFStringGet("Partition table", &t));
    EXPECT_STREQ(t, "a,b");
    // The text was handed out as a block of host memory; the caller owns it and must give it back
    // with MemFree.
    EXPECT_EQ(host.liveBlocks(), 1u);
    host.MemFree(t);
    EXPECT_EQ(host.liveBlocks(), 0u);
}

// The record of the settings read: each name once however often it is asked
// (a long fuzz run asks millions of times), with the kind it was asked as.
TEST_F(HostTest, SettingQueriesNameEachSettingOnceWithItsKind) {
    std::uint32_t v = 0;
    char* t = nullptr;
    for (int k = 0; k < 1000; ++k) host.SFValueGet("Verify Level", &v);
    host.SFStringGet("SIGNATURE", &t);
    host.SFValueGet("SIGNATURE", &v);
    EXPECT_EQ(host.settingQueries(), (std::vector<std::string>{"Verify Level", "SIGNATURE"}));
    EXPECT_EQ(host.settingsAskedAsNumber(), (std::set<std::string>{"Verify Level", "SIGNATURE"}));
    EXPECT_EQ(host.settingsAskedAsText(), (std::set<std::string>{"SIGNATURE"}));
    for (std::size_t k = 0; k < sim::SimHost::kMaxQueryNames + 10; ++k) host.SFValueGet(std::to_string(k).c_str(), &v);
    EXPECT_EQ(host.settingQueries().size(), sim::SimHost::kMaxQueryNames);
    host.clearSettingQueries();
    EXPECT_TRUE(host.settingQueries().empty());
    EXPECT_TRUE(host.settingsAskedAsText().empty());
}

TEST_F(HostTest, ErrorThrowEndsTheOperationOrReturnsPerMode) {
    EXPECT_THROW(host.ErrorThrow(553, 10, "f.cpp", "Missing parameter: x"), HostErrorAbort);
    host.setErrorMode(sim::SimHost::ErrorMode::Return);
    // A null text is accepted and recorded as absent, not as an empty string.
    host.ErrorThrow(31, 11, "g.cpp", nullptr);
    {
        // Throw mode is restored first, so that the scope object alone is what holds back the
        // exception.
        host.setErrorMode(sim::SimHost::ErrorMode::Throw);
        HostNoThrowScope noThrow;  // building or destroying: recorded, never thrown
        host.ErrorThrow(32, 12, "h.cpp", "assert failed: x");
    }
    const auto e = host.errors();
    // All three errors are recorded, whether or not they were thrown.
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].code, 553u);
    EXPECT_TRUE(e[0].thrown);
    EXPECT_EQ(e[0].text.value_or(""), "Missing parameter: x");
    EXPECT_EQ(e[1].code, 31u);
    EXPECT_FALSE(e[1].thrown);
    EXPECT_FALSE(e[1].text.has_value());
    EXPECT_FALSE(e[2].thrown);
    EXPECT_EQ(e[2].file, "h.cpp");
    EXPECT_EQ(e[2].line, 12);
}

// An error the algorithm raises inside its own handler resumes there, on a
// throwing and on a returning host, and is recorded as handled; outside the
// handler the same error is not.
TEST_F(HostTest, AnErrorInsideTheAlgorithmsHandlerResumesThereAndIsRecordedAsHandled) {
    for (const auto mode : {sim::SimHost::ErrorMode::Throw, sim::SimHost::ErrorMode::Return}) {
        host.clearErrors();
        host.setErrorMode(mode);
        bool after = false;
        const bool ran = RunHandled([&] {
            host.ErrorThrow(553, 20, "f.cpp", "Missing parameter: Partition 2 ID");
            after = true;  // a returning host comes back here; the step itself says it failed
            return false;
        });
        EXPECT_FALSE(ran);
        EXPECT_EQ(after, mode == sim::SimHost::ErrorMode::Return);
        EXPECT_TRUE(RunHandled([] { return true; }));
        EXPECT_FALSE(HostErrorHandlerScope::active());
        if (mode == sim::SimHost::ErrorMode::Throw)
            EXPECT_THROW(host.ErrorThrow(553, 21, "f.cpp", "outside"), HostErrorAbort);
        else
            host.ErrorThrow(553, 21, "f.cpp", "outside");
        const auto e = host.errors();
        ASSERT_EQ(e.size(), 2u);
        EXPECT_TRUE(e[0].handled);
        EXPECT_EQ(e[0].thrown, mode == sim::SimHost::ErrorMode::Throw);
        EXPECT_FALSE(e[1].handled);
    }
}

TEST_F(HostTest, AllocationFailuresCanBeInjectedAndMemoryIsPoisoned) {
    // Two independent triggers: the second call fails by its number, the third by its size of
    // 4096, and the fourth matches neither and succeeds.
    host.failAllocNth(2);
    host.failAllocSize(4096);
    void* a = host.MemAlloc(16);
    void* b = host.MemAlloc(16);
    void* c = host.MemAlloc(4096);
    void* d = host.MemAlloc(16);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(c, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(d)[15], sim::SimHost::kPoison);
    // Refused allocations count as calls too.
    EXPECT_EQ(host.allocCalls(), 4u);
    host.MemFree(a);
    host.MemFree(d);
}

TEST_F(HostTest, LeaksDoubleAndForeignFreesAreViolations) {
    std::vector<std::string> seen;
    host.setViolationHandler([&](const std::string& w) { seen.push_back(w); });
    void* a = host.MemAlloc(8);
    host.MemFree(a);
    host.MemFree(a);
    int local = 0;
    host.MemFree(&local);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[0].find("double free"), std::string::npos);
    EXPECT_NE(seen[1].find("never gave"), std::string::npos);

    std::vector<std::string> leaks;
    {
        // The leak is reported when this inner host is destroyed, so the list it writes to is
        // declared outside the block.
        sim::SimHost other;
        other.setViolationHandler([&](const std::string& w) { leaks.push_back(w); });
        (void)other.MemAlloc(100);
    }
    ASSERT_EQ(leaks.size(), 1u);
    EXPECT_NE(leaks[0].find("leaked"), std::string::npos);
}

TEST_F(HostTest, SocketStatesLiveInTheFpgaSocketRegister) {
    hw::Reg16Ptr reg6(sim::addr::fpgaReg(6));
    EXPECT_EQ(static_cast<std::uint16_t>(*reg6) >> 12, 0xF);
    // The first argument is the state, the second the socket number. State 4 clears the socket's
    // bit, turning 0xF into 0xE.
    host.SocketStateSet(4, 4);  // socket number 4 = index 0
    EXPECT_EQ(static_cast<std::uint16_t>(*reg6) >> 12, 0xE);
    EXPECT_EQ(host.SocketStateGet(4), 4);
    EXPECT_EQ(host.SocketStateGet(1), 1);
    *reg6 = 0x8123;  // only index 3 = socket number 1 active
    EXPECT_EQ(host.SocketStateGet(1), 1);
    EXPECT_EQ(host.SocketStateGet(2), 4);
    EXPECT_EQ(host.activeMask(), 0x8);
    // State 1 makes socket number 2 active again: index 2 is register bit 14, so 0x8123 becomes
    // 0xC123.
    host.SocketStateSet(1, 2);
    EXPECT_EQ(static_cast<std::uint16_t>(*reg6), 0xC123);  // low bits kept
}

TEST_F(HostTest, ImageBufGetAnswersShortAtTheImageEnd) {
    std::vector<std::uint8_t> img(1000);
    for (std::size_t i = 0; i < img.size(); ++i) img[i] = static_cast<std::uint8_t>(i);
    host.setImage(img);
    std::vector<std::uint8_t> buf(64, 0xEE);
    std::uint8_t* p = buf.data();
    // Only 1000 - 990 = 10 bytes are left, so 10 are copied and the rest of the buffer keeps its
    // 0xEE filler.
    EXPECT_EQ(host.ImageBufGet(990, &p, 64), 10u);
    EXPECT_EQ(buf[0], img[990]);
    EXPECT_EQ(buf[9], img[999]);
    EXPECT_EQ(buf[10], 0xEE);
    // An offset exactly at the end is no error, just an empty answer.
    EXPECT_EQ(host.ImageBufGet(1000, &p, 64), 0u);
    EXPECT_STREQ(host.JobInfoStrGet(18), "1000");
}

struct PolicyCase {
    sim::SimHost::ReportPolicy policy;
    std::uint8_t failing;
    bool answer;
    std::uint8_t activeAfter;
};

// The policy's numeric value indexes the name table, so the table must follow the enumerator
// order. The mask keeps the names unique, as in DropFailingMask3 and DropFailingMask15.
std::string PolicyCaseName(const ::testing::TestParamInfo<PolicyCase>& info) {
    static const char* const kNames[] = {"AlwaysTrue", "AlwaysFalse", "DropFailing"};
    return std::string(kNames[static_cast<int>(info.param.policy)]) + "Mask" + std::to_string(info.param.failing);
}

class ReportPolicyTest : public HostTest, public ::testing::WithParamInterface<PolicyCase> {};

TEST_P(ReportPolicyTest, AnswersPerPolicy) {
    const auto& c = GetParam();
    host.setReportPolicy(c.policy);
    EXPECT_EQ(host.SocketFailReport(AlgorithmTypes::PROGRAM, c.failing, 0x5003, 0xAB), c.answer);
    EXPECT_EQ(host.activeMask(), c.activeAfter);
    const auto r = host.failReports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].op, AlgorithmTypes::PROGRAM);
    EXPECT_EQ(r[0].mask, c.failing);
    EXPECT_EQ(r[0].address, 0x5003u);
    EXPECT_EQ(r[0].data, 0xAB);
}

// DropFailing clears the failing sockets and answers whether any remain: 0xF without 0x3 leaves
// 0xC and true, without 0xF leaves 0 and false. The two fixed policies leave the active mask
// alone.
INSTANTIATE_TEST_SUITE_P(Policies, ReportPolicyTest,
                         ::testing::Values(PolicyCase{sim::SimHost::ReportPolicy::AlwaysTrue, 0x3, true, 0xF},
                                           PolicyCase{sim::SimHost::ReportPolicy::AlwaysFalse, 0x3, false, 0xF},
                                           PolicyCase{sim::SimHost::ReportPolicy::DropFailing, 0x3, true, 0xC},
                                           PolicyCase{sim::SimHost::ReportPolicy::DropFailing, 0xF, false, 0x0}),
                         PolicyCaseName);

TEST_F(HostTest, StopRequestAfterNCallsAndCallsRecordedInOrder) {
    // Two checks pass and the third asks for the stop.
    host.stopAfter(2);
    EXPECT_EQ(host.SysEventCheck(), 0);
    EXPECT_EQ(host.SysEventCheck(), 0);
    EXPECT_NE(host.SysEventCheck(), 0);

    std::vector<PIN_NAME_E> pins;
    host.onPinLevel = [&](PIN_NAME_E p, PIN_LEVEL_E) { pins.push_back(p); };
    host.Supply1Set(180, 1);
    host.PinLevelSet(CE2, LOW, 0, 0);
    host.PowerStateSet(1);
    using C = sim::SimHost::Call;
    // The log keeps just the first two arguments of PinLevelSet, and the SysEventCheck calls above
    // do not appear in it.
    EXPECT_EQ(host.calls(),
              (std::vector<C>{{"Supply1Set", {180, 1}}, {"PinLevelSet", {CE2, LOW}}, {"PowerStateSet", {1}}}));
    EXPECT_EQ(pins, std::vector<PIN_NAME_E>{CE2});
}

TEST_F(HostTest, SelectionsPerBlockTakeEffectAtOnce) {
    EXPECT_TRUE(host.SectorSelectGet(1, 5));
    host.SectorSelectSet(1, 5, false);
    EXPECT_FALSE(host.SectorSelectGet(1, 5));
    EXPECT_TRUE(host.SectorSelectGet(0, 5));
    // The change was already visible before this call; here the commit is only checked to be
    // counted.
    host.SectorSelectCommit();
    EXPECT_EQ(host.commits(), 1u);
}

}  // namespace
