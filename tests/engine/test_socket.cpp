// Socket, die and address control: address cycles as the devices receive them,
// ready waits, resets, per-socket failure reports and the socket states.
#include "test_socket_rig.h"

namespace {

using rig::Rig;
using sim::FpgaTraceEntry;
using u32 = std::uint32_t;

// --- address cycles ----------------------------------------------------------------------

struct AleCase {
    // Value written to m_AleStyle; it decides how many column and row cycles an address takes.
    u32 style;
    bool rowOnly;
    std::vector<int> bytes;  // indexes into {col0, col1, r0, r1, r2, r3}; -1 a zero column byte
};

// GoogleTest finds this overload by argument lookup and uses it to describe the parameter in its
// output, instead of dumping the bytes of the struct.
void PrintTo(const AleCase& c, std::ostream* os) { *os << "style " << c.style << (c.rowOnly ? " row only" : ""); }

// Carries only the parameter; the test body builds a fresh rig for every case.
class AddressCycles : public ::testing::TestWithParam<AleCase> {};

TEST_P(AddressCycles, EachSocketReceivesItsOwnRowInTheStylesCycles) {
    const AleCase& c = GetParam();
    Rig r;
    auto& n = r.init();
    r.powerOn();
    n.CELow();
    // Overwrites the style that init() set up, so it must come after init() and before the address
    // phase.
    n.m_AleStyle = c.style;
    for (int i = 0; i < 4; ++i) r.d(i).expectHazards(true);  // other styles than the device's own
    // Different blocks give each socket its own row. Block 5, page 3 is row 5 * 64 + 3 = 323 =
    // 0x143, sent as 0x43 then 0x01. Block 1023 is row 65475 = 0xFFC3, sent as 0xC3 then 0xFF.
    u32 phys[4] = {5, 6, 7, 1023};
    const u32 page = 3;
    r.traceOn();
    ASSERT_EQ(0, n.BlkAddSet(0x80, false, 5, phys, page, 10, c.rowOnly));
    const auto cycles = r.addressCycles();
    ASSERT_EQ(c.bytes.size(), cycles.size());
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        const u32 row = phys[s] * 64 + page;
        const u32 r0 = row & 0xFF, r1 = (row >> 8) & 0xFF, r2 = (row >> 16) & 0xFF;
        for (std::size_t k = 0; k < cycles.size(); ++k) {
            const int b = c.bytes[k];
            // Column bytes are zero because the address starts at the beginning of the page. Index
            // 5, the fourth row byte, is zero as well, since these rows fit in 16 bits.
            const u32 expected = b < 2 ? 0 : (b == 2 ? r0 : (b == 3 ? r1 : (b == 4 ? r2 : 0)));
            EXPECT_EQ(expected, cycles[k][static_cast<std::size_t>(s)]) << "cycle " << k;
        }
    }
    // One command serves the four sockets; only the address bytes differ between them.
    EXPECT_EQ(1u, r.commandCount(0x80));
}

// Styles 0 and 1 send one column byte, 2 to 5 send two; the odd styles add a third row byte. A
// row-only address drops the column bytes and keeps the row bytes: style 3 shrinks from five
// cycles to three.
INSTANTIATE_TEST_SUITE_P(
    Styles, AddressCycles,
    ::testing::Values(AleCase{0, false, {0, 2, 3}}, AleCase{0, true, {2, 3}},
                      AleCase{1, false, {0, 2, 3, 4}}, AleCase{1, true, {2, 3, 4}},
                      AleCase{2, false, {0, 1, 2, 3}}, AleCase{2, true, {2, 3}},  // this device
                      AleCase{3, false, {0, 1, 2, 3, 4}}, AleCase{3, true, {2, 3, 4}},
                      AleCase{4, false, {0, 1, 2, 3}}, AleCase{5, false, {0, 1, 2, 3, 4}},
                      AleCase{7, true, {2, 3, 4}}));

