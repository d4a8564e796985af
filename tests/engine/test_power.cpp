// Power up, identification and power down: supplies and pins in order, the
// safety identifier loop, identification failures, the hand-over of the scan to
// the scheme, and the power-down re-scan.
#include "test_socket_rig.h"

namespace {

using rig::Rig;
using Call = sim::SimHost::Call;
using u32 = std::uint32_t;

// Keeps the text before the first parenthesis, so "ReportBadBlock(5,7)" becomes "ReportBadBlock".
// An entry without a parenthesis stays whole, because substr() then gets npos as its length.
std::vector<std::string> Names(const std::vector<std::string>& calls) {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.substr(0, c.find('(')));
    return out;
}

// Runs power up in both supply orders. Bit 31 of AlgOptions puts supply 3 ahead of supply 1;
// supply 2 follows both in either case, and write protect rises only after the three supplies are
// on.
TEST(PowerUp, SuppliesWriteProtectAndPowerStateComeInOrder) {
    for (const bool order312 : {false, true}) {
        SCOPED_TRACE(order312);
        Rig r;
        if (order312) r.parms.AlgOptions |= 0x80000000u;
        auto& n = r.init();
        // Drops what init() recorded, so that the sequence starts with the first call of
        // PowerUp().
        r.host().clearCalls();
        n.PowerUp();
        std::vector<std::string> seq;
        for (const auto& c : r.host().calls()) {
            // Supplies, power state and the write protect pin go into one list, so their order
            // relative to each other is compared too. A call recorded with a single argument gets
            // 0 as its second one.
            if (c.op == "Supply1Set" || c.op == "Supply2Set" || c.op == "Supply3Set" || c.op == "PowerStateSet")
                seq.push_back(c.op + "(" + std::to_string(c.args.at(0)) + "," +
                              std::to_string(c.args.size() > 1 ? c.args[1] : 0) + ")");
            if (c.op == "PinLevelSet" && c.args.at(0) == WP) seq.push_back("WP" + std::to_string(c.args.at(1)));
        }
        const std::vector<std::string> expected =
            order312 ? std::vector<std::string>{"WP0", "Supply3Set(175,0)", "Supply1Set(180,0)", "Supply2Set(800,1)",
                                                "WP1", "PowerStateSet(1,0)"}
                     : std::vector<std::string>{"WP0", "Supply1Set(180,0)", "Supply3Set(175,0)", "Supply2Set(800,1)",
                                                "WP1", "PowerStateSet(1,0)"};
        EXPECT_EQ(expected, seq);
        EXPECT_TRUE(r.host().errors().empty());
    }
}

// The trace starts after init(), so the count of 0x90 commands belongs to power up alone: 256 +
// 1024 = 1280 with the check open, 0 with it closed.
TEST(PowerUp, RunsTheSafetyIdentifierLoopAndThePerBlockChecksUnlessClosed) {
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed);
        Rig r;
        if (closed) r.host().setValue("forcely close safety ID check", 1);
        auto& n = r.init();
        r.traceOn();
        n.PowerUp();
        // 256 passes of the identifier loop and one check before each of the 1024 blocks.
        EXPECT_EQ(closed ? 0u : 256u + 1024u, r.commandCount(0x90));
        EXPECT_EQ(closed, r.host().eventLogContains("forcely closed"));
        EXPECT_EQ(!closed, r.host().eventLogContains("StdNand::IDCheckLoop: count = 256"));
    }
}

// --- identification -----------------------------------------------------------------------

