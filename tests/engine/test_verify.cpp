// Verify and read on the processor path: the bit-error allowance in both data
// modes, the error addresses, the block budget, and the read of a master.
#include <gtest/gtest.h>

#include "test_ops_rig.h"

namespace {

using ops::OpsRig;

// Per-socket data: every socket gets its own pointer to the image's page.
void perSocketData() {
    TestScheme::config().pageData = [](TestScheme& self, std::uint32_t blk, std::uint32_t page,
                                       BadBlockMgr::DATA_MODE_E& mode, std::uint8_t** data, ImagePageInfo& info) {
        self.BadBlockMgr::PageDataGet(blk, page, mode, data, info);
        mode = BadBlockMgr::DATA_MODE_SET;
    };
    TestScheme::config().translate = [](TestScheme&, std::uint32_t log, std::uint32_t* phys) {
        for (int i = 0; i < 4; ++i) phys[i] = log;
    };
}

struct AllowanceCase {
    const char* name;
    bool perSocket;
    std::uint32_t allowed;
    std::uint32_t wantOffset;     // added to the page address in the report
    const char* wantLine;         // posted line, empty for none
};

class VerifyAllowance : public ::testing::TestWithParam<AllowanceCase> {};

// Socket 1 reads one flipped bit in byte 7 and two in byte 300 of block 1, page 2.
TEST_P(VerifyAllowance, ReportsTheSocketWithItsAddress) {
    const AllowanceCase& c = GetParam();
    OpsRig r;
    r.image = ops::makeImage(2, 7);
    r.selectImageOnly();
    r.host().setValue("Error bits allowed in one page", c.allowed);
    if (c.perSocket) perSocketData();
    auto& n = r.initTestScheme();
    n.PowerUp();
    ASSERT_EQ(r.program(), 0);
    r.d(1).inject({sim::NandFault::Kind::BitFlip, 1, 2, 7, 0x10, false});
    r.d(1).inject({sim::NandFault::Kind::BitFlip, 1, 2, 300, 0x81, false});
    EXPECT_EQ(r.verify(), 0);  // the host goes on
    const auto rep = r.reports(AlgorithmTypes::VERIFY);
    ASSERT_EQ(rep.size(), 1u);
    EXPECT_EQ(rep[0].mask, 0x2);
    EXPECT_EQ(rep[0].address, ((1u << 12) | 2) + c.wantOffset);
    if (*c.wantLine) {
        EXPECT_TRUE(r.posted(c.wantLine)) << c.wantLine;
    }
    if (c.allowed == 0 && !c.perSocket) {
        EXPECT_FALSE(r.posted("found ErrorBits"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, VerifyAllowance,
    ::testing::Values(AllowanceCase{"GangExact", false, 0, 0, ""},
                      AllowanceCase{"GangAllowTwo", false, 2, 0, "Dut#1 found ErrorBits#3 till byte#300 (in one page)"},
                      AllowanceCase{"SetExact", true, 0, 7, "Verify blk 1 page 2 - fail Skt3 (1 bit-errors) - PageErrorBitsAllowed 0"},
                      AllowanceCase{"SetAllowTwo", true, 2, 300, "Dut#1 found ErrorBits#3 till byte#300 (in one page)"}),
    [](const ::testing::TestParamInfo<AllowanceCase>& p) { return std::string(p.param.name); });

TEST(Verify, HostAnsweringFalseGivesEleven) {
    OpsRig r;
    r.image = ops::makeImage(1, 7);
    r.selectImageOnly();
    auto& n = r.init();
    n.PowerUp();
    ASSERT_EQ(r.program(), 0);
    r.d(3).inject({sim::NandFault::Kind::BitFlip, 0, 0, 0, 0x01, false});
    r.host().setReportPolicy(sim::SimHost::ReportPolicy::AlwaysFalse);
    EXPECT_EQ(r.verify(), 11);
}

// Only the failing sockets get a fail record from the compare: a passing socket
// must not be judged on a stale one.
TEST(Verify, OnlyTheFailingSocketIsReportedWithAnAllowance) {
    OpsRig r;
    r.image = ops::makeImage(1, 7);
    r.selectImageOnly();
    r.host().setValue("Error bits allowed in one page", 2);
    auto& n = r.init();
    n.PowerUp();
    ASSERT_EQ(r.program(), 0);
    r.d(0).inject({sim::NandFault::Kind::BitFlip, 0, 4, 10, 0x07, false});  // 3 bits: fails
    r.d(2).inject({sim::NandFault::Kind::BitFlip, 0, 4, 10, 0x01, false});  // 1 bit: passes
    EXPECT_EQ(r.verify(), 0);
    const auto rep = r.reports(AlgorithmTypes::VERIFY);
    ASSERT_EQ(rep.size(), 1u);
    EXPECT_EQ(rep[0].mask, 0x1);
    EXPECT_FALSE(r.posted("Dut#2 found"));
}

// Each bit error is charged to the block budget once (not the running total at
// every mismatching word), and a failing socket is reported once per page.
TEST(Verify, PerSocketCompareChargesEachBitErrorOnce) {
    OpsRig r;
    r.image = ops::makeImage(1, 7);
    r.selectImageOnly();
    r.host().setValue("Error bits allowed in one page", 4);
    perSocketData();
    auto& n = r.initTestScheme();
    n.PowerUp();
    ASSERT_EQ(r.program(), 0);
    for (std::uint32_t col : {5u, 6u, 7u}) r.d(1).inject({sim::NandFault::Kind::BitFlip, 0, 0, col, 0x01, false});
    for (std::uint32_t col : {8u, 9u, 10u, 11u, 12u}) r.d(3).inject({sim::NandFault::Kind::BitFlip, 0, 1, col, 0x02, false});
    const std::uint32_t before = n.BlockErrBitsLeftGet(1);
    EXPECT_EQ(r.verify(), 0);
    EXPECT_EQ(before - n.BlockErrBitsLeftGet(1), 3u);  // not 1 + 2 + 3
    const auto rep = r.reports(AlgorithmTypes::VERIFY);
    ASSERT_EQ(rep.size(), 1u);  // socket 3 fails at its fifth bit error, once
    EXPECT_EQ(rep[0].mask, 0x8);
    EXPECT_EQ(rep[0].address, ((0u << 12) | 1) + 12);
}

// A device whose record resets the die after each verified block ("ResetFlags"
// bit 4): every block is followed by the die reset, a block that failed its
// compare too.
TEST(Verify, DieResetFollowsEveryVerifiedBlock) {
    OpsRig r;
    r.parms.ResetFlags |= 0x10;
    r.image = ops::makeImage(3, 11);
    r.selectImageOnly();
    auto& n = r.init();
    n.PowerUp();
    ASSERT_EQ(r.program(), 0);
    auto before = r.d(0).counters().resets;
    EXPECT_EQ(r.verify(), 0);
    EXPECT_TRUE(r.reports(AlgorithmTypes::VERIFY).empty());
    EXPECT_EQ(r.d(0).counters().resets - before, 3u + 1u);  // one per block, one at the end

    r.d(3).inject({sim::NandFault::Kind::BitFlip, 0, 0, 0, 0x01, false});
    r.host().setReportPolicy(sim::SimHost::ReportPolicy::AlwaysFalse);
    before = r.d(0).counters().resets;
    EXPECT_EQ(r.verify(), 11);
    EXPECT_EQ(r.d(0).counters().resets - before, 1u + 1u);  // the failed block's die reset, then the end
}

TEST(Read, ReturnsTheMastersData) {
    OpsRig r;
    r.image = ops::makeImage(2, 9);
    r.selectImageOnly();
    auto& n = r.init();
    n.PowerUp();
    ASSERT_EQ(r.program(), 0);
    const auto programmed = r.image;
    std::fill(r.image.begin(), r.image.end(), 0x00);
    auto w = r.window();
    EXPECT_EQ(n.Read(w), 0);
    EXPECT_EQ(r.image, programmed);
}

TEST(Read, WindowBeyondTheReadBlocksReadsNothingAndStillResets) {
    OpsRig r;
    r.image = ops::makeImage(2, 9);
    TestScheme::config().progBlocks = 1;
    auto& n = r.initTestScheme();
    n.PowerUp();
    auto w = r.window();
    w.beg_sector = 1;
    w.num_sectors = 1;
    w.setBegAddr(ops::kBlockBytes);
    w.beg_data_p = r.image.data() + ops::kBlockBytes;
    const auto resets = r.d(0).counters().resets;
    const auto before = r.d(0).counters().pageReads;
    EXPECT_EQ(n.Read(w), 0);
    EXPECT_EQ(r.d(0).counters().pageReads, before);  // not a page read
    EXPECT_GT(r.d(0).counters().resets, resets);
}

// A scheme may leave a logical block without a physical block on a socket (or
// put it past the device). A read never addresses such a block and fails no
// socket for it, whether the host's error operation throws or returns: on the
// master (socket 0, the one the single-socket port reads) the block is left
// out and the window keeps its 0xFF; another socket sits the block out.
class ReadUnaddressable : public ::testing::TestWithParam<sim::SimHost::ErrorMode> {};

TEST_P(ReadUnaddressable, BlockIsLeftOutWithoutFailingASocket) {
    OpsRig r;
    r.image = ops::makeImage(3, 5);
    r.selectImageOnly();
    bool holes = false;
    TestScheme::config().translate = [&holes](TestScheme&, std::uint32_t log, std::uint32_t* phys) {
        for (int i = 0; i < 4; ++i) phys[i] = log;
        if (!holes) return;
        if (log == 1) phys[0] = 0xFFFFFFFFu;  // unmapped on the master
        if (log == 2) {
            phys[1] = 0xFFFFFFFFu;  // unmapped elsewhere
            phys[2] = 1024;         // past the device
        }
    };
    auto& n = r.initTestScheme();
    n.PowerUp();
    ASSERT_EQ(r.program(), 0);
    const auto programmed = r.image;

    holes = true;
    r.host().setErrorMode(GetParam());
    r.host().clearErrors();
    std::fill(r.image.begin(), r.image.end(), 0xFF);
    std::uint32_t reads[4];
    for (int i = 0; i < 4; ++i) reads[i] = r.d(i).counters().pageReads;
    auto w = r.window();
    EXPECT_EQ(n.Read(w), 0);

    EXPECT_TRUE(r.host().errors().empty());
    EXPECT_TRUE(r.host().failReports().empty());
    EXPECT_EQ(r.host().activeMask(), 0x0F);
    for (std::uint32_t b : {0u, 2u}) {
        EXPECT_TRUE(std::equal(r.image.begin() + b * ops::kBlockBytes, r.image.begin() + (b + 1) * ops::kBlockBytes,
                               programmed.begin() + b * ops::kBlockBytes))
            << "block " << b;
    }
    EXPECT_TRUE(std::all_of(r.image.begin() + ops::kBlockBytes, r.image.begin() + 2 * ops::kBlockBytes,
                            [](std::uint8_t v) { return v == 0xFF; }));
    // Blocks 0 and 2 on the sockets that can address them; block 1 nowhere.
    const std::uint32_t want[4] = {2 * ops::kPages, ops::kPages, ops::kPages, 2 * ops::kPages};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r.d(i).counters().pageReads - reads[i], want[i]) << "socket " << i;
}

INSTANTIATE_TEST_SUITE_P(Hosts, ReadUnaddressable,
                         ::testing::Values(sim::SimHost::ErrorMode::Throw, sim::SimHost::ErrorMode::Return),
                         [](const ::testing::TestParamInfo<sim::SimHost::ErrorMode>& p) {
                             return p.param == sim::SimHost::ErrorMode::Throw ? std::string("ThrowingHost")
                                                                              : std::string("ReturningHost");
                         });

}  // namespace