TEST(Socket, AddressCyclesRunWithInterruptsOffAndChipEnablePulsesWhereTheRecordSays) {
    for (const bool flagged : {false, true}) {
        SCOPED_TRACE(flagged);
        Rig r;
        // Both bits are set together, and the test expects both effects: interrupts off during
        // address cycles and a chip enable change after the command.
        if (flagged) r.parms.CmdFlags |= 0x100 | 0x10000;
        auto& n = r.init();
        r.powerOn();
        n.CELow();
        u32 phys[4] = {1, 1, 1, 1};
        r.traceOn();
        ASSERT_EQ(0, n.BlkAddSet(0x00, false, 1, phys, 0, 10, false));
        // afterCmd is true only between the 0x00 command and the next address cycle. A chip enable
        // change outside that gap, such as the one that ends the address phase, does not count as
        // the pulse.
        bool afterCmd = false, pulsed = false;
        for (const auto& e : r.fpga.trace()) {
            if (e.kind == FpgaTraceEntry::Address) {
                EXPECT_EQ(flagged, e.interruptsOff);
            }
            if (e.kind == FpgaTraceEntry::Command && e.portValue == 0x00) afterCmd = true;
            if (afterCmd && e.kind == FpgaTraceEntry::ChipEnable) pulsed = true;
            if (e.kind == FpgaTraceEntry::Address) afterCmd = false;
        }
        EXPECT_EQ(flagged, pulsed);
        // The device took the read set-up without complaint.
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(r.d(i).hazards().empty());
    }
}

// --- ready waits -------------------------------------------------------------------------

TEST(Socket, BusyWaitWithNoPollsIssuesTheStatusCommandAndReadsNothing) {
    Rig r;
    auto& n = r.init();
    r.traceOn();
    // Zero polls with reporting switched on still returns 0: no status has been read, so there is
    // no failure to report.
    EXPECT_EQ(0, n.BusyWait(0, AlgorithmTypes::PROGRAM, 0x1234, true));
    EXPECT_EQ(std::vector<std::uint8_t>{0x70}, r.commands());
    for (const auto& e : r.fpga.trace()) EXPECT_NE(FpgaTraceEntry::DataOut, e.kind);
}

TEST(Socket, AStuckBusyIsReportedWithItsOperationAndAddressOnlyWhenAsked) {
    struct Case {
        bool report;
        sim::SimHost::ReportPolicy policy;
        int result;
        std::size_t reports;
    };
    // With reporting on, the host's answer decides the result: true gives 0, false gives 1. With
    // reporting off the host is not asked, so the result is 0 even under the policy that would
    // answer false.
    for (const Case& c : {Case{true, sim::SimHost::ReportPolicy::AlwaysTrue, 0, 1},
                          Case{true, sim::SimHost::ReportPolicy::AlwaysFalse, 1, 1},
                          Case{false, sim::SimHost::ReportPolicy::AlwaysFalse, 0, 0}}) {
        SCOPED_TRACE(c.report);
        Rig r;
        auto& n = r.init();
        r.powerOn();
        n.ResetDevice();
        n.CELow();
        r.host().setReportPolicy(c.policy);
        // Socket 2's device starts an erase that never ends.
        r.d(2).inject({sim::NandFault::Kind::NeverReady, 9});
        r.d(2).expectHazards(true);
        u32 phys[4] = {9, 9, 9, 9};
        // The erase needs its row address before 0xD0 starts it. The block must be 9 on socket 2,
        // because the fault above is tied to that block.
        ASSERT_EQ(0, n.BlkAddSet(0x60, false, 9, phys, 0, 10, true));
        n.CmdLatch(0xD0);
        // The address has the block number above bit 12 and the page below it; block 9, page 0 is
        // 9 << 12 = 0x9000. BusyWait() passes it on to the report unchanged.
        EXPECT_EQ(c.result, n.BusyWait(30000, AlgorithmTypes::ERASE, 9u << 12, c.report));
        const auto reports = r.host().failReports();
        ASSERT_EQ(c.reports, reports.size());
        if (!reports.empty()) {
            EXPECT_EQ(AlgorithmTypes::ERASE, reports[0].op);
            EXPECT_EQ(0x4, reports[0].mask);
            EXPECT_EQ(9u << 12, reports[0].address);
        }
    }
}