TEST(Identify, FailuresAreReportedWithTheirAddressesAndExpectedBytes) {
    struct Case {
        u32 byte;             // identifier byte that reads wrong on socket 0
        u32 extra;            // extra identifiers configured
        u32 address;          // reported address
        std::uint16_t value;  // reported expected byte
    };
    // Bytes 0 and 1 are reported with address 0. The extra identifiers follow as bytes 2 and 3 and
    // are reported at 0xED00 and 0xED01, with the values configured below (0x00 and 0x15) as the
    // expected data.
    for (const Case& c : {Case{0, 0, 0, 0x01}, Case{1, 0, 0, 0x00A1}, Case{2, 2, 0xED00, 0x00}, Case{3, 2, 0xED01, 0x15}}) {
        SCOPED_TRACE(c.byte);
        Rig r;
        if (c.extra) {
            r.host().setValue("extra ID: check extra IDs", c.extra);
            r.host().setValue("extra ID: 1th ID value", 0x00);
            r.host().setValue("extra ID: 2th ID value", 0x15);
        }
        // With the safety check closed, power up itself issues no identifier reads, so the reports
        // counted below come from IDCheck() alone.
        r.host().setValue("forcely close safety ID check", 1);
        auto& n = r.init();
        n.PowerUp();
        // The wrong value 0x5A differs from every expected byte in the table, so each case gives a
        // mismatch. The fault is armed after PowerUp() to leave power up undisturbed.
        r.d(0).inject({sim::NandFault::Kind::WrongId, sim::NandFault::kAny, sim::NandFault::kAny, c.byte, 0x5A});
        EXPECT_TRUE(n.IDCheck());  // the host goes on with the other sockets
        const auto reports = r.host().failReports();
        ASSERT_EQ(1u, reports.size());
        EXPECT_EQ(AlgorithmTypes::IDCHECK, reports[0].op);
        EXPECT_EQ(0x1, reports[0].mask);
        EXPECT_EQ(c.address, reports[0].address);
        EXPECT_EQ(c.value, reports[0].data);
    }
}

// The host answers false here, so IDCheck() fails for either byte. What differs is the way out: a
// wrong byte 0 sends one 0xFF reset, a wrong byte 1 sends none. Tracing starts after PowerUp(),
// which keeps the resets of power up out of the count.
TEST(Identify, AWrongManufacturerEndsWithAResetAWrongDeviceByteWithout) {
    for (const u32 byte : {0u, 1u}) {
        SCOPED_TRACE(byte);
        Rig r;
        r.host().setValue("forcely close safety ID check", 1);
        auto& n = r.init();
        n.PowerUp();
        r.host().setReportPolicy(sim::SimHost::ReportPolicy::AlwaysFalse);
        r.d(2).inject({sim::NandFault::Kind::WrongId, sim::NandFault::kAny, sim::NandFault::kAny, byte, 0x77});
        r.traceOn();
        EXPECT_FALSE(n.IDCheck());
        EXPECT_EQ(byte == 0 ? 1u : 0u, r.commandCount(0xFF));
    }
}

TEST(Identify, TheLoopNamesTheFailingSockets) {
    Rig r;
    auto& n = r.init();
    r.powerOn();
    r.d(0).inject({sim::NandFault::Kind::WrongId, sim::NandFault::kAny, sim::NandFault::kAny, 1, 0x33});
    r.d(2).inject({sim::NandFault::Kind::WrongId, sim::NandFault::kAny, sim::NandFault::kAny, 1, 0x33});
    r.host().setReportPolicy(sim::SimHost::ReportPolicy::AlwaysFalse);
    EXPECT_FALSE(n.IDCheckLoop(4));  // the first failing pass ends the loop
    // The event log numbers sockets in the reverse direction of the mask bits: socket 0 is written
    // as 4 and socket 2 as 2. The report mask for the same two sockets is 0x1 | 0x4 = 0x5.
    EXPECT_TRUE(r.host().eventLogContains("StdNand::IDCheckLoop(): failed on socket(s): 2, 4, "));
    ASSERT_EQ(1u, r.host().failReports().size());
    EXPECT_EQ(0x5, r.host().failReports()[0].mask);
    EXPECT_EQ(0x00A1, r.host().failReports()[0].data);
}

