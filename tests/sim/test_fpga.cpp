#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "AddressMap.h"
#include "Fpga.h"
#include "SimBus.h"
#include "VirtualClock.h"

namespace {

using namespace sim;
namespace a = sim::addr;

// A socket that records what the FPGA drives and answers reads from a queue.
class RecordingPort : public NandPort {
public:
    struct Cycle {
        bool cle, ale;
        std::uint16_t value;
        bool operator==(const Cycle&) const = default;
    };
    std::vector<Cycle> writes;
    std::deque<std::uint16_t> answers;
    int reads = 0;
    bool selected = false, wp = false, on = false;
    void writeCycle(bool cle, bool ale, std::uint16_t v) override { writes.push_back({cle, ale, v}); }
    std::uint16_t readCycle() override {
        ++reads;
        // An empty queue answers all ones, so a test that queues nothing for a socket still gets a
        // defined value, one that mismatches most compare values.
        if (answers.empty()) return 0xFFFF;
        const std::uint16_t v = answers.front();
        answers.pop_front();
        return v;
    }
    void chipEnable(bool s) override { selected = s; }
    void writeProtect(bool p) override { wp = p; }
    void power(bool p) override { on = p; }
    bool ready() override { return true; }
};

class FpgaTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The registers must be on the bus and the bus installed before a test uses the pointers
        // below, which hold addresses only and touch nothing when they are made.
        fpga.mapOnto(bus);
        bus.install();
        for (unsigned i = 0; i < 4; ++i) fpga.attach(i, &ports[i]);
    }
    // Power the sockets and select them through the host's chip-enable pin.
    void powerAndSelect() {
        // Both steps are needed: a powered socket that is not selected sees no cycles. The one CE2
        // level selects all four sockets.
        fpga.supply(true);
        fpga.hostPinLevel(CE2, LOW);
    }
    hw::Reg16Ptr reg16(unsigned i) const { return hw::Reg16Ptr(a::fpgaReg(i)); }
    hw::Reg32Ptr reg32(unsigned i) const { return hw::Reg32Ptr(a::fpgaReg(i)); }
    hw::Reg16Ptr gang{a::kGangPort};
    hw::Reg16Ptr single{a::kSingleSktBase};
    hw::Reg16Ptr compValue{a::kCompareData};
    hw::Reg16Ptr compMask{a::kCompareMask};

    SimBus bus;
    Fpga fpga;
    RecordingPort ports[4];
};