// --- resets ----------------------------------------------------------------------------------

TEST(Socket, AResetIsReadyWaitedAndLeavesTheDevicesInReadSetUpOfBlockZero) {
    Rig r;
    auto& n = r.init();
    r.powerOn();
    r.traceOn();
    EXPECT_EQ(0, n.ResetDevice());
    auto cmds = r.commands();
    // Polling repeats a command as often as the device needs. Collapsing neighbouring repeats
    // leaves the order of the steps, independent of the number of polls.
    cmds.erase(std::unique(cmds.begin(), cmds.end()), cmds.end());
    EXPECT_EQ((std::vector<std::uint8_t>{0xFF, 0x70, 0x00, 0x70, 0x00}), cmds);
    const auto cycles = r.addressCycles();
    // Two column and two row cycles, the style of this device; zero in each of them addresses
    // block 0, page 0 on every socket.
    ASSERT_EQ(4u, cycles.size());
    for (const auto& c : cycles) EXPECT_EQ((std::array<std::uint16_t, 4>{0, 0, 0, 0}), c);
    // Chip enable is high again at the end.
    EXPECT_EQ(0, r.fpga.chipEnables());
}

TEST(Socket, AResetThatNeverEndsFailsTheResetWhenTheHostStops) {
    Rig r;
    auto& n = r.init();
    r.powerOn();
    r.host().setReportPolicy(sim::SimHost::ReportPolicy::AlwaysFalse);
    // This fault names no block, unlike the erase case above, so that it takes effect on the reset
    // itself.
    r.d(1).inject({sim::NandFault::Kind::NeverReady});
    r.d(1).expectHazards(true);
    EXPECT_NE(0, n.ResetDevice());
    ASSERT_FALSE(r.host().failReports().empty());
    EXPECT_EQ(0x2, r.host().failReports()[0].mask);
}

// --- failure reports and socket states ---------------------------------------------------------------

TEST(Socket, MisCompareTruthTable) {
    struct Case {
        std::uint8_t mask;
        u32 engineDisabled;
        sim::SimHost::ReportPolicy policy;
        bool answer;
        bool reported;
    };
    using P = sim::SimHost::ReportPolicy;
    // The answer is true when the engine has sockets switched off, or when there is a failing mask
    // and the host answers true. A report depends on the mask alone: mask 0 sends none. So mask
    // 0x1 with a false host gives false, but with 0x8 switched off it gives true, and the report
    // is sent in both cases.
    for (const Case& c : {Case{0, 0, P::AlwaysTrue, false, false}, Case{0, 0x8, P::AlwaysFalse, true, false},
                          Case{0x1, 0, P::AlwaysTrue, true, true}, Case{0x1, 0, P::AlwaysFalse, false, true},
                          Case{0x1, 0x8, P::AlwaysFalse, true, true}, Case{0x3, 0x8, P::AlwaysTrue, true, true}}) {
        SCOPED_TRACE(testing::Message() << int(c.mask) << " " << c.engineDisabled << " " << int(c.policy));
        Rig r;
        auto& n = r.init();
        // Set directly, without switching a socket off, because only the value of the field
        // matters to the answer.
        n.m_DisabledDuts = c.engineDisabled;
        r.host().setReportPolicy(c.policy);
        EXPECT_EQ(c.answer, n.MisCompare(AlgorithmTypes::VERIFY, c.mask, 0x5003, 0xAB));
        const auto reports = r.host().failReports();
        ASSERT_EQ(c.reported ? 1u : 0u, reports.size());
        if (c.reported) {
            EXPECT_EQ(AlgorithmTypes::VERIFY, reports[0].op);
            EXPECT_EQ(c.mask, reports[0].mask);
            EXPECT_EQ(0x5003u, reports[0].address);
            EXPECT_EQ(0xAB, reports[0].data);
            AlgorithmTypes::DEV_OP_E op{};
            std::uint64_t value = 0;
            // Socket 0 is in each mask that gets reported (0x1 and 0x3), so its stored status must
            // show this operation and address.
            theLM_Phapi.SocketFailStatusGet(0, &op, &value);
            EXPECT_EQ(AlgorithmTypes::VERIFY, op);
            EXPECT_EQ(0x5003u, value);
        }
    }
}

