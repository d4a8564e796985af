// Bad block marking: the marks a scheme asks for, the zero fill and the fixed
// mark pattern of the initial bad blocks, and the single-socket page program.
#include "test_socket_rig.h"

#include "ose/DebugText.h"

namespace {

using rig::Rig;
using u32 = std::uint32_t;
using Bytes = std::vector<std::uint8_t>;
using Programs = std::vector<std::pair<u32, u32>>;

/// The engine after power up with the test scheme asking for these marks.
rig::Nand& MarkingRig(Rig& r, std::array<std::vector<u32>, 4> blocks, int pages) {
    // The scheme's configuration is filled before initTestScheme(). blocks[s] lists the blocks to
    // mark on socket s, and markPage gives the first bytes of the mark.
    auto& cfg = TestScheme::config();
    cfg.markBadMode = 0;
    for (int s = 0; s < 4; ++s) cfg.markBlocks[s] = blocks[static_cast<std::size_t>(s)];
    cfg.markPageCnt = pages;
    cfg.markPage = {0x00, 0x4D};
    r.host().setValue("forcely close safety ID check", 1);
    auto& n = r.initTestScheme();
    r.host().setErrorMode(sim::SimHost::ErrorMode::Return);
    n.PowerUp();
    // Clears what power up did, so the program orders seen by the tests come from marking alone.
    for (int s = 0; s < 4; ++s) r.d(s).clearCounters();
    return n;
}

TEST(Marking, RequestedBlocksAreWrittenOnlyWhereTheyAreNotBadAlready) {
    Rig r;
    r.d(2).setFactoryBad(40);
    // Socket 0 asks for two blocks; socket 2 asks for block 40, which is already bad there.
    auto& n = MarkingRig(r, {{{40, 7}, {}, {40}, {}}}, 2);
    sim::DebugText::clear();
    n.WriteNewBadBlocks();
    EXPECT_TRUE(sim::DebugText::contains("StdNand::WriteNewBadBlocks(): Marking New Bad Blocks:DUT0-40, DUT0-7, "))
        << sim::DebugText::text();
    // Blocks are taken in the order requested, not sorted, and pages 0 and 1 of one are finished
    // before the next begins.
    EXPECT_EQ((Programs{{40, 0}, {40, 1}, {7, 0}, {7, 1}}), r.d(0).programOrder());
    EXPECT_TRUE(r.d(1).programOrder().empty());
    EXPECT_TRUE(r.d(2).programOrder().empty());  // found bad at power up: left alone
    EXPECT_TRUE(r.d(3).programOrder().empty());
    // Beyond the two bytes from markPage the page must stay 0xFF.
    Bytes expected(2112, 0xFF);
    expected[0] = 0x00;
    expected[1] = 0x4D;
    EXPECT_EQ(expected, r.d(0).pageBytes(7, 1));
    EXPECT_TRUE(r.host().errors().empty());
    for (int s = 0; s < 4; ++s) EXPECT_TRUE(r.d(s).hazards().empty()) << s;
}

TEST(Marking, ABlockPastTheDeviceIsNeverWrittenAndThePageCountStopsAtTheBlock) {
    // Row 65536 would be block 0's first page: the mark must not land there.
    Rig r;
    auto& n = MarkingRig(r, {{{}, {1024, 2}, {}, {}}}, 100);
    r.host().clearErrors();
    n.WriteNewBadBlocks();
    // The bad request drops just that block: block 2 from the same list is still marked. This text
    // counts sockets from one, so socket 1 appears as DUT2, whereas the debug text above counts
    // from zero.
    EXPECT_TRUE(r.raised(40, "Block 1024 to be marked bad on DUT2 is beyond the device"));
    const auto& order = r.d(1).programOrder();
    ASSERT_EQ(64u, order.size());  // 100 pages asked, 64 in a block
    for (const auto& [block, page] : order) EXPECT_EQ(2u, block);
    // With 64 pages to a block, 1024 * 64 = 65536, which is 0 in 16 bits; block 0 must therefore
    // still be erased.
    EXPECT_TRUE(r.d(1).blockErased(0));
}

TEST(Marking, NoPagesToMarkStillResetsBeforeAndAfter) {
    Rig r;
    auto& n = MarkingRig(r, {{{5}, {5}, {5}, {5}}}, 0);
    // Tracing starts after power up, so the count below holds only the reset commands (0xFF) sent
    // by WriteNewBadBlocks.
    r.traceOn();
    n.WriteNewBadBlocks();
    for (int s = 0; s < 4; ++s) EXPECT_TRUE(r.d(s).programOrder().empty());
    EXPECT_EQ(2u, r.commandCount(0xFF));
}

// A reset that fails before the marking (socket 1's device never gets ready)
// does not stop it, also with a host that ends the operation at the error.
TEST(Marking, AFailingResetDoesNotStopTheMarking) {
    for (const bool throws : {true, false}) {
        SCOPED_TRACE(throws);
        Rig r;
        auto& n = MarkingRig(r, {{{5}, {}, {}, {}}}, 2);
        r.d(1).inject({sim::NandFault::Kind::NeverReady, sim::NandFault::kAny, sim::NandFault::kAny, 0, 0, false});
        r.host().setReportPolicy(sim::SimHost::ReportPolicy::AlwaysFalse);  // the reset fails
        if (throws) {
            r.host().setErrorMode(sim::SimHost::ErrorMode::Throw);
            EXPECT_THROW(n.WriteNewBadBlocks(), HostErrorAbort);
        } else {
            n.WriteNewBadBlocks();
        }
        EXPECT_TRUE(r.raised(553, "Unknown error calling ResetDie"));
        EXPECT_EQ((Programs{{5, 0}, {5, 1}}), r.d(0).programOrder());
    }
}

TEST(Marking, Type88MarksEveryPageOfEachInitialBadBlockOnItsSocketsAlone) {
    Rig r;
    r.d(0).setFactoryBad(5);
    r.d(2).setFactoryBad(5);
    r.host().setValue("forcely close safety ID check", 1);
    auto& n = r.init();
    n.PowerUp();
    // Forgets the socket switching of power up, which would spoil the count at the end.
    r.host().clearCalls();
    n.MarkBadBlock();
    for (int s : {0, 2}) {
        SCOPED_TRACE(s);
        ASSERT_EQ(64u, r.d(s).programOrder().size());
        for (u32 p : {0u, 10u, 63u}) {
            const Bytes page = r.d(s).pageBytes(5, p);
            // 0x805 is 2048 + 5, byte 5 of the spare area, and the mark repeats every 16 bytes.
            // The two checks below show that other spare bytes and the main area are not
            // programmed.
            for (u32 at : {0x805u, 0x815u, 0x825u, 0x835u}) EXPECT_EQ(0x00, page[at]) << p << " " << at;
            EXPECT_EQ(0xFF, page[0x80C]);
            EXPECT_EQ(0xFF, page[100]);
        }
    }
    EXPECT_TRUE(r.d(1).programOrder().empty());
    EXPECT_TRUE(r.d(3).programOrder().empty());
    // Each page went to one socket with the other three switched off and back on.
    EXPECT_EQ(2u * 64u * 6u, r.host().calls("SocketStateSet").size());
    EXPECT_EQ(0xF, r.host().activeMask());
}

TEST(Marking, Type88NeedsALargePageDevice) {
    Rig r;
    r.d(0).setFactoryBad(5);
    auto& n = r.init();
    n.PowerUp();
    // Overwritten after power up to make the device look like one with small pages; the call must
    // then raise 552 and program nothing.
    n.m_MainWords = 512;
    r.host().setErrorMode(sim::SimHost::ErrorMode::Return);
    n.MarkBadBlock();
    EXPECT_TRUE(r.raised(552, "MarkBadBlock() can only run with large page device!"));
    EXPECT_TRUE(r.d(0).programOrder().empty());
}

TEST(Marking, TheZeroFillErasesOnEverySocketAndWritesOnlyTheBadOnes) {
    Rig r;
    TestScheme::config().eraseBeforeFill = true;
    r.d(1).setFactoryBad(9);
    r.host().setValue("forcely close safety ID check", 1);
    auto& n = r.initTestScheme();
    n.PowerUp();
    n.CELow();  // as the first program leaves it before the fill
    n.FillBadBlock();
    // Block 9 is bad on socket 1 alone, yet the erase is sent to all four sockets; the socket
    // selection applies to the program step.
    for (int s = 0; s < 4; ++s) EXPECT_EQ(1u, r.d(s).eraseCount(9)) << s;
    EXPECT_EQ((Programs{{9, 0}, {9, 1}}), r.d(1).programOrder());
    EXPECT_EQ(Bytes(2112, 0x00), r.d(1).pageBytes(9, 1));
    for (int s : {0, 2, 3}) EXPECT_TRUE(r.d(s).programOrder().empty()) << s;
    // The erase ran to its end: no socket was reported for the wait behind it.
    EXPECT_TRUE(r.host().failReports().empty());
}

// Programming into bad blocks is never judged: a bad block whose device stays
// busy after its first page fails no socket, neither through the page's status
// nor through the ready wait before the next page's address; the device's later
// pages are passed over and the other socket's bad block is written in full.
TEST(Marking, ABusyBadBlockFailsNoSocketInTheZeroFillOrTheMarkPattern) {
    for (const bool pattern : {false, true}) {
        SCOPED_TRACE(pattern);
        Rig r;
        TestScheme::config().eraseBeforeFill = !pattern;
        r.d(1).setFactoryBad(9);
        r.d(3).setFactoryBad(9);
        r.host().setValue("forcely close safety ID check", 1);
        auto& n = r.initTestScheme();
        n.PowerUp();
        r.d(1).inject({sim::NandFault::Kind::NeverReady, 9, 0, 0, 0, false});
        n.CELow();
        if (pattern) {
            n.MarkBadBlock();
        } else {
            n.FillBadBlock();
        }
        EXPECT_TRUE(r.host().failReports().empty());
        // (The pattern's closing reset abandons the page that never ended.)
        EXPECT_EQ((pattern ? Programs{} : Programs{{9, 0}}), r.d(1).programOrder());
        EXPECT_EQ(pattern ? 64u : 2u, r.d(3).programOrder().size());
        EXPECT_EQ(0xF, r.host().activeMask());
    }
}

TEST(Marking, OneSocketPageProgramAnswersItsOutcomeAndRestoresTheSockets) {
    // The results are 0 for a written page, 1 for a stop request and 2 for a failed address phase.
    struct Case {
        const char* name;
        bool stop;
        bool stuck;
        int result;
    };
    for (const Case& c : {Case{"written", false, false, 0}, Case{"stop request", true, false, 1},
                          Case{"address phase failed", false, true, 2}}) {
        SCOPED_TRACE(c.name);
        Rig r;
        r.host().setValue("forcely close safety ID check", 1);
        auto& n = r.init();
        n.PowerUp();
        // The stop request is already pending when the page program starts, so nothing reaches the
        // device.
        if (c.stop) r.host().stopAfter(0);
        if (c.stuck) {
            r.host().setReportPolicy(sim::SimHost::ReportPolicy::AlwaysFalse);
            // Block 12 on socket 3 will never become ready, so the erase started below leaves the
            // socket busy when PageProgramDut sends its address.
            r.d(3).inject({sim::NandFault::Kind::NeverReady, 12});
            r.d(3).expectHazards(true);
            // Start an erase on socket 3 that never ends.
            bool disabled[4];
            // disabled[] carries the sockets switched off here to EnableDutsExcept, which needs it
            // to switch them back on.
            n.DisableAllDutsExcept(3, disabled);
            u32 blocks[4] = {12, 12, 12, 12};
            n.CELow();
            n.BlkAddSet(0x60, false, 12, blocks, 0, 10, true);
            // 0xD0 confirms the erase set up by 0x60; without it the device would not become busy.
            n.CmdLatch(0xD0);
            n.EnableDutsExcept(3, disabled);
        }
        Bytes page(2112, 0x3C);
        u32 blocks[4] = {12, 12, 12, 12};
        EXPECT_EQ(c.result, n.PageProgramDut(3, 12, blocks, 4, page.data(), 2112));
        // The socket mask must be whole again after each outcome, early exits included.
        EXPECT_EQ(0xF, r.host().activeMask());
        EXPECT_EQ(c.result == 0 ? 1u : 0u, r.d(3).programOrder().size());
        for (int s = 0; s < 3; ++s) EXPECT_TRUE(r.d(s).programOrder().empty()) << s;
    }
}

TEST(Marking, SetBadBlockMarksReScansReReportsAndErases) {
    Rig r;
    r.d(1).setFactoryBad(6);
    r.host().setValue("forcely close safety ID check", 1);
    auto& n = r.initTestScheme();
    n.PowerUp();
    // Data in a good block makes the final erase visible: block 3 must be empty afterwards.
    r.d(2).loadPage(3, 5, Bytes(2112, 0x11));
    // Drops the notifications of power up, which would otherwise appear in the order as well.
    TestScheme::calls().clear();
    n.SetBadBlockMarks();
    std::vector<std::string> order;
    for (const auto& c : TestScheme::calls()) {
        // Recorded calls look like "Name(arguments)"; cutting at the bracket lets four kinds be
        // picked by name while their arguments stay for the comparison.
        const std::string name = c.substr(0, c.find('('));
        if (name == "NewDevicesNotify" || name == "ReportBadBlock" || name == "PostBadBlockInfo" ||
            name == "BadBlocksReadNotify")
            order.push_back(c);
    }
    // ReportBadBlock counts sockets from one: factory-bad block 6 on socket 1 is reported as
    // (2,6).
    EXPECT_EQ((std::vector<std::string>{"NewDevicesNotify()", "ReportBadBlock(2,6)", "PostBadBlockInfo()",
                                        "BadBlocksReadNotify()"}),
              order);
    EXPECT_TRUE(r.d(2).blockErased(3));
}

}  // namespace

