// The FPGA model driving the NAND device models: bus cycles on the FPGA's
// ports reach each socket's device as a real part would see them.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "AddressMap.h"
#include "Fpga.h"
#include "NandDevice.h"
#include "SimBus.h"
#include "VirtualClock.h"

namespace {

using namespace sim;
namespace a = sim::addr;

class FpgaNand : public ::testing::Test {
protected:
    void SetUp() override {
        fpga.mapOnto(bus);
        bus.install();
        for (unsigned i = 0; i < 4; ++i) {
            devs[i] = std::make_unique<NandDevice>();
            fpga.attach(i, devs[i].get());
        }
        fpga.supply(true);
        fpga.hostPinLevel(WP, HIGH);
        // Legacy adapter: the control latch drives the chip enables (all low).
        *reg16(26) = fpga::kNandModeLegacy;
        *compMask = 0xFF00;
        VirtualClock::advanceUs(1000);  // power-on reset done
    }
    hw::Reg16Ptr reg16(unsigned i) const { return hw::Reg16Ptr(a::fpgaReg(i)); }
    void command(std::uint8_t c) {
        *ctrl = cle;
        *gang = c;
        *ctrl = 0;
    }
    /// One address cycle carrying row[i] to socket i through the overrides.
    void address(const std::array<std::uint8_t, 4>& v) {
        for (unsigned i = 0; i < 4; ++i) *reg16(i) = v[i];
        *reg16(7) = 0xFFFF;
        *ctrl = ale;
        *gang = 0;
        *ctrl = 0;
        *reg16(7) = 0;
    }
    void sameAddress(std::uint8_t v) { address({v, v, v, v}); }
    /// Status polls until every socket reads ready; answers the fail mask.
    std::uint16_t waitReady() {
        command(0x70);
        *compValue = 0x40;
        *compMask = 0xFFBF;  // the ready bit only
        int polls = 0;
        while (std::uint16_t(*gang) != 0) EXPECT_LT(++polls, 10000);
        *compValue = 0x00;
        *compMask = 0xFFFE;  // the fail bit only
        const std::uint16_t fail = *gang;
        *compMask = 0xFF00;
        return fail;
    }

    SimBus bus;
    Fpga fpga;
    std::array<std::unique_ptr<NandDevice>, 4> devs;
    hw::Reg32Ptr ctrl{a::fpgaReg(4)};
    hw::Reg16Ptr gang{a::kGangPort};
    hw::Reg16Ptr compValue{a::kCompareData};
    hw::Reg16Ptr compMask{a::kCompareMask};
    const std::uint32_t cle = 0x10, ale = 0x20;
};

TEST_F(FpgaNand, APageOfDistinctBytesReachesEachSocketsOwnBlockInOrder) {
    *reg16(6) = 0xB000;  // socket 2 inactive: sees nothing
    const std::array<std::uint32_t, 4> block{5, 17, 99, 1023};
    const std::uint32_t page = 3;
    std::vector<std::uint8_t> data(2112);
    for (std::size_t k = 0; k < data.size(); ++k) data[k] = std::uint8_t(k ^ (k >> 8) ^ 0x5A);

    command(0x80);
    sameAddress(0);
    sameAddress(0);
    std::array<std::uint8_t, 4> r0{}, r1{};  // two row cycles on this device
    for (unsigned i = 0; i < 4; ++i) {
        const std::uint32_t row = block[i] * 64 + page;
        r0[i] = std::uint8_t(row);
        r1[i] = std::uint8_t(row >> 8);
    }
    address(r0);
    address(r1);
    for (std::uint8_t b : data) *gang = b;
    command(0x10);
    EXPECT_EQ(waitReady(), 0);

    for (unsigned i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        if (i == 2) {
            EXPECT_EQ(devs[i]->counters().pagePrograms, 0u);
            continue;
        }
        EXPECT_EQ(devs[i]->pageBytes(block[i], page), data);
    }

    // Read it back with the hardware compare: every active socket matches.
    fpga.setReg(6, 0xF000);
    command(0x00);
    sameAddress(0);
    sameAddress(0);
    address(r0);
    address(r1);
    command(0x30);
    waitReady();
    command(0x00);  // back to data output after the status polls
    std::uint16_t mismatch = 0;
    for (std::uint8_t b : data) {
        *compValue = b;
        mismatch |= *gang;
    }
    EXPECT_EQ(mismatch, 0x4);  // socket 2's page was never programmed
}

TEST_F(FpgaNand, ProgramFailureShowsInTheStatusOfThatSocketOnly) {
    devs[1]->inject({NandFault::Kind::ProgramFail, NandFault::kAny, NandFault::kAny, 0, 0x01, true});
    command(0x80);
    for (int c = 0; c < 4; ++c) sameAddress(0);
    *gang = 0x00;
    command(0x10);
    EXPECT_EQ(waitReady(), 0x2);
}

TEST_F(FpgaNand, EmptySocketNeverPassesACheck) {
    devs[3]->setPresent(false);
    command(0x90);
    sameAddress(0);
    *compValue = 0x01;
    EXPECT_EQ(std::uint16_t(*gang), 0x8);
}

// A program or erase that has ended by the time the supply goes off is done,
// whether or not a cycle reached the device after its busy time (a poll run
// answers from the device's status without settling it): the cells keep it and
// no abort is counted. One cut short is undone.
TEST_F(FpgaNand, SupplyOffAfterTheBusyTimeKeepsTheOperation) {
    for (const bool ended : {true, false}) {
        SCOPED_TRACE(ended ? "ended" : "cut short");
        VirtualClock::advanceUs(1000);
        const std::uint8_t row = ended ? 1 : 2;
        command(0x80);
        for (std::uint8_t v : {std::uint8_t(0), std::uint8_t(0), row, std::uint8_t(0)}) sameAddress(v);
        *gang = 0x5A;
        command(0x10);
        command(0x70);
        *compValue = 0x40;
        *compMask = 0xFFBF;
        std::uint32_t last = 1;
        // Polls with waits long enough to pass the program time, or just two.
        bus.pollRunUntilZero(a::kGangPort, 2, ended ? 100 : 2, 1000, &last);
        EXPECT_EQ(last, ended ? 0u : 0xFu);
        fpga.supply(false);
        for (unsigned i = 0; i < 4; ++i) {
            EXPECT_EQ(devs[i]->unit(0, row, 0), ended ? 0x5A : 0xFF) << "socket " << i;
            EXPECT_EQ(devs[i]->counters().aborts, ended ? 0u : 1u) << "socket " << i;
        }
        fpga.supply(true);
    }
}

}  // namespace