TEST(Socket, SocketsThatTheHostDisabledAreNeverEnabledAgain) {
    Rig r;
    auto& n = r.init();
    r.host().setActiveMask(0xB);  // the host has switched socket 2 off
    EXPECT_TRUE(n.SetDutsState(0x1));
    EXPECT_EQ(0x1, r.host().activeMask());
    // Holds only the sockets that the engine itself switched off: 0xB without 0x1 is 0xA. Socket 2
    // is missing because the host had already disabled it.
    EXPECT_EQ(0xAu, n.m_DisabledDuts);
    // Bits beyond the four sockets do no harm. The active sockets 0x1 and the engine's own 0xA
    // come back together as 0xB.
    EXPECT_TRUE(n.SetDutsState(0xFF));
    EXPECT_EQ(0xB, r.host().activeMask());  // 1 and 3 back, 2 stays off
    EXPECT_EQ(0u, n.m_DisabledDuts);
    // The return value tells whether a socket is left active. The switching happens even when the
    // answer is false, so the mask is 0 afterwards.
    EXPECT_FALSE(n.SetDutsState(0x4));  // only the host's socket wanted: none left
    EXPECT_EQ(0x0, r.host().activeMask());

    // The single-socket pair restores only what it switched off.
    r.host().setActiveMask(0x7);
    bool disabled[4];
    // The caller's array remembers which sockets this call switched off and must be handed to
    // EnableDutsExcept() unchanged. Here these are sockets 0 and 2; socket 3 was off before and
    // stays off.
    n.DisableAllDutsExcept(1, disabled);
    EXPECT_EQ(0x2, r.host().activeMask());
    n.EnableDutsExcept(1, disabled);
    EXPECT_EQ(0x7, r.host().activeMask());
}

// --- translation ---------------------------------------------------------------------------------------

TEST(Socket, TranslationKeepsTheCallersBlocksBeyondTheSchemeAndTakesTheBlockAsPhysicalWithoutThem) {
    Rig r;
    // Gives each socket a different physical block, so a mix-up between sockets would show:
    // logical block 10 becomes 10, 11, 12 and 13.
    TestScheme::config().translate = [](TestScheme&, u32 log, u32* phys) {
        for (int i = 0; i < 4; ++i) phys[i] = log + static_cast<u32>(i);
    };
    TestScheme::config().progBlocks = 100;
    auto& n = r.initTestScheme();
    u32 phys[4] = {7, 8, 9, 10}, dieBlk[4], die[4];
    n.BlockNumTranslate(10, phys, dieBlk, die);
    EXPECT_EQ((std::array<u32, 4>{10, 11, 12, 13}), (std::array<u32, 4>{phys[0], phys[1], phys[2], phys[3]}));
    EXPECT_EQ((std::array<u32, 4>{10, 11, 12, 13}), (std::array<u32, 4>{dieBlk[0], dieBlk[1], dieBlk[2], dieBlk[3]}));
    u32 beyond[4] = {7, 8, 9, 10};
    // The scheme covers 100 blocks, so it does not translate block 500. The values already in the
    // array are then used as physical blocks, which means the caller must fill it beforehand.
    n.BlockNumTranslate(500, beyond, dieBlk, die);  // beyond the scheme's ranges
    EXPECT_EQ((std::array<u32, 4>{7, 8, 9, 10}), (std::array<u32, 4>{dieBlk[0], dieBlk[1], dieBlk[2], dieBlk[3]}));
    // Without an array for physical blocks, the block number itself is taken for each socket.
    n.BlockNumTranslate(10, nullptr, dieBlk, nullptr);  // the scheme is not asked
    EXPECT_EQ((std::array<u32, 4>{10, 10, 10, 10}), (std::array<u32, 4>{dieBlk[0], dieBlk[1], dieBlk[2], dieBlk[3]}));
    // One die: nothing to switch, every die check passes.
    EXPECT_TRUE(n.SwitchToDie(0, nullptr));
    EXPECT_TRUE(n.CheckDieExist(3, die));
}

