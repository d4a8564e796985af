// The bus driver over the FPGA model and four NAND device models: the cycles
// the device operations are built from reach each socket's device as on the
// target.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <numeric>

#include "NandDevice.h"
#include "test_nandapi_rig.h"

namespace {

using namespace nandapi_test;
namespace a = sim::addr;

// Puts four NandDevice models where the rig had recording ports, so driver calls are judged by
// what ends up in the cells.
class DriverOnNand : public DriverRig {
protected:
    void SetUp() override {
        DriverRig::SetUp();
        for (unsigned i = 0; i < 4; ++i) {
            devs[i] = std::make_unique<sim::NandDevice>();
            fpga.attach(i, devs[i].get());
        }
        init();
        legacyPins();
        api->PinSet(WP, HIGH);
        api->PinSet(CE2, LOW);
        *compMask = 0xFF00;
        sim::VirtualClock::advanceUs(1000);
    }
    void TearDown() override {
        DriverRig::TearDown();
        // devs is destroyed before the base class's fpga, so the FPGA has to let go of the device
        // pointers here. The driver is already deleted by then.
        for (unsigned i = 0; i < 4; ++i) fpga.attach(i, nullptr);
    }
    void latch(std::uint8_t cmd) {
        api->SetCLE(true);
        *api->m_GangSkt_p = cmd;
        api->SetCLE(false);
    }
    /// Column 0 and each socket's own row of (block[i], page).
    void address(const std::array<std::uint32_t, 4>& block, std::uint32_t page) {
        const std::uint16_t zero[4] = {0, 0, 0, 0};
        api->AddrWriteSet(zero);
        api->AddrWriteSet(zero);
        for (int cycle = 0; cycle < 2; ++cycle) {
            std::uint16_t v[4];
            // The row is block * 64 + page, sent low byte first. Block 700, page 7 gives 44807 =
            // 0xAF07, so that socket sees 0x07 and then 0xAF.
            for (int i = 0; i < 4; ++i) v[i] = std::uint16_t(((block[i] * 64 + page) >> (8 * cycle)) & 0xFF);
            api->AddrWriteSet(v);
        }
    }
    /// Poll the ready bit of every socket; answers the sockets whose fail bit is set.
    std::uint16_t status() {
        latch(0x70);
        *compMask = 0xFFBF;
        *api->m_CompValue_p = 0x40;
        // A gang read answers one mismatch bit per socket and ignores the bits set in the mask.
        // With 0xFFBF against 0x40 it turns 0 once bit 6 is high on all sockets; the count bounds
        // the wait.
        for (int n = 0; n < 100000 && std::uint16_t(*api->m_GangSkt_p) != 0; ++n) {
        }
        *compMask = 0xFFFE;
        *api->m_CompValue_p = 0x00;
        const std::uint16_t fail = *api->m_GangSkt_p;
        *compMask = 0xFF00;
        return fail;
    }
    void readSetUp(const std::array<std::uint32_t, 4>& block, std::uint32_t page) {
        latch(0x00);
        address(block, page);
        latch(0x30);
        status();
        // The poll left the devices putting out status. Without this second 0x00 the compare that
        // follows would read status bytes instead of page data.
        latch(0x00);
    }

    std::array<std::unique_ptr<sim::NandDevice>, 4> devs;
    hw::Reg16Ptr compMask{a::kCompareMask};
};

TEST_F(DriverOnNand, APageOfDistinctBytesIsProgrammedInPageOrderAndComparesBack) {
    const std::array<std::uint32_t, 4> block{2, 40, 41, 700};
    std::vector<std::uint8_t> page(2112);
    // Mixing in k >> 8 keeps the pattern from repeating every 256 bytes: byte 0 is 0x00 but byte
    // 256 is 0x01.
    for (std::size_t k = 0; k < page.size(); ++k) page[k] = std::uint8_t((k * 31) ^ (k >> 8));
    latch(0x80);
    address(block, 7);
    api->DataWriteBuff8(page.data(), std::uint32_t(page.size()));
    latch(0x10);
    EXPECT_EQ(status(), 0);
    for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(devs[i]->pageBytes(block[i], 7), page) << "socket " << i;

    readSetUp(block, 7);
    EXPECT_EQ(api->DataCompareBuff8(page.data(), std::uint32_t(page.size())), 0);
}

TEST_F(DriverOnNand, BitFlipsAreCountedAgainstTheAllowance) {
    const std::array<std::uint32_t, 4> block{3, 3, 3, 3};
    std::vector<std::uint8_t> page(2112, 0x5A);
    latch(0x80);
    address(block, 0);
    api->DataWriteBuff8(page.data(), std::uint32_t(page.size()));
    latch(0x10);
    ASSERT_EQ(status(), 0);

    using F = sim::NandFault;
    devs[1]->inject({F::Kind::BitFlip, 3, 0, 10, 0x07, false});   // three bits in byte 10
    devs[2]->inject({F::Kind::BitFlip, 3, 0, 100, 0x01, false});  // one bit in byte 100
    devs[2]->inject({F::Kind::BitFlip, 3, 0, 2000, 0x10, false}); // and one in byte 2000
    readSetUp(block, 0);
    std::uint32_t fail[4] = {};
    EXPECT_EQ(api->DataCompareBuff8(page.data(), std::uint32_t(page.size()), 2, fail), 0x2);
    // The byte offset sits in the low bits and the flipped-bit count in the top byte. Socket 2 has
    // two flips, which the allowance of 2 still accepts.
    EXPECT_EQ(fail[1], 10u | (3u << 24));
    readSetUp(block, 0);
    EXPECT_EQ(api->DataCompareBuff8(page.data(), std::uint32_t(page.size()), 1, fail), 0x6);
    // The count runs across the page: byte 100 uses up the allowance of 1, and byte 2000 is
    // reported because it goes past it.
    EXPECT_EQ(fail[2], 2000u | (2u << 24));
}

TEST_F(DriverOnNand, IdentifierBytesCompareOnEverySocket) {
    devs[3]->inject({sim::NandFault::Kind::WrongId, sim::NandFault::kAny, sim::NandFault::kAny, 1, 0xA2, false});
    latch(0x90);
    const std::uint16_t zero[4] = {0, 0, 0, 0};
    api->AddrWriteSet(zero);
    const std::uint8_t id[2] = {0x01, 0xA1};
    // The fault sits on socket 3 alone, so the answer is 1 << 3 = 0x8.
    EXPECT_EQ(api->DataCompareBuff8(id, 2), 0x8);
}

}  // namespace