// PowerUp() runs with good identifiers first, then the scan is called directly with a fault on
// socket 3. Its check before block 0 fails, the host answers false, and the scan returns 1 after a
// single report. Socket 3 is bit 0x8 in the mask but 1 in the event log.
TEST(Identify, AFailingSafetyCheckEndsTheScanWhenTheHostStops) {
    Rig r;
    auto& n = r.init();
    n.PowerUp();
    r.d(3).inject({sim::NandFault::Kind::WrongId, sim::NandFault::kAny, sim::NandFault::kAny, 0, 0x00});
    r.host().setReportPolicy(sim::SimHost::ReportPolicy::AlwaysFalse);
    EXPECT_EQ(1, n.BadBlockMemUpdate(n.m_SecondaryBadBlockInfo_p));
    EXPECT_TRUE(r.host().eventLogContains("StdNand::BadBlockMemUpdate(): ID read failed at blk=0 on socket(s): 1, "));
    ASSERT_EQ(1u, r.host().failReports().size());
    EXPECT_EQ(AlgorithmTypes::IDCHECK, r.host().failReports()[0].op);
    EXPECT_EQ(0x8, r.host().failReports()[0].mask);
}

// --- the hand-over to the scheme ----------------------------------------------------------------

TEST(PowerUp, HandsTheScanToTheSchemeInItsFixedOrder) {
    Rig r;
    r.d(0).setFactoryBad(7);
    r.d(2).setFactoryBad(7);
    r.d(3).setFactoryBad(300);
    auto& n = r.initTestScheme();
    // Forgets the calls the scheme received during initialization, so that the order below is that
    // of power up only.
    TestScheme::calls().clear();
    n.PowerUp();
    std::vector<std::string> order;
    // Other scheme calls may come in between; only these six names take part in the comparison of
    // the order.
    for (const auto& name : Names(TestScheme::calls()))
        if (name == "GetBlocksToMarkBad" || name == "NewDevicesNotify" || name == "ReportBadBlock" ||
            name == "ReportBackBadBlock" || name == "PostBadBlockInfo" || name == "BadBlocksReadNotify")
            order.push_back(name);
    EXPECT_EQ((std::vector<std::string>{"GetBlocksToMarkBad", "NewDevicesNotify", "ReportBadBlock", "ReportBadBlock",
                                        "ReportBackBadBlock", "PostBadBlockInfo", "BadBlocksReadNotify"}),
              order);
    // Bad blocks are reported once per block number with a mask of the sockets, not once per
    // socket. Block 7 is bad on sockets 0 and 2, which gives mask 5; block 300 on socket 3 gives
    // mask 8. Three bad blocks therefore make two calls.
    EXPECT_EQ((std::vector<std::string>{"ReportBadBlock(5,7)", "ReportBadBlock(8,300)"}),
              TestScheme::callsOf("ReportBadBlock"));
    EXPECT_TRUE(r.host().errors().empty());
}

TEST(PowerUp, ASchemeThatRefusesTheBadBlocksFailsTheJob) {
    Rig r;
    TestScheme::config().baseChecks = false;
    // A result other than zero from the scheme's last call of the hand-over is what makes
    // PowerUp() raise the error.
    TestScheme::config().badBlocksReadResult = 1;
    auto& n = r.initTestScheme();
    // In this mode a raised error returns to the engine instead of ending the call, so PowerUp()
    // comes back and the error can be looked up afterwards.
    r.host().setErrorMode(sim::SimHost::ErrorMode::Return);
    n.PowerUp();
    EXPECT_TRUE(r.raised(553, "unexpected number or position of bad blocks see eventlog"));
}

TEST(PowerUp, RequestedBlocksAreAddedToTheMapsAndASecondPowerUpReusesItsCopy) {
    Rig r;
    TestScheme::config().markBadMode = 0;
    TestScheme::config().markBlocks[1] = {40};
    auto& n = r.initTestScheme();
    r.host().setErrorMode(sim::SimHost::ErrorMode::Return);
    n.PowerUp();
    ASSERT_NE(nullptr, n.m_pPowerUpBadBlockInfo);
    // The copy shows what the scan found on the devices, where block 40 is good. The request by
    // the scheme appears only in the primary map, as bit 0x2 for socket 1.
    EXPECT_EQ(0, n.m_pPowerUpBadBlockInfo[40]);
    EXPECT_EQ(0x2, n.m_PrimaryBadBlockInfo_p[40]);
    // Taken while the first copy exists. An equal count after the second power up proves that it
    // allocated no further copy, although it raised the error.
    const std::size_t live = r.host().liveBlocks();
    n.PowerUp();  // no power down between: the copy is still there
    EXPECT_TRUE(r.raised(553, "Memory Leak Detected"));
    EXPECT_EQ(live, r.host().liveBlocks());
    // Power down releases the copy and clears the pointer, which ends its lifetime for this job.
    n.PowerDown();
    EXPECT_EQ(nullptr, n.m_pPowerUpBadBlockInfo);
}

