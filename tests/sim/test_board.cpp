/*
 * Exercises the simulated board through the hw register accessors. The fixture attaches the board
 * to a bus and installs that bus, after which pointers made from plain addresses reach the board
 * model. Tests then compare what the registers show with the board's own query methods, with time
 * taken from the shared virtual clock.
 */
#include <gtest/gtest.h>

#include "Board.h"
#include "SimBus.h"
#include "VirtualClock.h"

namespace {

class BoardTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::VirtualClock::reset();
        board.attach(bus);
        bus.install();
    }
    void TearDown() override { sim::VirtualClock::reset(); }
    std::uint32_t immr() { return hw::CpuRegRead(hw::CpuReg::InternalMemBase) & 0xFFFF0000u; }
    sim::SimBus bus;
    sim::Board board{1, 5};
};

TEST_F(BoardTest, ChipSelectRegistersTellTheBoardTypeAndCarryTheWaitStates) {
    // Read through the bus, as the engine does: BRn at +0x100 + 8n, ORn 4 bytes on.
    hw::Reg32Ptr br3(immr() + 0x118), or3(immr() + 0x11C), br0(immr() + 0x100);
    EXPECT_EQ(static_cast<std::uint32_t>(*br3) & 0xFFF00000u, 0xFA400000u);
    EXPECT_NE(static_cast<std::uint32_t>(*br0) & 0xFFF00000u, 0xFA400000u);
    // Bits 4 to 7 of ORn hold the wait states: the constructor's 5 shows here, and storing 0x70
    // makes it 7.
    EXPECT_EQ((static_cast<std::uint32_t>(*or3) >> 4) & 0xF, 5u);
    *or3 = (static_cast<std::uint32_t>(*or3) & ~0xF0u) | 0x70;
    EXPECT_EQ(board.fpgaWaitStates(), 7);

    for (int type : {0, 2}) {
        SCOPED_TRACE(type);
        sim::Board other(type, 4);
        const bool cs0 = (other.br(0) & 0xFFF00000u) == 0xFA400000u;
        const bool cs3 = (other.br(3) & 0xFFF00000u) == 0xFA400000u;
        // A type 2 board has the base 0xFA400000 in BR0, type 1 has it in BR3, and type 0 in
        // neither, which gives -1 wait states.
        EXPECT_EQ(cs0, type == 2);
        EXPECT_FALSE(cs3);
        EXPECT_EQ(other.fpgaWaitStates(), type == 2 ? 4 : -1);
    }
}

TEST_F(BoardTest, ProcessorRegisters) {
    EXPECT_EQ(hw::CpuRegRead(hw::CpuReg::ProcessorVersion) >> 16, 0x50u);
    board.setProcessorVersion(0x00800000);
    EXPECT_EQ(hw::CpuRegRead(hw::CpuReg::ProcessorVersion), 0x00800000u);
    EXPECT_EQ(immr(), 0xFA200000u);
}

TEST_F(BoardTest, InterruptEnableNestsAndIsVisible) {
    EXPECT_TRUE(board.interruptsEnabled());
    {
        hw::IrqOffGuard outer;
        EXPECT_EQ(board.irqOffDepth(), 1);
        {
            hw::IrqOffGuard inner;
            EXPECT_EQ(board.irqOffDepth(), 2);
        }
        EXPECT_FALSE(board.interruptsEnabled());
    }
    EXPECT_TRUE(board.interruptsEnabled());
    EXPECT_EQ(board.irqOffSections(), 1);
    EXPECT_EQ(board.irqMaxDepth(), 2);
    bus.externalInterrupts(true);  // an enable with no disable before it
    EXPECT_EQ(board.irqUnbalanced(), 1);
    // The surplus enable is counted apart and leaves the depth at zero, not at -1.
    EXPECT_EQ(board.irqOffDepth(), 0);
}

TEST_F(BoardTest, Timer1AdvancesOnTheVirtualClockAndWraps) {
    hw::Reg16Ptr timer(0xFA20099C);
    const std::uint16_t t0 = *timer;
    sim::VirtualClock::advanceUs(10);
    const std::uint16_t t1 = *timer;
    // Subtracting in 16 bits stays right across a wrap: 0x0002 - 0xFFFF gives 3.
    EXPECT_GE(static_cast<std::uint16_t>(t1 - t0), 10);
    // A loop that waits for the next count ends: every access takes time.
    const std::uint16_t start = *timer;
    int reads = 0;
    while (static_cast<std::uint16_t>(*timer) == start && reads < 1000) ++reads;
    EXPECT_LT(reads, 1000);
    // 65535 us is the last count before the wrap; 2 us later the count is 65537, which reads as 1.
    sim::VirtualClock::setNs(0xFFFFull * 1000);
    EXPECT_EQ(static_cast<std::uint16_t>(*timer), 0xFFFF);
    sim::VirtualClock::advanceUs(2);
    EXPECT_LE(static_cast<std::uint16_t>(*timer), 2);
}

}  // namespace
