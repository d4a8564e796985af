/*
 * Drives NANDHardwareAPI against a simulated FPGA and a recording host, and checks what arrives at
 * registers, socket ports and the host's error list. init() brings the driver up for a given FPGA
 * version and revision, which also runs the self tests; legacyPins() or InitPins then routes the
 * strobes, and the bus-cycle tests pull the chip enable low before moving data. Errors are
 * collected with a code and an optional text, and calls go on after them unless throwErrors is
 * set. Tests that bring up several drivers delete the old one and null api first, because
 * destruction itself changes registers.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "test_nandapi_rig.h"

namespace {

using namespace nandapi_test;
namespace a = sim::addr;

// --- FPGA kinds ------------------------------------------------------------------------------

struct KindCase {
    const char* name;
    std::uint16_t version;
    std::uint8_t revision;
    std::vector<std::uint32_t> errors;  // raised, in order
    const char* errorText;              // text of the first error, or null
    const char* logLine;                // the line that names the kind, or null
    // The last two fields show where the revision is stored: 0xF112 at revision 1 gives a QL
    // revision of 1 and an FPGA revision of 0, whereas 0xF110 fills the FPGA revision.
    bool speedUp, qlSupported, dutCe;
    std::uint8_t fpgaRevision, qlRevision;
};

// GoogleTest finds this by its name and signature and prints the case name in messages instead of
// the raw bytes.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class FpgaKinds : public DriverRig, public ::testing::WithParamInterface<KindCase> {};

TEST_P(FpgaKinds, AreToldApartByVersionAndRevision) {
    const KindCase& c = GetParam();
    NANDHardwareAPI& d = init(c.version, c.revision);
    // The whole list is compared, so an extra error fails the case just as a missing one does.
    EXPECT_EQ(host.codes(), c.errors);
    if (c.errorText != nullptr) {
        ASSERT_FALSE(host.errors.empty());
        EXPECT_EQ(host.errors[0].text.value_or("<none>"), c.errorText);
    }
    if (c.logLine != nullptr) {
        EXPECT_TRUE(host.logged(c.logLine)) << c.logLine;
    }
    EXPECT_EQ(d.m_FPGAVersion, c.version);
    EXPECT_EQ(d.SpeedUpInstalled(), c.speedUp);
    EXPECT_EQ(d.IsQLSupported(), c.qlSupported);
    EXPECT_EQ(d.IsDUTSpecificCESupported(), c.dutCe);
    EXPECT_EQ(d.m_FPGARevision, c.fpgaRevision);
    EXPECT_EQ(d.m_QLRevision, c.qlRevision);
}

// The rows sit around the revision limits. 0xF110 is obsolete at revision 2 and loses the
// speed-up, while revision 3 passes; 0xF112 is obsolete at revision 1 but keeps it, and streaming
// works at 2. The bit-error kinds 0xF116 and 0xF117 raise nothing even at revisions 2 and 0. A
// null log line means that the line is not checked.
INSTANTIATE_TEST_SUITE_P(
    Table, FpgaKinds,
    ::testing::Values(
        KindCase{"Wrong7", 0x0007, 0, {553}, "wrong FPGA version",
                 "I expect to see a standard FPGA version 8 or higher, but this is version 0x7\n", false, false, false,
                 0, 0},
        KindCase{"Standard8", 0x0008, 0, {}, nullptr, "Using standard FPGA (0x8)\n", false, false, false, 0, 0},
        KindCase{"X16Tsop", 0xF019, 0, {}, nullptr, "Using Nandx16 TSOP FPGA (0xF019)\n", false, false, false, 0, 0},
        KindCase{"AccelObsolete", 0xF110, 2, {32}, "obsolete FPGA revision 0x2",
                 "Using Nand accelerated FPGA (0xF110; revision 2)\n", false, false, false, 2, 0},
        KindCase{"AccelRev3", 0xF110, 3, {}, nullptr, nullptr, true, false, false, 3, 0},
        KindCase{"AccelRev5SocketCe", 0xF111, 5, {}, nullptr, nullptr, true, false, true, 5, 0},
        KindCase{"BitErrRev2NeverObsolete", 0xF116, 2, {}, nullptr,
                 "Using Nand accelerated FPGA (0xF116; revision 2)\n", true, false, false, 2, 0},
        KindCase{"QuickLanceObsoleteKeepsSpeedUp", 0xF112, 1, {32}, "obsolete FPGA revision 0x1",
                 "Using Nand-QL FPGA (0xF112; revision 1)\n", true, false, false, 0, 1},
        KindCase{"QuickLanceStreaming", 0xF112, 2, {}, nullptr, nullptr, true, true, false, 0, 2},
        KindCase{"QuickLanceBitErrAnyRevision", 0xF117, 0, {}, nullptr, "Using Nand-QL FPGA (0xF117; revision 0)\n",
                 true, true, false, 0, 0},
        KindCase{"OtherNothing", 0x2000, 9, {}, nullptr, nullptr, false, false, false, 9, 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(DriverRig, InitializeWithoutHostAnswersOneAndDestroysCleanly) {
    api = NANDHardwareAPI::CreateObj();
    ASSERT_NE(api, nullptr);
    // Version 12 and bus width 8 are what a new object holds before Initialize has read anything.
    EXPECT_EQ(api->m_FPGAVersion, 12);
    EXPECT_EQ(api->m_BusWidth, 8);
    // Counted after creation, so the comparison at the end covers both the failed Initialize and
    // the deletion.
    const std::uint64_t before = fpga.accessCount();
    EXPECT_EQ(api->Initialize(nullptr, true), 1);
    NANDHardwareAPI::DeleteObj(api);  // restores nothing: it never reached the FPGA
    api = nullptr;
    EXPECT_EQ(fpga.accessCount(), before);
}

TEST_F(DriverRig, ErrorBitsPerSectorNeedTheBitErrorRecords) {
    // Set before init(), because Initialize is what reads the setting and rejects it.
    host.settings["Error bits allowed per sector"] = 4;
    NANDHardwareAPI& d = init(0xF110, 6);
    EXPECT_EQ(host.codes(), std::vector<std::uint32_t>{553});
    EXPECT_EQ(host.errors[0].text.value_or(""),
              "!!!!!System or FPGA or 16bits can't support Error Bits for Sector, DISABLED IT!!!!!\n");
    // The error is not the whole reaction: the allowance is also forced to 0, so later compares
    // tolerate nothing.
    EXPECT_EQ(d.m_ErrBitsAllowedPerSector, 0);
}

TEST_F(DriverRig, ErrorBitsPerSectorKeptWithBitErrorRecords) {
    host.settings["Error bits allowed per sector"] = 4;
    host.settings["sector structure for error bits"] = 1;
    NANDHardwareAPI& d = init(0xF116, 6);
    EXPECT_TRUE(host.errors.empty());
    EXPECT_EQ(d.m_ErrBitsAllowedPerSector, 4);
    EXPECT_EQ(d.m_ErrBitsSectorStruct, 1);
    EXPECT_EQ(d.m_BitErrRec_p.addr(), a::kFpgaBase + 0x16000);
}

// --- pins ---------------------------------------------------------------------------------------

TEST_F(DriverRig, LegacyAdapterTakesTheDevicesPinsAndSetsItsRegisters) {
    // A standard and a sequencer FPGA must end up with the same register settings on the legacy
    // adapter.
    for (std::uint16_t version : {std::uint16_t(0x000C), std::uint16_t(0xF116)}) {
        SCOPED_TRACE(version);
        init(version, 6, true);
        // Register 8 starts with the two upper bits and register 9 with the two lower bits set, so
        // the change shows: 0xC0 becomes 0x3F and the low bits of register 9 are cleared.
        fpga.setReg(8, 0xC0);
        fpga.setReg(9, 0x3);
        legacyPins();
        EXPECT_TRUE(host.errors.empty());
        EXPECT_EQ(fpga.reg(9) & 0x3, 0u);
        EXPECT_NE(fpga.reg(26) & 0x10, 0u);  // the hardware services' legacy NAND mode
        EXPECT_EQ(api->m_CleBit, 0x10u);
        EXPECT_EQ(api->m_AleBit, 0x20u);
        // Each strobe is the bit of its address line: CLE on A4 is 0x10 and ALE on A5 is 0x20.
        // With 0x40 and 0x80 for A6 and A7 the sum is 0xF0.
        EXPECT_EQ(api->m_PinSelBits, 0xF0u);
        EXPECT_EQ(fpga.reg(8) & 0xFF, 0x3Fu);
        EXPECT_NE(fpga.reg(26) & 0x100, 0u);
        EXPECT_EQ(host.calls.front(), "NandCtrlPinsSet 16 38 39 37 36");
        NANDHardwareAPI::DeleteObj(api);
        api = nullptr;
        EXPECT_EQ(fpga.reg(26) & 0x100, 0u);  // the destructor restores it
        EXPECT_EQ(fpga.reg(26) & 0x10, 0u);   // and leaves the legacy NAND mode
        // The next round checks the first recorded call, so this round's calls must go.
        host.calls.clear();
    }
}

TEST_F(DriverRig, LegacyAdapterWithOtherStrobePinsRaises32WithoutText) {
    init(0x000C, 0, true);
    // The legacy adapter wants the device's own strobe lines, so WE1 and OE1 are refused.
    api->InitPins(CE2, WE1, OE1, A5, A4);
    ASSERT_EQ(host.codes(), std::vector<std::uint32_t>{32});
    // The text must be absent altogether, which is different from an empty one.
    EXPECT_FALSE(host.errors[0].text.has_value());
}

TEST_F(DriverRig, DevicePinsRaise33OnAnyOtherAdapter) {
    struct Case {
        std::uint16_t version;
        PIN_NAME_E we, oe, ale, cle;
        std::vector<std::string> texts;
    };
    // Pins are checked in the order OE, WE, ALE, CLE, and a refused pin does not stop the checks
    // after it, so one call can raise two errors.
    const Case cases[] = {
        // The device's own pins: OE on A7 is not a strobe a non-legacy adapter can route.
        {0x000C, A6, A7, A5, A4, {"unsupported setting for OE pin", "unsupported setting for WE pin"}},
        // On a sequencer FPGA its ALE and CLE pins are not routable either.
        {0xF110, WE1, OE1, A5, A4, {"unsupported setting for ALE pin", "unsupported setting for CLE pin"}},
        {0xF110, A26, A27, A28, A29, {}},
        {0x000C, WE2, OE2, A5, A4, {}},
        {0x000C, A3, OE1, NC, A4, {"unsupported setting for WE pin", "unsupported setting for ALE pin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        init(c.version, 6, false);
        // Leaves just the errors that InitPins raises.
        host.errors.clear();
        api->InitPins(CE2, c.we, c.oe, c.ale, c.cle);
        std::vector<std::string> got;
        for (const auto& e : host.errors) {
            EXPECT_EQ(e.code, 33u);
            got.push_back(e.text.value_or(""));
        }
        EXPECT_EQ(got, c.texts);
        NANDHardwareAPI::DeleteObj(api);
        api = nullptr;
    }
}

TEST_F(DriverRig, SequencerPinsRouteThroughTheFpga) {
    init(0xF116, 6, false);
    api->InitPins(CE2, A26, A27, A30, A29);
    EXPECT_TRUE(host.errors.empty());
    EXPECT_EQ(api->m_AleBit, 0x40000000u);
    EXPECT_EQ(api->m_CleBit, 0x20000000u);
    // Bits 27, 26, 30 and 29 for the four address lines passed to InitPins.
    EXPECT_EQ(api->m_PinSelBits, 0x08000000u | 0x04000000u | 0x40000000u | 0x20000000u);
    // A26, A27 and A29 keep their own bit positions here; the line for A30 appears as 0x00400000
    // instead of bit 30.
    EXPECT_EQ(fpga.seqReg(sim::fpga::kSmPinFunc), 0x00400000u | 0x20000000u | 0x0C000000u);
    EXPECT_EQ(fpga.reg(21) & 0xFFFF, 0x0900u);
    // The first recorded call is skipped. In the rest, a pin number is 32 plus its address line,
    // so A30 is 62 and A26 is 58; ALE and CLE come before the two strobes.
    const std::vector<std::string> modes(host.calls.begin() + 1, host.calls.end());
    const std::vector<std::string> want{"PinModeSet 62 1 0", "PinModeSet 61 1 0", "PinModeSet 81 1 1",
                                        "PinModeSet 58 4 1", "PinModeSet 59 4 1"};
    EXPECT_EQ(modes, want);
}

TEST_F(DriverRig, LegacyChipEnableFollowsTheActiveSockets) {
    init();
    legacyPins();
    // The top four bits are the active sockets: 0xB is binary 1011, which leaves out socket 2.
    fpga.setReg(6, 0xB000);  // socket 2 inactive
    api->PinSet(CE2, HIGH);
    // High means deselected, so all four enable bits are set and no chip is enabled.
    EXPECT_EQ(fpga.reg(4) & 0xF, 0xFu);
    EXPECT_EQ(fpga.chipEnables(), 0);
    api->PinSet(CE2, LOW);
    EXPECT_EQ(fpga.reg(4) & 0xF, 0x4u);  // only the active sockets' enables go low
    EXPECT_TRUE(ports[0].selected);
    EXPECT_FALSE(ports[2].selected);
    // 7 is neither LOW nor HIGH; the driver answers with 553.
    api->PinSet(CE2, PIN_LEVEL_E(7));
    EXPECT_EQ(host.codes(), std::vector<std::uint32_t>{553});
    api->PinSet(WP, HIGH);  // every other pin is the host's
    EXPECT_EQ(host.calls.back(), "PinLevelSet 86 1");
}

TEST_F(DriverRig, SocketSpecificPinsNeedTheirFpga) {
    // Revision 4 has no per-socket chip enables while revision 5 has them, so the same call is
    // tried on both.
    init(0xF110, 4);
    api->ExtPinSet(EXT2, HIGH, 0x5);
    ASSERT_EQ(host.codes(), std::vector<std::uint32_t>{32});
    EXPECT_EQ(host.errors[0].text.value_or(""), "assert failed: IsDUTSpecificCESupported()==true");
    NANDHardwareAPI::DeleteObj(api);
    api = nullptr;
    host.errors.clear();

    init(0xF110, 5);
    api->ExtPinSet(EXT2, HIGH, 0x5);
    api->ExtPinSet(CE2, HIGH, 0xF);
    api->ExtPinSet(CE2, LOW, 0x2);
    // Each pin has a four-bit field with one bit per socket. EXT2 high on 0x5 gives 0x50; CE2 high
    // on 0xF and then low on 0x2 leaves 0xD in bits 16 to 19.
    EXPECT_EQ(fpga.seqReg(sim::fpga::kSmExtPinLevel), 0x000D0050u);
    // A pin without a per-socket level and a level that is neither LOW nor HIGH both raise 39.
    api->ExtPinSet(D0, HIGH, 1);
    api->ExtPinSet(AUX1, PIN_LEVEL_E(3), 1);
    EXPECT_EQ(host.codes(), (std::vector<std::uint32_t>{39, 39}));
    // Enable: every enabled field gets all four sockets' level bits.
    fpga.setReg(5, 0x0004 | 0x0010 | 0x8000);
    api->ExtPinEnable(true);
    // Sockets that were low before go high: EXT2 changes from 0x5 to 0xF and CE2 from 0xD to 0xF,
    // and the field above CE2 is filled as well.
    EXPECT_EQ(fpga.seqReg(sim::fpga::kSmExtPinLevel), 0x00FF00F0u);
    EXPECT_EQ(fpga.reg(5) & 0x4000, 0x4000u);
    EXPECT_EQ(fpga.chipEnables(), 0);  // the socket chip enables are high: deselected
    api->ExtPinEnable(false);
    EXPECT_EQ(fpga.reg(5) & 0x4000, 0u);
}

// --- bus cycles ---------------------------------------------------------------------------------

class BusCycles : public DriverRig {
protected:
    // The order matters: the driver must exist before its pins are set, and the pins must be
    // routed before CE2 can be pulled low to select the devices.
    void SetUp() override {
        DriverRig::SetUp();
        init();
        legacyPins();
        api->PinSet(CE2, LOW);
        hw::Reg16Ptr(a::kCompareMask)[0] = 0xFF00;  // 8-bit device: upper byte ignored
    }
};

TEST_F(BusCycles, APageOfDistinctBytesReachesTheDeviceInOrder) {
    // Aligned and unaligned buffers and lengths take the same path on the bus.
    std::vector<std::uint8_t> page(2112 + 8);
    // 7 is odd, so 256 bytes in a row are all different, and the k >> 8 term shifts the pattern
    // for the next 256. A lost, repeated or swapped byte therefore shows. The 8 spare bytes leave
    // room for the largest offset.
    for (std::size_t k = 0; k < page.size(); ++k) page[k] = std::uint8_t(k * 7 + (k >> 8));
    for (std::size_t offset : {std::size_t(0), std::size_t(1), std::size_t(3)}) {
        // 2111 and 5 are not multiples of four, so an odd tail is left after any whole words.
        for (std::uint32_t n : {2112u, 2111u, 5u}) {
            SCOPED_TRACE(std::to_string(offset) + "/" + std::to_string(n));
            for (auto& p : ports) p.writes.clear();
            api->DataWriteBuff8(page.data() + offset, n);
            // One buffer write serves all four sockets, so each port must have seen the complete
            // data.
            for (auto& p : ports) {
                const std::vector<std::uint16_t> got = p.dataIn();
                ASSERT_EQ(got.size(), n);
                for (std::uint32_t k = 0; k < n; ++k) ASSERT_EQ(got[k], page[offset + k]) << "byte " << k;
            }
        }
    }
    std::vector<std::uint16_t> words(64);
    // Values from 0x1201 upwards use both bytes, so a dropped upper byte or swapped halves would
    // be noticed.
    std::iota(words.begin(), words.end(), std::uint16_t(0x1201));
    for (auto& p : ports) p.writes.clear();
    api->DataWriteBuff16(words.data(), 64);
    EXPECT_EQ(ports[3].dataIn(), words);
}

TEST_F(BusCycles, CommandAndPerSocketAddressCycles) {
    // While CLE is high, a write to the gang address is a command cycle; it must be lowered before
    // the address cycles follow.
    api->SetCLE(true);
    *api->m_GangSkt_p = 0x80;
    api->SetCLE(false);
    fpga.setReg(7, 0x00F0);  // a mask of the caller's own, restored afterwards
    // A different value for each socket, which one gang write cannot deliver; the driver puts them
    // in registers 0 to 3 as overrides and must clear these afterwards.
    const std::uint16_t row[4] = {0x11, 0x22, 0x33, 0x44};
    api->AddrWriteSet(row);
    for (unsigned i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The flags are CLE and ALE: first the shared command, then one address cycle with the
        // socket's own value.
        const std::vector<RecordingPort::Cycle> want{{true, false, 0x80}, {false, true, row[i]}};
        EXPECT_EQ(ports[i].writes, want);
        EXPECT_EQ(fpga.reg(i), 0u);  // overrides cleared
    }
    EXPECT_EQ(fpga.reg(7), 0x00F0u);
    EXPECT_EQ(fpga.reg(4) & 0x30, 0u);
}

TEST_F(BusCycles, CompareIgnoresMaskedBitsAndInactiveSockets) {
    const std::uint8_t expected[3] = {0x01, 0xA1, 0x15};
    ports[0].answers = {0x0001, 0x00A1, 0x0015};
    ports[1].answers = {0xFF01, 0x12A1, 0xAB15};  // differs in the ignored upper byte only
    ports[2].answers = {0x0001, 0x00A0, 0x0015};  // bit 0 of the second byte
    ports[3].answers = {0x0000, 0x0000, 0x0000};  // all wrong, but inactive
    // 0x7 in the top bits keeps sockets 0 to 2 active. Socket 3 is neither read nor reported
    // although its data is wrong.
    fpga.setReg(6, 0x7000);
    // The result has one bit per failing socket: socket 2 is 0x4. Socket 1 passes because a set
    // bit in the compare mask means that data bit is ignored.
    EXPECT_EQ(api->DataCompareBuff8(expected, 3), 0x4);
    EXPECT_EQ(ports[3].reads, 0);
    // n = 0 compares nothing.
    const int reads = ports[0].reads;
    EXPECT_EQ(api->DataCompareBuff8(expected, 0), 0);
    std::uint32_t fail[4] = {};
    // The form with an allowance must also leave the ports unread when the length is 0.
    EXPECT_EQ(api->DataCompareBuff8(expected, 0, 0, fail), 0);
    EXPECT_EQ(ports[0].reads, reads);
}

TEST_F(BusCycles, BitErrorAllowanceFailsASocketOnceItIsExceeded) {
    std::vector<std::uint8_t> data(32);
    std::iota(data.begin(), data.end(), std::uint8_t(0x40));
    for (unsigned i = 0; i < 4; ++i)
        for (std::uint8_t b : data) ports[i].answers.push_back(b);
    ports[0].answers[3] ^= 0x01;   // socket 0: two single-bit errors, within the allowance
    ports[0].answers[20] ^= 0x80;
    ports[1].answers[10] ^= 0x07;  // socket 1: three bits in byte 10
    ports[1].answers[12] ^= 0xFF;  // not counted any more
    ports[2].answers[4] ^= 0x100;  // socket 2: differs above the 8 bits of a unit
    // The filler reveals whether an entry was written: sockets that pass must keep it.
    std::uint32_t fail[4] = {0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE};
    hw::Reg16Ptr(a::kCompareMask)[0] = 0x0000;  // even with the upper byte compared, 8 bits are counted
    // The third argument is the number of wrong bits allowed. Socket 0 has exactly two and passes,
    // socket 1 has three and fails.
    EXPECT_EQ(api->DataCompareBuff8(data.data(), 32, 2, fail), 0x2);
    // The low bits give the position where the allowance was exceeded and the top byte the count
    // so far: byte 10 with 3 errors is 0x0300000A.
    EXPECT_EQ(fail[1], 10u | (3u << 24));
    EXPECT_EQ(fail[0], 0xEEEEEEEEu);
    EXPECT_EQ(fail[2], 0xEEEEEEEEu);

    // The 16-bit form counts all 16 bits and counts words.
    std::vector<std::uint16_t> words{0x1234, 0x5678, 0x9ABC};
    for (auto& p : ports) p.answers = {0x1234, 0x5678, 0x9ABC};
    // 0x8001 flips the highest and the lowest bit, so a count of 2 proves that both halves of the
    // word are examined.
    ports[3].answers[2] = 0x9ABC ^ 0x8001;
    EXPECT_EQ(api->DataCompareBuff16(words.data(), 3, 1, fail), 0x8);
    EXPECT_EQ(fail[3], 2u | (2u << 24));
    for (auto& p : ports) p.answers = {0x1234, 0x5678, 0x9ABC};
    ports[3].answers[2] = 0x9ABC ^ 0x8001;
    // Two errors against an allowance of two still pass, so the limit is inclusive. No fail array
    // is given this time.
    EXPECT_EQ(api->DataCompareBuff16(words.data(), 3, 2, nullptr), 0x0);

    // A negative allowance allows nothing (it never hides a mismatch).
    for (auto& p : ports) p.answers = {0x1234, 0x5678, 0x9ABC};
    ports[0].answers[1] = 0x5679;
    EXPECT_EQ(api->DataCompareBuff16(words.data(), 3, -1, fail), 0x1);
    // One wrong bit in word 1 is enough to fail, as it would be with an allowance of 0.
    EXPECT_EQ(fail[0], 1u | (1u << 24));
}

TEST_F(BusCycles, DataLinesAreDrivenWithoutStrobes) {
    api->SetDataPins(0xFFFF);
    api->SetDataPins(0, false);
    for (auto& p : ports) {
        // Setting levels on the data lines must not look like a bus cycle to a device: no write
        // and no read may be recorded.
        EXPECT_TRUE(p.writes.empty());
        EXPECT_EQ(p.reads, 0);
    }
    EXPECT_EQ(fpga.reg(8) & 0x40, 0u);
    EXPECT_EQ(fpga.reg(4) & 0x40, 0x40u);  // direction bit stays set
}

TEST_F(BusCycles, TraceShowsBytesInMemoryOrderWithInterruptsOff) {
    fpga.enableTrace(true);
    // Word alignment lets the bytes be moved as whole words, where a wrong byte order would
    // deliver 0xEF first instead of 0xDE.
    alignas(4) const std::uint8_t bytes[8] = {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02, 0x03, 0x04};
    {
        // The guard's scope covers the write alone; each trace entry notes whether interrupts were
        // off at that moment.
        hw::IrqOffGuard irqOff;
        api->DataWriteBuff8(bytes, 8);
    }
    ASSERT_EQ(fpga.trace().size(), 8u);
    for (unsigned k = 0; k < 8; ++k) {
        EXPECT_EQ(fpga.trace()[k].kind, sim::FpgaTraceEntry::DataIn);
        EXPECT_EQ(fpga.trace()[k].portValue, bytes[k]);
        EXPECT_TRUE(fpga.trace()[k].interruptsOff);
        EXPECT_EQ(fpga.trace()[k].sockets, 0xF);
    }
}

// --- self tests and defaults ---------------------------------------------------------------------

struct StuckCase {
    const char* name;
    std::uint16_t version;
    std::uint8_t revision;
    std::uint32_t offset, mask, level;
    const char* text;  // null: the tests pass
};

void PrintTo(const StuckCase& c, std::ostream* os) { *os << c.name; }

class SelfTests : public DriverRig, public ::testing::WithParamInterface<StuckCase> {};

TEST_P(SelfTests, FindStuckRegisterBitsAndBadPageMemoryWords) {
    const StuckCase& c = GetParam();
    // Must come before init(), because the self tests run during initialisation.
    fpga.stickBits(c.offset, c.mask, c.level);
    init(c.version, c.revision);
    if (c.text == nullptr) {
        EXPECT_TRUE(host.errors.empty());
    } else {
        ASSERT_EQ(host.codes(), std::vector<std::uint32_t>{32});
        EXPECT_EQ(host.errors[0].text.value_or(""), c.text);
    }
    // Pass or fail, the test buffer taken from the host must have been given back.
    EXPECT_TRUE(host.live.empty());
}

// Registers are four bytes apart, so register 9 lies 36 bytes after the first.
constexpr std::uint32_t reg(unsigned i) { return sim::fpga::kRegsOffset + 4 * i; }

// Some rows mark what the tests leave alone: in register 9 a stuck 0x0008 fails but 0x0100 passes,
// and the third page memory is examined at revision 6 but not at 3. A mask of 0 sticks nothing.
// Word 0x11FF is the last of the 0x1200 words in the QL page memory, so the test must reach the
// very end.
INSTANTIATE_TEST_SUITE_P(
    Faults, SelfTests,
    ::testing::Values(
        StuckCase{"Clean", 0xF110, 6, 0x3F0, 0, 0, nullptr},
        StuckCase{"CompareValueBit", 0xF110, 6, sim::fpga::kCompareValueOffset, 0x0040, 0,
                  "FPGARegisterTest failed - code 1\n"},
        StuckCase{"Override2Bit", 0xF116, 6, reg(2), 0x8000, 0x8000, "FPGARegisterTest failed - code 4\n"},
        StuckCase{"Reg9LowByte", 0xF110, 6, reg(9), 0x0008, 0x0008, "FPGARegisterTest failed - code 7\n"},
        StuckCase{"Reg9UpperByteIgnored", 0xF110, 6, reg(9), 0x0100, 0x0100, nullptr},
        StuckCase{"FirstPageMemory", 0xF110, 6, sim::fpga::kBram1Offset + 4 * 1000, 0x10, 0,
                  "Reset to solve: BRAM failed - code 1"},
        StuckCase{"ThirdPageMemory", 0xF110, 6, sim::fpga::kBram3Offset + 4 * 2047, 0x1, 0x1,
                  "Reset to solve: BRAM failed - code 2"},
        StuckCase{"ThirdPageMemoryUnusedBeforeRevision4", 0xF110, 3, sim::fpga::kBram3Offset + 4 * 2047, 0x1, 0x1,
                  nullptr},
        StuckCase{"AddressRecordMemory", 0xF110, 6, sim::fpga::kBram2Offset + 4 * 15, 0x80000000, 0,
                  "Reset to solve: BRAM failed - code 51"},
        StuckCase{"QuickLancePageRamUpperHalf", 0xF112, 2, sim::fpga::kQlPageRamOffset + 4 * 0x11FF, 0x2, 0,
                  "Reset to solve: BRAM failed - code 2"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(DriverRig, PageMemoryTestOnAQuickLanceBoardTakesABufferAsLargeAsItCopies) {
    init(0xF117, 3);
    EXPECT_TRUE(host.errors.empty());
    ASSERT_EQ(host.allocSizes.size(), 1u);
    // 0x1200 words of four bytes are 18432 bytes; a smaller buffer would be overrun by the copy.
    EXPECT_GE(host.allocSizes[0], 0x1200u * 4);
    // The tested memory is left zeroed.
    for (std::uint32_t j = 0; j < 0x1200; j += 0x3FF)
        EXPECT_EQ(fpga.memWord(sim::fpga::kQlPageRamOffset + 4 * j), 0u);
}

TEST_F(DriverRig, PageMemoryTestWithoutHostMemoryRaises553AndTestsNothing) {
    // Armed before init(), since the page memory test asks for its buffer there. The single 553
    // shows that no memory failure is reported on top.
    host.failNextAlloc = true;
    init(0xF116, 6);
    EXPECT_EQ(host.codes(), std::vector<std::uint32_t>{553});
}

TEST_F(DriverRig, AFailingSelfTestThatEndsTheOperationReturnsItsBuffer) {
    host.throwErrors = true;
    fpga.stickBits(sim::fpga::kBram1Offset, 0x1, 0x1);
    // Done by hand instead of through init(), so that Initialize alone stands inside EXPECT_THROW.
    fpga.setVersion(0xF116, 6);
    api = NANDHardwareAPI::CreateObj();
    EXPECT_THROW(api->Initialize(&host, true), HostErrorAbort);
    // The exception leaves from the middle of the memory test, so the buffer has to be released
    // while the stack unwinds.
    EXPECT_TRUE(host.live.empty());
}

TEST_F(DriverRig, DefaultsClearTheSequencerAndCheckItsRegisters) {
    init(0xF116, 6);
    // Gives two registers values other than zero first, otherwise the checks could pass without
    // anything being cleared.
    fpga.setSeqRegRaw(sim::fpga::kSmPinSel, 0x1234);
    fpga.setSeqRegRaw(sim::fpga::kSmCompQ, 0x3);
    api->SetFPGADefaults();
    EXPECT_TRUE(host.errors.empty());
    EXPECT_EQ(fpga.seqReg(sim::fpga::kSmPinSel), 0u);
    EXPECT_EQ(fpga.seqReg(sim::fpga::kSmCompQ), 0u);

    fpga.stickBits(sim::fpga::kSmHostStrobe, 0x2, 0x2);
    fpga.stickBits(sim::fpga::kSmCompQ, 0x1, 0x1);
    api->SetFPGADefaults();
    std::vector<std::string> texts;
    for (const auto& e : host.errors) texts.push_back(e.text.value_or(""));
    // Two stuck bits give two errors: the reset goes on after the first failed check.
    EXPECT_EQ(texts, (std::vector<std::string>{"Clear: Compare result reset failed",
                                               "SetFPGADefaults: Register reset fail"}));
}

TEST_F(DriverRig, SequencerParametersAreWrittenAndCheckedBack) {
    init(0xF116, 6);
    NAND_API_PARMS p{2112, 5, 8, 3, 1, 50};
    api->SM_InitNandParameters(&p);
    EXPECT_TRUE(host.errors.empty());
    // The 5 sits in the low bits and the sum is 0x3315. The first parameter, 2112, goes unchanged
    // into kSmXfer, and the last, 50, becomes 50 * 48 = 2400 in kSmBusyWait.
    EXPECT_EQ(fpga.seqReg(sim::fpga::kSmParam), 5u | 0x10u | 0x300u | 0x3000u);
    EXPECT_EQ(fpga.seqReg(sim::fpga::kSmXfer), 2112u);
    EXPECT_EQ(fpga.seqReg(sim::fpga::kSmBusyWait), 50u * 48);
    EXPECT_EQ(api->m_DataMask, 0xFFu);
    EXPECT_EQ(api->m_SecondBufPos, 0x4000u);
    EXPECT_EQ(api->m_QLHalfOffset, 0x2400u);

    p.DataWidth = 12;
    api->SM_InitNandParameters(&p);
    // at(0) throws on an empty list, so a missing error fails the test instead of reading past the
    // end.
    EXPECT_EQ(host.errors.at(0).text.value_or(""), "unsupported data width");
    host.errors.clear();
    // 2112 is 0x0840, without bit 0x8000, so the stuck bit makes the register read back as 0x8840.
    // The width goes back to a supported value first, so that the earlier check does not fire
    // instead.
    fpga.stickBits(sim::fpga::kSmXfer, 0x8000, 0x8000);
    p.DataWidth = 16;
    api->SM_InitNandParameters(&p);
    EXPECT_EQ(host.errors.at(0).text.value_or(""), "m_SM_START_ADDR_REG verify fail");
}

TEST_F(DriverRig, DestructionRestoresTheHardwareDefaults) {
    init(0xF116, 6);
    legacyPins();
    // Moves the sequencer away from its defaults, so that the zeros checked at the end are the
    // work of the destructor.
    api->SM_SetSwitchMask(2, 1);
    host.calls.clear();
    NANDHardwareAPI::DeleteObj(api);
    api = nullptr;
    // The list was emptied just before, so restoring the timing is the one host call that
    // destruction makes.
    EXPECT_EQ(host.calls, std::vector<std::string>{"TimingSet 0"});
    EXPECT_EQ(fpga.reg(26) & 0x100, 0u);
    EXPECT_EQ(fpga.seqReg(sim::fpga::kSmPinSel), 0u);
    EXPECT_EQ(fpga.seqReg(sim::fpga::kSmCtrl), 0u);
}

}  // namespace