TEST(PowerUp, NoMemoryForThePowerUpCopyIsReportedAndTheHandOverGoesOn) {
    Rig r;
    TestScheme::config().markBadMode = 0;
    TestScheme::config().markBlocks[1] = {40};
    r.host().setValue("forcely close safety ID check", 1);
    auto& n = r.initTestScheme();
    r.host().setErrorMode(sim::SimHost::ErrorMode::Return);
    // The copy takes an allocation of 1024, matching the number of blocks. The failure is armed
    // after initialization, so that it cannot hit an allocation made there.
    r.host().failAllocSize(1024);
    n.PowerUp();
    EXPECT_TRUE(r.raised(553, "No enough memory m_pPowerUpBadBlockInfo"));
    EXPECT_EQ(nullptr, n.m_pPowerUpBadBlockInfo);
    // The missing copy does not stop the marking: block 40 still enters the primary map, and the
    // scheme still gets its closing notification once.
    EXPECT_EQ(0x2, n.m_PrimaryBadBlockInfo_p[40]);
    EXPECT_EQ(1u, TestScheme::callsOf("BadBlocksReadNotify").size());
    // Power down runs here without a copy to compare or release.
    n.PowerDown();
}

// --- power down ------------------------------------------------------------------------------------

TEST(PowerDown, ABlockThatTurnedBadFailsOnlyItsSocket) {
    Rig r;
    auto& n = r.init();
    n.PowerUp();
    // Set after the first scan, so the map holds 0x0 for block 77 while the scan at power down
    // reads 0x2.
    r.d(1).setFactoryBad(77);  // turns bad during the job
    n.PowerDown();
    const auto reports = r.host().failReports();
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ(AlgorithmTypes::READ, reports[0].op);
    EXPECT_EQ(0x2, reports[0].mask);
    // The report carries no block address; the block number and both masks are found only in the
    // event log.
    EXPECT_EQ(0u, reports[0].address);
    EXPECT_TRUE(r.host().eventLogContains("Inconsistent Bad Block Info: Block 77 was 0x0, now it's 0x2"));
    // Supplies off at the end.
    const auto s3 = r.host().calls("Supply3Set");
    ASSERT_FALSE(s3.empty());
    EXPECT_EQ((std::vector<u32>{0, 1}), s3.back().args);
}

TEST(PowerDown, ADisabledSocketIsNotComparedAndTheSettingTurnsTheReScanOff) {
    {
        Rig r;
        auto& n = r.init();
        n.PowerUp();
        r.d(1).setFactoryBad(77);
        // 0xD is 1101 in binary: bit 1 is cleared, so the changed block on socket 1 no longer
        // counts.
        r.host().setActiveMask(0xD);  // the host switched socket 1 off during the job
        n.PowerDown();
        EXPECT_TRUE(r.host().failReports().empty());
    }
    {
        Rig r;
        r.host().setValue("Check BB Marker In DataFile", 0);
        auto& n = r.init();
        n.PowerUp();
        r.d(1).setFactoryBad(77);
        r.traceOn();
        n.PowerDown();
        EXPECT_TRUE(r.host().failReports().empty());
        // The safety check is open in this rig, so a scan would send a 0x90 before its blocks. A
        // count of zero therefore shows that no scan was started.
        EXPECT_EQ(0u, r.commandCount(0x90));  // no scan at all
        EXPECT_FALSE(r.host().eventLogContains("Inconsistent"));
    }
}

