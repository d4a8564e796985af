/*
 * Checks that register pointers turn into the right bus cycles, that interrupt guards balance, and
 * that fixed waits cost virtual time. A recording device is mapped into a small window of an
 * installed bus, and the tests compare its list of cycles with the expected one, so a missing,
 * extra or reordered access fails.
 */
#include <gtest/gtest.h>

#include <vector>

#include "SimBus.h"
#include "VirtualClock.h"

namespace {

struct Cycle {
    bool write;
    hw::BusAddr addr;
    unsigned width;
    std::uint32_t value;
    bool operator==(const Cycle&) const = default;
};

// A register file that records every cycle it sees.
class RecordingDevice : public sim::BusDevice {
public:
    std::vector<Cycle> cycles;
    std::uint32_t cell = 0;
    std::uint32_t busRead(hw::BusAddr off, unsigned width) override {
        cycles.push_back({false, off, width, cell});
        return cell;
    }
    void busWrite(hw::BusAddr off, unsigned width, std::uint32_t v) override {
        cycles.push_back({true, off, width, v});
        cell = v;
    }
};

class BusTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The window covers 0x1000 to 0x10FF, and the device sees offsets from its start: address
        // 0x1014 arrives as 0x14.
        bus.map(0x1000, 0x100, &dev, "dev");
        bus.install();
    }
    sim::SimBus bus;
    RecordingDevice dev;
};

TEST_F(BusTest, AccessesReachTheDeviceInProgramOrderWithTheirWidth) {
    hw::Reg16Ptr r16(0x1010);
    hw::Reg32Ptr r32(0x1020);
    hw::Reg8Ptr r8(0x1000);
    r16[2] = 0xBEEF;         // one write at 0x1014
    // The device has one cell behind all its offsets, so this read at 0x20 returns the 0xBEEF just
    // written at 0x14.
    std::uint32_t v = *r32;  // one read
    r8[3] = 7;
    (void)v;
    const std::vector<Cycle> want{{true, 0x14, 2, 0xBEEF}, {false, 0x20, 4, 0xBEEF}, {true, 0x03, 1, 7}};
    EXPECT_EQ(dev.cycles, want);
}

TEST_F(BusTest, CompoundAssignmentIsOneReadThenOneWrite) {
    // Traced from here: 0x0F | 0x30 = 0x3F, then 0x3F & 0x3C = 0x3C.
    dev.cell = 0x0F;
    hw::Reg32Ptr r(0x1040);
    *r |= 0x30;
    *r &= 0x3C;
    const std::vector<Cycle> want{
        {false, 0x40, 4, 0x0F}, {true, 0x40, 4, 0x3F}, {false, 0x40, 4, 0x3F}, {true, 0x40, 4, 0x3C}};
    EXPECT_EQ(dev.cycles, want);
}

TEST_F(BusTest, UnmappedAccessNamesItsAddress) {
    hw::Reg16Ptr r(0x2000);
    try {
        (void)static_cast<std::uint16_t>(*r);
        FAIL() << "no error";
    } catch (const sim::UnmappedAccess& e) {
        EXPECT_NE(std::string(e.what()).find("0x00002000"), std::string::npos) << e.what();
    }
    // A cycle that straddles the window end is unmapped too.
    EXPECT_THROW(hw::Reg32Ptr(0x10FE)[0] = 1, sim::UnmappedAccess);
}

TEST_F(BusTest, InterruptGuardRestoresOnException) {
    int depth = 0;
    // The callback gets false when interrupts go off, so depth counts the disables still open.
    bus.onInterrupts = [&](bool on) { depth += on ? -1 : 1; };
    try {
        hw::IrqOffGuard g;
        EXPECT_EQ(depth, 1);
        throw std::runtime_error("x");
    } catch (const std::runtime_error&) {
    }
    // Unwinding destroys the guard before the handler runs, so its enable has already brought the
    // depth back to 0.
    EXPECT_EQ(depth, 0);
}

TEST_F(BusTest, FixedWaitsAdvanceTheVirtualClockOnly) {
    sim::VirtualClock::reset();
    hw::SpinWait(1000);
    EXPECT_EQ(sim::VirtualClock::nowNs(), 1000 * sim::kSpinLoopNs);
}

}  // namespace