TEST(Socket, ABlockTheSchemeLeftUnmappedOrPutBeyondTheDeviceIsNeverAddressed) {
    // Row addresses wrap on this device (row 65536 is block 0's first page): an
    // unchecked block 1024 would program block 0.
    Rig r;
    TestScheme::config().translate = [](TestScheme&, u32 log, u32* phys) {
        phys[0] = log;
        phys[1] = 0xFFFFFFFFu;  // unmapped
        phys[2] = 1024;         // one past the device
        phys[3] = log;
    };
    TestScheme::config().progBlocks = 100;
    auto& n = r.initTestScheme();
    r.powerOn();
    n.CELow();
    // Lets the translation go on after the first error, so that the errors of both sockets are
    // raised in one call.
    r.host().setErrorMode(sim::SimHost::ErrorMode::Return);
    u32 phys[4], dieBlk[4], die[4];
    n.BlockNumTranslate(0, phys, dieBlk, die);
    // The message counts sockets from 1, so index 1 is DUT2, and prints the unmapped value
    // 0xFFFFFFFF in decimal.
    EXPECT_TRUE(r.raised(40, "Block 4294967295 of logical block 0 on DUT2"));
    EXPECT_TRUE(r.raised(40, "Block 1024 of logical block 0 on DUT3"));
    EXPECT_EQ(StdNand::kNoBlock, dieBlk[1]);
    EXPECT_EQ(StdNand::kNoBlock, dieBlk[2]);

    // The address phase fails those sockets and keeps every cycle away from them.
    for (int i = 0; i < 4; ++i) r.d(i).clearCounters();
    r.traceOn();
    // Returns 0 because sockets 0 and 3 can still be addressed; the two others are reported in one
    // call with mask 0x2 | 0x4 = 0x6.
    ASSERT_EQ(0, n.BlkAddSet(0x80, false, 0, dieBlk, 0, 10, false));
    const auto reports = r.host().failReports();
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ(AlgorithmTypes::PROGRAM, reports[0].op);
    EXPECT_EQ(0x6, reports[0].mask);
    for (const auto& e : r.fpga.trace())
        if (e.kind == FpgaTraceEntry::Command && e.portValue == 0x80) {
            EXPECT_EQ(0x9, e.sockets);
        }
    EXPECT_EQ(0x9, r.host().activeMask());
    // SetDutsState() brings back only sockets recorded in this field. With 0 in it, the request
    // for 0xFF below leaves the mask at 0x9.
    EXPECT_EQ(0u, n.m_DisabledDuts);  // switched off for good, not for a moment
    EXPECT_TRUE(n.SetDutsState(0xFF));
    EXPECT_EQ(0x9, r.host().activeMask());
    for (int i = 1; i <= 2; ++i) EXPECT_EQ(0u, r.d(i).counters().addressCycles) << i;
}

