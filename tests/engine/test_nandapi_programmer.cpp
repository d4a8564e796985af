// The bus driver on the assembled simulated programmer: host, board, FPGA and
// four NAND devices, as the device algorithm uses them.
#include <gtest/gtest.h>

#include <array>

#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "SimProgrammer.h"
#include "VirtualClock.h"

namespace {

// Runs the driver on a complete SimProgrammer, where supplies, pins and socket states are set
// through the host. Unlike a per-socket address, the row sent here is the same on all four
// sockets.
class DriverOnProgrammer : public ::testing::Test {
protected:
    void SetUp() override {
        LM_Phapi::LMRegisterAPI(&host());
        api = NANDHardwareAPI::CreateObj();
        ASSERT_NE(api, nullptr);
        ASSERT_EQ(api->Initialize(&host(), true), 0);
        api->InitPins(CE2, A6, A7, A5, A4);
        // Power up as the device algorithm does: supplies, write protect off, chip enable.
        host().Supply1Set(33, 0);
        host().Supply3Set(33, 0);
        host().Supply2Set(33, 1);
        api->PinSet(WP, HIGH);
        api->PinSet(CE2, LOW);
        // The clock is virtual, so the wait after power-up costs no real time.
        sim::VirtualClock::advanceUs(1000);
        *mask = 0xFF00;
    }
    void TearDown() override {
        // The driver goes first, while the host it was initialised with is still registered.
        NANDHardwareAPI::DeleteObj(api);
        LM_Phapi::TestReset();
    }
    sim::SimHost& host() { return prog.host(); }
    void latch(std::uint8_t cmd) {
        api->SetCLE(true);
        *api->m_GangSkt_p = cmd;
        api->SetCLE(false);
    }
    void address(std::uint32_t row) {
        const std::uint16_t zero[4] = {0, 0, 0, 0};
        api->AddrWriteSet(zero);
        api->AddrWriteSet(zero);
        for (int c = 0; c < 2; ++c) {
            // Low byte first: row 9 * 64 + 4 = 580 = 0x0244 is sent as 0x44, then 0x02.
            const std::uint16_t b = std::uint16_t((row >> (8 * c)) & 0xFF);
            const std::uint16_t v[4] = {b, b, b, b};
            api->AddrWriteSet(v);
        }
    }
    std::uint16_t waitReady() {
        latch(0x70);
        *mask = 0xFFBF;
        *api->m_CompValue_p = 0x40;
        // Zero means that no socket mismatches on bit 6, the ready bit. The loop gives up after
        // 100000 reads, so a device that stays busy cannot hang the test.
        for (int n = 0; n < 100000 && std::uint16_t(*api->m_GangSkt_p) != 0; ++n) {
        }
        *mask = 0xFFFE;
        *api->m_CompValue_p = 0;
        // With bit 0 compared against 0, a set bit in the answer marks a socket whose program
        // failed.
        const std::uint16_t fail = *api->m_GangSkt_p;
        *mask = 0xFF00;
        return fail;
    }

    sim::SimProgrammer prog;
    NANDHardwareAPI* api = nullptr;
    hw::Reg16Ptr mask{sim::addr::kCompareMask};
};

TEST_F(DriverOnProgrammer, APageOfDistinctBytesReachesEveryActiveDeviceInOrder) {
    host().SocketStateSet(4, 3);  // socket number 3 = index 1 off
    std::vector<std::uint8_t> page(2112);
    // The k >> 8 term makes each 256-byte stretch start differently: byte 256 is 0x03 where byte 0
    // is 0x00.
    for (std::size_t k = 0; k < page.size(); ++k) page[k] = std::uint8_t(k + (k >> 8) * 3);
    latch(0x80);
    address(9 * 64 + 4);
    api->DataWriteBuff8(page.data(), std::uint32_t(page.size()));
    latch(0x10);
    // The socket that is switched off must not show up as busy or failed either.
    EXPECT_EQ(waitReady(), 0);
    for (unsigned i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        if (i == 1)
            EXPECT_TRUE(prog.nand(i)->pageErased(9, 4));
        else
            EXPECT_EQ(prog.nand(i)->pageBytes(9, 4), page);
    }
}

TEST_F(DriverOnProgrammer, WriteProtectAndPowerComeFromTheHost) {
    api->PinSet(WP, LOW);
    // Zeros clear every bit they program, so an accepted write could not leave the page looking
    // erased.
    std::vector<std::uint8_t> page(16, 0x00);
    latch(0x80);
    address(0);
    api->DataWriteBuff8(page.data(), 16);
    latch(0x10);
    waitReady();
    EXPECT_TRUE(prog.nand(0)->pageErased(0, 0));
    // An erased page alone could also mean that the command got lost; the counter shows that it
    // arrived and was refused.
    EXPECT_GT(prog.nand(0)->counters().protectedRejects, 0u);
    // Supplies off: no socket takes part in a cycle.
    host().Supply1Set(0, 0);
    host().Supply2Set(0, 0);
    host().Supply3Set(0, 1);
    EXPECT_EQ(prog.fpga().participants(), 0);
}

}  // namespace