TEST_F(FpgaTest, RegisterFileKeepsItsWidthsAndReadOnlyCells) {
    struct Case {
        unsigned index;
        std::uint32_t readBack;  // after writing 0xFFFFFFFF with a 32-bit access
    };
    // The read-back shows how many bits each register keeps: 0xFF for index 9 means 8 bits, 0xFFFF
    // means 16, and 0xFFFFFFFF the full word.
    const Case cases[] = {
        {0, 0xFFFF}, {3, 0xFFFF}, {4, 0xFFFFFFFF}, {5, 0xFFFF}, {6, 0xFFFF}, {7, 0xFFFF},
        {8, 0xFFFFFFFF}, {9, 0xFF}, {21, 0xFFFFFFFF}, {26, 0xFFFF}, {30, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        *reg32(c.index) = 0xFFFFFFFF;
        EXPECT_EQ(std::uint32_t(*reg32(c.index)), c.readBack);
        *reg32(c.index) = 0;
        EXPECT_EQ(std::uint32_t(*reg32(c.index)), 0u);
    }
    // Version and read data are read-only.
    fpga.setVersion(0xF116, 7);
    *reg32(12) = 0;
    // The second version argument lands in the top byte and the first in the low half: 7 and
    // 0xF116 give 0x0700F116. The zero written before leaves no mark.
    EXPECT_EQ(std::uint32_t(*reg32(12)), 0x0700F116u);
    EXPECT_EQ(std::uint16_t(*reg16(12)), 0xF116);
    *reg16(13) = 0x1234;
    EXPECT_EQ(std::uint16_t(*reg16(13)), 0);
}

TEST_F(FpgaTest, NarrowAccessTakesTheCellsLowBytesAndKeepsTheRest) {
    *reg32(21) = 0x00AB0000;  // oscillator code in bits 16-23
    *reg16(21) = 0x0900;      // strobe routing through a 16-bit access
    // The 16-bit write replaced bits 0 to 15 only, so 0x00AB in the upper half survives.
    EXPECT_EQ(std::uint32_t(*reg32(21)), 0x00AB0900u);
    EXPECT_EQ(std::uint16_t(*reg16(21)), 0x0900);
    // An access inside a slot is not decoded.
    EXPECT_THROW((void)std::uint16_t(hw::Reg16Ptr(a::fpgaReg(21) + 2)[0]), UnmappedAccess);
}

TEST_F(FpgaTest, SocketRegisterIsTheHostsSocketState) {
    EXPECT_EQ(std::uint16_t(*reg16(6)) >> 12, 0xF);  // all sockets active at power-on
    *reg16(6) = 0x5000;
    // Bus writes and the model's reg() and setReg() work on the same cell, in both directions.
    EXPECT_EQ(fpga.reg(6), 0x5000u);
    fpga.setReg(6, 0xA000);
    EXPECT_EQ(std::uint16_t(*reg16(6)), 0xA000);
}

TEST_F(FpgaTest, EveryAccessTakesBusTime) {
    VirtualClock::reset();
    (void)std::uint16_t(*reg16(6));
    *reg16(7) = 1;
    // Reads and writes cost the same, and the two accesses above are the only ones since the clock
    // reset.
    EXPECT_EQ(VirtualClock::nowNs(), 2u * fpga.config().accessNs);
}

TEST_F(FpgaTest, SequencerRegistersReadBackWithTheirWidthsAndStatusBits) {
    const hw::BusAddr b = a::kFpgaBase;
    struct Case {
        std::uint32_t off, readBack;
    };
    const Case cases[] = {
        {fpga::kSmCtrl, 0x00020000},  // bit 16 self-clears the status; busy/time-outs read-only
        {fpga::kSmParam, 0x773F},       {fpga::kSmXfer, 0xFFFFFFFF},  {fpga::kSmCompQ, 0},
        {fpga::kSmDataMask, 0xFFFF},    {fpga::kSmPinSel, 0xFFFFFFFF}, {fpga::kSmHostStrobe, 3},
        {fpga::kSmPinFunc, 0xFFFFFFFF}, {fpga::kSmBitErr, 0},          {fpga::kSmExtPinLevel, 0xFFFFFF},
        {fpga::kSmQlStart, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.off);
        hw::Reg32Ptr r(b + c.off);
        // (the control register without its clear and its triggers, which start operations)
        *r = c.off == fpga::kSmCtrl ? 0xFFFEF8FFu : 0xFFFFFFFFu;
        EXPECT_EQ(std::uint32_t(*r), c.readBack);
        *r = 0;
    }
    // The clear pulse resets the results.
    fpga.setSeqRegRaw(fpga::kSmCompQ, 0x5);
    fpga.setSeqRegRaw(fpga::kSmBitErr, 0x30);
    fpga.setSeqRegRaw(fpga::kSmCtrl, 0x21);
    hw::Reg32Ptr(b + fpga::kSmCtrl)[0] = fpga::kSmCtrlClear;
    hw::Reg32Ptr(b + fpga::kSmCtrl)[0] = 0;
    EXPECT_EQ(fpga.seqReg(fpga::kSmCtrl), 0u);
    EXPECT_EQ(fpga.seqReg(fpga::kSmCompQ), 0u);
    EXPECT_EQ(fpga.seqReg(fpga::kSmBitErr), 0u);
    // Page-RAM address: the low three bits read back as don't-care.
    hw::Reg32Ptr(b + fpga::kSmQlBramAddr)[0] = 0x1230;
    EXPECT_EQ(std::uint32_t(hw::Reg32Ptr(b + fpga::kSmQlBramAddr)[0]) & ~7u, 0x1230u);
    // An offset that holds no register is not decoded.
    EXPECT_THROW((void)std::uint32_t(hw::Reg32Ptr(b + 0x9C)[0]), UnmappedAccess);
}

TEST_F(FpgaTest, PageMemoriesStoreWordsAndShowBigEndianLanes) {
    const hw::BusAddr b = a::kFpgaBase;
    hw::Reg32Ptr bram(b + fpga::kBram1Offset), bram2(b + fpga::kBram2Offset), bram3(b + fpga::kBram3Offset);
    bram[0] = 0x11223344;
    // Index 2047 is the last word of an 8 KB memory, at byte offset 0x1FFC, so both ends of the
    // range are tried.
    bram[2047] = 0xCAFEF00D;
    bram2[15] = 0xA5A5A5A5;
    bram3[2047] = 0x0BADBEEF;
    EXPECT_EQ(std::uint32_t(bram[0]), 0x11223344u);
    EXPECT_EQ(std::uint32_t(bram[2047]), 0xCAFEF00Du);
    EXPECT_EQ(std::uint32_t(bram2[15]), 0xA5A5A5A5u);
    EXPECT_EQ(std::uint32_t(bram3[2047]), 0x0BADBEEFu);
    // Narrow accesses see the word's high byte first: of 0x11223344, byte 0 is 0x11 and half-word
    // 1 is 0x3344. The register file differs, as a 16-bit access at a slot's start takes the low
    // half there.
    EXPECT_EQ(std::uint8_t(hw::Reg8Ptr(b + fpga::kBram1Offset)[0]), 0x11);
    EXPECT_EQ(std::uint16_t(hw::Reg16Ptr(b + fpga::kBram1Offset)[1]), 0x3344);
    EXPECT_THROW(bram2[64] = 0, UnmappedAccess);  // past the address-record memory
    // The streaming page RAM, seen from the sequencer block and from its window.
    hw::Reg32Ptr qlRam(b + fpga::kQlPageRamOffset);
    // The write goes in through one address and is read back through the other, which proves that
    // both views share one memory.
    qlRam[0x11FF] = 0x600DCAFE;
    qlRam[0] = 0x01020304;
    EXPECT_EQ(std::uint32_t(hw::Reg32Ptr(a::kStreamPageRam)[0x11FF]), 0x600DCAFEu);
    EXPECT_EQ(std::uint32_t(hw::Reg32Ptr(a::kStreamPageRam)[0]), 0x01020304u);
}

TEST_F(FpgaTest, StuckBitsShowOnReadBack) {
    fpga.stickBits(fpga::kRegsOffset + 4 * 2, 0x0100, 0);  // register 2 bit 8 stuck at 0
    *reg16(2) = 0xFFFF;
    EXPECT_EQ(std::uint16_t(*reg16(2)), 0xFEFF);
    // The arguments are the offset, the mask of stuck bits and their level, so bit 31 of word 77
    // reads as 1 even after zero is written.
    fpga.stickBits(fpga::kBram3Offset + 4 * 77, 0x80000000, 0x80000000);
    hw::Reg32Ptr(a::kFpgaBase + fpga::kBram3Offset)[77] = 0;
    EXPECT_EQ(std::uint32_t(hw::Reg32Ptr(a::kFpgaBase + fpga::kBram3Offset)[77]), 0x80000000u);
    fpga.clearFaults();
    // Register 2 was not written again, so the full 0xFFFF was stored all along and the fault only
    // changed what was read.
    EXPECT_EQ(std::uint16_t(*reg16(2)), 0xFFFF);
}

TEST_F(FpgaTest, GangWriteReachesActiveSelectedPoweredSocketsWithOverrides) {
    // Unpowered or unselected: nobody sees the cycle.
    gang[0] = 0x90;
    fpga.supply(true);
    // Power alone is not enough, as chip enable is still high; neither this write nor the one
    // before it may be logged.
    gang[0] = 0x90;
    for (auto& p : ports) EXPECT_TRUE(p.writes.empty());
    fpga.hostPinLevel(CE2, LOW);
    for (auto& p : ports) EXPECT_TRUE(p.selected);

    *reg16(6) = 0xB000;  // socket 2 inactive
    *reg32(4) = fpga.config().aleBit;
    for (unsigned i = 0; i < 4; ++i) *reg16(i) = std::uint16_t(0x10 + i);
    *reg16(7) = 0x00FF;  // low byte from the overrides
    // Bits set in register 7 come from the socket's override and the rest from the port: 0xAB00
    // with override 0x11 gives 0xAB11 on socket 1.
    gang[0] = 0xAB00;
    *reg16(7) = 0;
    *reg32(4) = fpga.config().cleBit;
    gang[0] = 0x0030;
    *reg32(4) = 0;
    gang[0] = 0x0055;
    for (unsigned i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // 0xB000 has bit 14 clear, so socket 2 gets nothing although it is powered and its chip
        // enable is low.
        if (i == 2) {
            EXPECT_TRUE(ports[i].writes.empty());
            continue;
        }
        const std::vector<RecordingPort::Cycle> want{
            {false, true, std::uint16_t(0xAB10 + i)}, {true, false, 0x0030}, {false, false, 0x0055}};
        EXPECT_EQ(ports[i].writes, want);
    }
}

TEST_F(FpgaTest, GangReadLatchesEachSocketAndFlagsMismatchesOutsideTheMask) {
    powerAndSelect();
    *reg16(6) = 0x7000;  // socket 3 inactive: never flagged, register kept
    fpga.setReg(16, 0x4242);
    ports[0].answers = {0x00EC};
    ports[1].answers = {0xFFEC};  // differs only in the ignored upper byte
    ports[2].answers = {0x00ED};  // differs in bit 0
    ports[3].answers = {0x0000};
    *compValue = 0x00EC;
    *compMask = 0xFF00;
    EXPECT_EQ(std::uint16_t(*gang), 0x4);
    EXPECT_EQ(std::uint16_t(*reg16(13)), 0x00EC);
    EXPECT_EQ(std::uint16_t(*reg16(14)), 0xFFEC);
    EXPECT_EQ(std::uint16_t(*reg16(15)), 0x00ED);
    EXPECT_EQ(std::uint16_t(*reg16(16)), 0x4242);
    EXPECT_EQ(ports[3].reads, 0);
    // A 16-bit compare sees the upper byte: a word that differs only in bits
    // 8-15 is flagged; with those bits the only ones compared, the low byte is not.
    ports[0].answers = {0x01EC, 0x12FF};
    ports[1].answers = {0x00EC, 0x1200};
    ports[2].answers = {0x80EC, 0x13FF};
    *compMask = 0x0000;
    EXPECT_EQ(std::uint16_t(*gang), 0x5);
    *compValue = 0x1234;
    *compMask = 0x00FF;
    EXPECT_EQ(std::uint16_t(*gang), 0x4);
    // With the own-override compare each socket is compared with its override.
    for (unsigned i = 0; i < 4; ++i) ports[i].answers = {std::uint16_t(i)};
    *reg16(0) = 0;
    *reg16(1) = 7;
    *reg16(2) = 2;
    *compMask = 0;
    *reg16(26) = fpga::kNandModeOwnCompare;
    EXPECT_EQ(std::uint16_t(*gang), 0x2);
}

TEST_F(FpgaTest, EmptySocketFloatsHigh) {
    fpga.attach(1, nullptr);
    powerAndSelect();
    *compValue = 0xFFFF;
    *compMask = 0;
    EXPECT_EQ(std::uint16_t(*gang), 0x0);  // fitted sockets answer 0xFFFF, socket 1 takes no part
    // 0xD is binary 1101: the socket without a port drops out, so it cannot raise a false
    // mismatch.
    EXPECT_EQ(fpga.participants(), 0xD);
}

TEST_F(FpgaTest, LegacyAdapterDrivesChipEnablesFromTheControlLatch) {
    fpga.supply(true);
    *reg16(26) = fpga::kNandModeLegacy;
    for (auto& p : ports) EXPECT_TRUE(p.selected);  // bits 0-3 low: all selected
    *reg32(4) = 0x5;                                   // deselect sockets 0 and 2
    // In this mode a 1 in bits 0 to 3 of register 4 deselects that socket, so 0x5 (binary 0101)
    // leaves sockets 1 and 3.
    EXPECT_FALSE(ports[0].selected);
    EXPECT_TRUE(ports[1].selected);
    EXPECT_FALSE(ports[2].selected);
    gang[0] = 0x12;
    EXPECT_TRUE(ports[0].writes.empty());
    ASSERT_EQ(ports[1].writes.size(), 1u);
    // Driving the data lines (register 8 bit 6) strobes nothing.
    *reg32(8) = fpga::kOscLegacyDataDrive;
    gang[0] = 0xFFFF;
    (void)std::uint16_t(*gang);
    // The count is still 1 from the 0x12 write, so neither the write nor the read after the drive
    // bit was set reached the socket.
    EXPECT_EQ(ports[1].writes.size(), 1u);
    EXPECT_EQ(ports[1].reads, 0);
}

TEST_F(FpgaTest, SingleSocketPortReadsTheSelectedSocketOnly) {
    powerAndSelect();
    ports[2].answers = {0x00A5};
    *reg16(5) = fpga::kModeSingleSocket;
    *reg16(6) = 0x4000 | (2 << 8);
    // Register 6 holds both the active bit of socket 2 (0x4000) and its number in the bits from 8
    // up. The port returns the data itself, not mismatch flags as the gang port does.
    EXPECT_EQ(std::uint16_t(*single), 0x00A5);
    EXPECT_EQ(ports[2].reads, 1);
    EXPECT_EQ(ports[0].reads + ports[1].reads + ports[3].reads, 0);
}

TEST_F(FpgaTest, TraceRecordsCyclesWithSocketsAndInterruptState) {
    powerAndSelect();
    bool irqOff = true;
    // The model calls this hook to learn the interrupt state; the lambda captures irqOff by
    // reference, so changing the variable later affects the next entry.
    fpga.interruptsOff = [&] { return irqOff; };
    fpga.enableTrace(true);
    *reg32(4) = fpga.config().cleBit;
    gang[0] = 0x70;
    *reg32(4) = 0;
    irqOff = false;
    ports[0].answers = {0xE0};
    *compValue = 0xE0;
    (void)std::uint16_t(*gang);
    // Only the two gang accesses are recorded. The register writes between them leave no entry.
    ASSERT_EQ(fpga.trace().size(), 2u);
    EXPECT_EQ(fpga.trace()[0].kind, FpgaTraceEntry::Command);
    EXPECT_EQ(fpga.trace()[0].sockets, 0xF);
    EXPECT_TRUE(fpga.trace()[0].interruptsOff);
    EXPECT_EQ(fpga.trace()[1].kind, FpgaTraceEntry::DataOut);
    EXPECT_EQ(fpga.trace()[1].values[0], 0xE0);
    // For a read the entry's portValue is the mismatch result: socket 0 answered the expected
    // 0xE0, so bits 1 to 3 are set, which is 0xE.
    EXPECT_EQ(fpga.trace()[1].portValue, 0xE);  // sockets 1-3 read 0xFFFF
    EXPECT_FALSE(fpga.trace()[1].interruptsOff);
}

}  // namespace