TEST(Socket, AnAddressPhaseWithNoAddressableSocketLeftFails) {
    Rig r;
    auto& n = r.init();
    r.powerOn();
    n.CELow();
    // Two unmapped blocks, the first number past the device and one far beyond it: no socket has a
    // usable block. The phase returns 1 before it sends the command or an address.
    u32 dieBlk[4] = {StdNand::kNoBlock, 1024, StdNand::kNoBlock, 5000};
    r.traceOn();
    EXPECT_EQ(1, n.BlkAddSet(0x60, false, 3, dieBlk, 0, 10, true));
    EXPECT_EQ(0u, r.commandCount(0x60));
    EXPECT_TRUE(r.addressCycles().empty());
    ASSERT_EQ(1u, r.host().failReports().size());
    // The operation in the report follows the command: 0x60 is reported as an erase, 0x80 in the
    // test before as a program.
    EXPECT_EQ(AlgorithmTypes::ERASE, r.host().failReports()[0].op);
    EXPECT_EQ(0xF, r.host().failReports()[0].mask);
    // The address comes from the logical block 3 given by the caller, since the blocks of the
    // sockets are unusable.
    EXPECT_EQ(3u << 12, r.host().failReports()[0].address);
}

TEST(Socket, DiesSplitTheBlocksAndSelectTheirSockets) {
    Rig r;
    // Two dies of 512 blocks each, with their own device identifier and chip enable.
    NandDieInfo dies[2] = {{0x00A1, CE2, 0, 511, {}}, {0x00A2, CE1, 512, 1023, {}}};
    r.parms.AlgOptions |= 0x100 | SUBTRACT_STARTBLK;
    // Steps of 300 blocks spread one logical block over both dies.
    TestScheme::config().translate = [](TestScheme&, u32 log, u32* phys) {
        for (int i = 0; i < 4; ++i) phys[i] = log + 300 * static_cast<u32>(i);
    };
    r.host().setValue("Bad block handling type", TestScheme::kUniqueId);
    r.host().setErrorMode(sim::SimHost::ErrorMode::Return);
    auto& n = r.buildWithDies(dies);
    n.Initialize();

    u32 dieBlk[4], die[4];
    n.BlockNumTranslate(600, nullptr, dieBlk, die);
    EXPECT_EQ((std::array<u32, 4>{1, 1, 1, 1}), (std::array<u32, 4>{die[0], die[1], die[2], die[3]}));
    // Block numbers are relative to the die here: 600 - 512 = 88.
    EXPECT_EQ((std::array<u32, 4>{88, 88, 88, 88}), (std::array<u32, 4>{dieBlk[0], dieBlk[1], dieBlk[2], dieBlk[3]}));
    u32 phys[4];
    n.BlockNumTranslate(100, phys, dieBlk, die);  // 100, 400, 700, 1000
    EXPECT_EQ((std::array<u32, 4>{0, 0, 1, 1}), (std::array<u32, 4>{die[0], die[1], die[2], die[3]}));
    // Blocks 100 and 400 lie in die 0 and stay as they are. Blocks 700 and 1000 lie in die 1 and
    // become 700 - 512 = 188 and 1000 - 512 = 488.
    EXPECT_EQ((std::array<u32, 4>{100, 400, 188, 488}), (std::array<u32, 4>{dieBlk[0], dieBlk[1], dieBlk[2], dieBlk[3]}));
    EXPECT_TRUE(n.CheckDieExist(1, die));
    EXPECT_FALSE(n.CheckDieExist(2, die));

    // Only the sockets whose block lies in the chosen die stay active: sockets 2 and 3 for die 1,
    // hence 0xC. The device identifier in the parameter record changes along with the die.
    EXPECT_TRUE(n.SwitchToDie(1, die));
    EXPECT_EQ(0xC, r.host().activeMask());
    EXPECT_EQ(0x00A2, r.parms.DeviceID);
    // Switching back must enable sockets 0 and 1 again, which the previous switch had turned off.
    EXPECT_TRUE(n.SwitchToDie(0, die));
    EXPECT_EQ(0x3, r.host().activeMask());
    EXPECT_EQ(0x00A1, r.parms.DeviceID);
    // Without a die array the die applies to all four sockets, so the full mask returns.
    EXPECT_TRUE(n.SwitchToDie(0, nullptr));
    EXPECT_EQ(0xF, r.host().activeMask());
    // The valid die indexes are 0 and 1; index 2 is refused.
    EXPECT_FALSE(n.SwitchToDie(2, nullptr));
}

}  // namespace
