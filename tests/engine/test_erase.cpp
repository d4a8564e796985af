// Erase and blank check on the processor path.
#include <gtest/gtest.h>

#include "test_ops_rig.h"

namespace {

using ops::OpsRig;

// Devices whose factory marks go with an erase, as many real parts' do.
sim::SimProgrammer::Options marksLostOnErase() {
    sim::SimProgrammer::Options opt;
    // With this policy an erase also wipes the factory mark, so the tests below can tell an erased
    // bad block from a skipped one by what is left to find at power-down.
    opt.nand.badMarkErase = sim::BadMarkErasePolicy::Lose;
    return opt;
}

// With no bad-block scheme, Erase passes over the marked block 40 like the others and still
// answers 0. The loss only shows at PowerDown, which compares the marks again and reports the
// difference as a READ error.
TEST(Erase, NoneErasesBadBlocksTooAndPowerDownReportsTheChange) {
    OpsRig r(marksLostOnErase());
    r.setBad(2, {40});
    auto& n = r.init();  // None
    n.PowerUp();
    EXPECT_EQ(n.Erase(), 0);
    EXPECT_TRUE(r.d(2).blockErased(40));
    n.PowerDown();
    const auto rep = r.reports(AlgorithmTypes::READ);
    ASSERT_EQ(rep.size(), 1u);
    // The mask has one bit per socket: only socket 2 changed, so 1 << 2 = 0x4. The address stays
    // 0, and the block number appears only in the posted text.
    EXPECT_EQ(rep[0].mask, 0x4);
    EXPECT_EQ(rep[0].address, 0u);
    EXPECT_TRUE(r.posted("Inconsistent Bad Block Info: Block 40 was 0x4, now it's 0x0"));
}

// Skipping is decided per socket, not per block. Block 4 is bad on sockets 1 and 3, so sockets 0
// and 2 still erase it; block 9 is bad on socket 3 alone, so socket 1 erases it.
TEST(Erase, OtherSchemesLeaveEachSocketsBadBlocks) {
    OpsRig r(marksLostOnErase());
    r.setBad(1, {4});
    r.setBad(3, {4, 9});
    auto& n = r.initTestScheme();
    n.PowerUp();
    EXPECT_EQ(n.Erase(), 0);
    EXPECT_EQ(r.d(1).eraseCount(4), 0u);
    EXPECT_EQ(r.d(3).eraseCount(9), 0u);
    EXPECT_EQ(r.d(0).eraseCount(4), 1u);
    EXPECT_EQ(r.d(2).eraseCount(4), 1u);
    EXPECT_EQ(r.d(1).eraseCount(9), 1u);
    EXPECT_EQ(r.host().activeMask(), 0x0F);  // every socket back on
    n.PowerDown();
    // Since no marked block was erased, the marks survive even under the losing policy and
    // power-down has no change to report.
    EXPECT_TRUE(r.reports(AlgorithmTypes::READ).empty());
}

// The host deselects blocks 4 to 11 while the scheme counts 8 blocks. Block 5 lies below 8, so its
// deselection holds; block 9 is deselected as well but lies past the count, so it is erased, as is
// the last block, 1023.
TEST(Erase, BlocksPastTheSchemesCountAreErasedWithoutAsking) {
    OpsRig r;
    TestScheme::config().progBlocks = 8;
    for (std::uint32_t b = 4; b < 12; ++b) r.host().select(0, b, false);
    auto& n = r.initTestScheme();
    n.PowerUp();
    EXPECT_EQ(n.Erase(), 0);
    EXPECT_EQ(r.d(0).eraseCount(3), 1u);
    EXPECT_EQ(r.d(0).eraseCount(5), 0u);
    EXPECT_EQ(r.d(0).eraseCount(9), 1u);
    EXPECT_EQ(r.d(0).eraseCount(1023), 1u);
}

struct EraseFailCase {
    const char* name;
    sim::SimHost::ReportPolicy policy;
    // The value Erase must return under this policy: 0 when the host says to go on, 10 when it
    // says to stop.
    int want;
};
class EraseFailure : public ::testing::TestWithParam<EraseFailCase> {};

TEST_P(EraseFailure, ReportedWithTheBlock) {
    OpsRig r;
    // The fault sits in block 2 of socket 3, so block 3 on the healthy socket 0 shows whether the
    // erase went on.
    r.d(3).inject({sim::NandFault::Kind::EraseFail, 2, sim::NandFault::kAny, 0, 0, false});
    r.host().setReportPolicy(GetParam().policy);
    auto& n = r.init();
    n.PowerUp();
    EXPECT_EQ(n.Erase(), GetParam().want);
    const auto rep = r.reports(AlgorithmTypes::ERASE);
    ASSERT_EQ(rep.size(), 1u);
    EXPECT_EQ(rep[0].mask, 0x8);
    // The block index starts at bit 12 of the address, so block 2 is reported as 0x2000.
    EXPECT_EQ(rep[0].address, 2u << 12);
    // A host that answers true lets the loop reach block 3 and Erase ends with 0; an answer of
    // false stops it before that block.
    EXPECT_EQ(r.d(0).eraseCount(3), GetParam().want == 0 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Answers, EraseFailure,
                         ::testing::Values(EraseFailCase{"GoOn", sim::SimHost::ReportPolicy::AlwaysTrue, 0},
                                           EraseFailCase{"Stop", sim::SimHost::ReportPolicy::AlwaysFalse, 10}),
                         [](const ::testing::TestParamInfo<EraseFailCase>& p) { return std::string(p.param.name); });

TEST(BlankCheck, FindsAProgrammedBitWithItsWordAddress) {
    OpsRig r;
    // Only blocks 0 to 7 stay selected, which keeps the run short and makes block 7 the last one
    // looked at.
    for (std::uint32_t b = 8; b < 1024; ++b) r.host().select(1, b, false);
    auto page = ops::markedPage(9);
    page[100] = 0xFE;
    r.d(2).loadPage(7, 5, page);
    auto& n = r.init();
    n.PowerUp();
    EXPECT_EQ(n.BlankCheck(), 0);
    auto rep = r.reports(AlgorithmTypes::BLANKCHECK);
    ASSERT_EQ(rep.size(), 1u);
    EXPECT_EQ(rep[0].mask, 0x4);
    // The word offset is added to the page address: block 7, page 5 gives 0x7005, and word 100
    // makes it 0x7069.
    EXPECT_EQ(rep[0].address, ((7u << 12) | 5) + 100);
    EXPECT_EQ(rep[0].data, 0xFFFF);
    r.host().setReportPolicy(sim::SimHost::ReportPolicy::AlwaysFalse);
    // Page and finding are the same as before; only the host's refusal turns the answer from 0
    // into 3.
    EXPECT_EQ(n.BlankCheck(), 3);
}

// A record asking for a second read confirm after the read-back command
// ("CmdFlags" bit 4) has it in verify only: the blank check's read phase
// confirms each page once.
TEST(BlankCheck, ReadsEachPageWithOneConfirm) {
    OpsRig r;
    for (std::uint32_t b = 2; b < 1024; ++b) r.host().select(1, b, false);
    auto& n = r.init();
    n.PowerUp();
    r.parms.CmdFlags |= 0x10;  // the engine reads its record in place
    // Tracing starts after power-up, so the count below holds only the blank check's own commands.
    r.traceOn();
    EXPECT_EQ(n.BlankCheck(), 0);
    EXPECT_TRUE(r.reports(AlgorithmTypes::BLANKCHECK).empty());
    // Blocks 0 and 1 remain selected, so one confirm a page gives 2 * kPages; a second confirm
    // would push the count above that.
    EXPECT_EQ(r.commandCount(0x30), 2u * ops::kPages);
}

TEST(BlankCheck, SchemeWithoutPageZeroDataLeavesTheBlockOut) {
    OpsRig r;
    for (std::uint32_t b = 4; b < 1024; ++b) r.host().select(1, b, false);
    TestScheme::config().disturbBlankCheck = true;
    TestScheme::config().translate = [](TestScheme&, std::uint32_t log, std::uint32_t* phys) {
        for (int i = 0; i < 4; ++i) phys[i] = log;
    };
    TestScheme::config().pageData = [](TestScheme& self, std::uint32_t blk, std::uint32_t page,
                                       BadBlockMgr::DATA_MODE_E& mode, std::uint8_t** data, ImagePageInfo& info) {
        self.BadBlockMgr::PageDataGet(blk, page, mode, data, info);
        if (blk == 2) data[0] = nullptr;
    };
    auto page = ops::markedPage(9);
    page[0] = 0x00;
    for (int s = 0; s < 4; ++s) r.d(s).loadPage(2, 0, page);  // the scheme's own data
    auto& n = r.initTestScheme();
    n.PowerUp();
    const std::size_t live = r.host().liveBlocks();
    const unsigned allocs = r.host().allocCalls();
    EXPECT_EQ(n.BlankCheck(), 0);
    EXPECT_TRUE(r.reports(AlgorithmTypes::BLANKCHECK).empty());
    EXPECT_GT(r.host().allocCalls(), allocs);  // the scheme's window took host memory
    EXPECT_EQ(live, r.host().liveBlocks());  // and gave it back
}

// The scheme's one-block window needs host memory: without it the blank check
// raises 553 and answers 3, reading nothing.
TEST(BlankCheck, NoMemoryForTheSchemeWindow) {
    OpsRig r;
    TestScheme::config().disturbBlankCheck = true;
    auto& n = r.initTestScheme();
    n.PowerUp();
    // In this mode the error is recorded instead of thrown, so the call can come back with its own
    // answer of 3.
    r.host().setErrorMode(sim::SimHost::ErrorMode::Return);
    r.host().failAllocSize(2 * ops::kPageBytes);
    // The count is taken after power-up, so reads made there do not disturb the comparison.
    const auto reads = r.d(0).counters().pageReads;
    EXPECT_EQ(n.BlankCheck(), 3);
    EXPECT_TRUE(r.raised(553, "No Enough Memory!"));
    EXPECT_EQ(r.d(0).counters().pageReads, reads);
}

}  // namespace