// Blocks 12 and 500 are good on the devices but bad in the maps, so a plain comparison at power
// down would find two differences. Those additions must be left out of the comparison.
TEST(PowerDown, BlocksTheSchemeHadAddedAreNotReportedAsChanged) {
    Rig r;
    TestScheme::config().markBadMode = 1;  // added to both maps only
    TestScheme::config().markBlocks[0] = {12};
    TestScheme::config().markBlocks[3] = {500};
    auto& n = r.initTestScheme();
    n.PowerUp();
    // Makes sure the scheme's request really reached the map; otherwise the absence of reports
    // below would prove nothing.
    EXPECT_EQ(0x1, n.m_PrimaryBadBlockInfo_p[12]);
    n.PowerDown();
    EXPECT_TRUE(r.host().failReports().empty());
    EXPECT_FALSE(r.host().eventLogContains("Inconsistent"));
}

// An error that ends the re-scan (a special mark flag type without its flag)
// leaves the comparison out, and the devices still go off the whole way: maps
// cleared, the power-up copy returned, the mark request cleaned up, write
// protect on, power state 0, supplies off, the scan mode back on.
TEST(PowerDown, AnErrorInTheReScanStillPowersTheDevicesDown) {
    for (const bool throws : {true, false}) {
        SCOPED_TRACE(throws);
        Rig r;
        TestScheme::config().specialMark = {2, 0x000F};
        TestScheme::config().markBadMode = 1;
        TestScheme::config().markBlocks[0] = {12};
        r.host().setValue("forcely close safety ID check", 1);
        auto& n = r.initTestScheme();
        n.PowerUp();
        ASSERT_NE(nullptr, n.m_pPowerUpBadBlockInfo);
        ASSERT_TRUE(r.fpga.powered());
        r.host().setValue("Bad Block Flag Type", 1);
        if (!throws) r.host().setErrorMode(sim::SimHost::ErrorMode::Return);
        r.d(2).setFactoryBad(40);  // a change the comparison would report
        r.host().clearCalls();
        if (throws) {
            EXPECT_THROW(n.PowerDown(), HostErrorAbort);
        } else {
            n.PowerDown();
        }
        EXPECT_TRUE(r.raised(552, "Cannot find Special BB mark"));
        if (throws) {
            EXPECT_TRUE(r.host().failReports().empty());
        }

        EXPECT_FALSE(r.fpga.powered());
        EXPECT_EQ(nullptr, n.m_pPowerUpBadBlockInfo);
        EXPECT_EQ(0, n.m_PrimaryBadBlockInfo_p[12]);
        EXPECT_EQ(1u, TestScheme::callsOf("CleanUpGetBlocksToMarkBad").size());
        EXPECT_EQ((std::vector<Call>{{"PinLevelSet", {WP, LOW}}}), r.host().calls("PinLevelSet"));
        EXPECT_EQ((std::vector<Call>{{"PowerStateSet", {0}}}), r.host().calls("PowerStateSet"));
        EXPECT_EQ((std::vector<Call>{{"Supply3Set", {0, 1}}}), r.host().calls("Supply3Set"));
        const auto scan = r.host().calls("ScanModeSet");
        ASSERT_FALSE(scan.empty());
        EXPECT_EQ((std::vector<u32>{1}), scan.back().args);
    }
}

// Blocks the scheme asked to mark at the first program are compared as written
// only when a program wrote them: a job without one reports nothing.
TEST(PowerDown, MarksThatNoProgramWroteAreNotReportedAsInconsistent) {
    Rig r;
    TestScheme::config().markBadMode = 0;
    TestScheme::config().markBlocks[1] = {30};
    TestScheme::config().markPageCnt = 2;
    TestScheme::config().markPage = std::vector<std::uint8_t>(2112, 0x00);
    auto& n = r.initTestScheme();
    n.PowerUp();
    EXPECT_EQ(0x2, n.m_PrimaryBadBlockInfo_p[30]);
    n.PowerDown();
    EXPECT_TRUE(r.host().failReports().empty());
    EXPECT_FALSE(r.host().eventLogContains("Inconsistent"));

    // Written by a program, the marks are found again and match.
    n.PowerUp();
    n.WriteNewBadBlocks();
    n.PowerDown();
    EXPECT_TRUE(r.host().failReports().empty());
    EXPECT_FALSE(r.host().eventLogContains("Inconsistent"));
}

}  // namespace
