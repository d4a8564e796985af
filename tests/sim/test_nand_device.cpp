#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "NandDevice.h"
#include "PageStore.h"
#include "VirtualClock.h"

namespace {

using sim::NandConfig;
using sim::NandDevice;
using sim::NandFault;
using sim::NandHazard;

// Drives one device the way the FPGA does: one call per bus cycle.
class NandTest : public ::testing::Test {
protected:
    // The clock is shared by all devices and outlives a test, so each test starts it afresh.
    void SetUp() override { sim::VirtualClock::reset(); }

    // The two flags pick the kind of cycle: command (true, false), address (false, true), or data
    // when both are false.
    static void cmd(NandDevice& d, std::uint8_t c) { d.writeCycle(true, false, c); }
    // Sends the column first, then the row, each low byte first. With 64 pages per block, block 3
    // page 5 is row 197, sent as 0xC5, 0x00.
    static void addr5(NandDevice& d, std::uint32_t col, std::uint32_t row) {
        const auto& g = d.config().geometry;
        for (unsigned i = 0; i < g.columnCycles; ++i) d.writeCycle(false, true, static_cast<std::uint8_t>(col >> (8 * i)));
        for (unsigned i = 0; i < g.effectiveRowCycles(); ++i)
            d.writeCycle(false, true, static_cast<std::uint8_t>(row >> (8 * i)));
    }
    static std::uint32_t row(NandDevice& d, std::uint32_t block, std::uint32_t page) {
        return block * d.config().geometry.pagesPerBlock + page;
    }
    // Gives up silently after 100000 steps of 1 us, so a test that depends on readiness must check
    // it itself.
    static void waitReady(NandDevice& d) {
        for (int i = 0; i < 100000 && !d.ready(); ++i) sim::VirtualClock::advanceUs(1);
    }
    // Status command and one status read.
    static std::uint8_t readStatus(NandDevice& d) {
        // The device stays in status output afterwards; a data read needs a 0x00 command first.
        cmd(d, 0x70);
        return static_cast<std::uint8_t>(d.readCycle());
    }
    // With wait false it returns while the program is still busy, for tests that time or interrupt
    // it. A failed program is not reported here; readStatus shows it.
    static void program(NandDevice& d, std::uint32_t block, std::uint32_t page, std::uint32_t col,
                        const std::vector<std::uint16_t>& data, bool wait = true) {
        cmd(d, 0x80);
        addr5(d, col, row(d, block, page));
        for (auto v : data) d.writeCycle(false, false, v);
        cmd(d, 0x10);
        if (wait) waitReady(d);
    }
    // An erase takes row cycles only, with no column; the address of page 0 selects the block.
    static void erase(NandDevice& d, std::uint32_t block) {
        cmd(d, 0x60);
        for (unsigned i = 0; i < d.config().geometry.effectiveRowCycles(); ++i)
            d.writeCycle(false, true, static_cast<std::uint8_t>(row(d, block, 0) >> (8 * i)));
        cmd(d, 0xD0);
        waitReady(d);
    }
    // Returns whole 16-bit bus words, so on an 8-bit device the upper byte of each is the undriven
    // 0xFF.
    static std::vector<std::uint16_t> read(NandDevice& d, std::uint32_t block, std::uint32_t page, std::uint32_t col,
                                           std::size_t n) {
        cmd(d, 0x00);
        addr5(d, col, row(d, block, page));
        cmd(d, 0x30);
        waitReady(d);
        std::vector<std::uint16_t> out;
        for (std::size_t i = 0; i < n; ++i) out.push_back(d.readCycle());
        return out;
    }
};

TEST_F(NandTest, ProgramOnlyClearsBitsAndCountsPartialPrograms) {
    NandDevice d;
    program(d, 3, 5, 0, {0xF0, 0x3C, 0xFF});
    // Starts at column 1, so 0x0F meets 0x3C and leaves 0x0C, and 0x55 meets 0xFF and stays 0x55.
    program(d, 3, 5, 1, {0x0F, 0x55});  // second, partial program: AND with the cells
    EXPECT_EQ(d.unit(3, 5, 0), 0xF0);
    EXPECT_EQ(d.unit(3, 5, 1), 0x3C & 0x0F);
    EXPECT_EQ(d.unit(3, 5, 2), 0x55);
    EXPECT_EQ(d.unit(3, 5, 3), 0xFF);  // the page register preset to ones leaves the rest alone
    EXPECT_EQ(d.programCount(3, 5), 2u);
    EXPECT_EQ(read(d, 3, 5, 0, 4), (std::vector<std::uint16_t>{0xFFF0, 0xFF0C, 0xFF55, 0xFFFF}));
    // The order log has an entry for each program, so the same page appears twice although it is
    // stored once.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> order{{3, 5}, {3, 5}};
    EXPECT_EQ(d.programOrder(), order);
    EXPECT_EQ(d.storedPages(), 1u);  // sparse: only the programmed page is held
}

// SET FEATURES at 0x90 switches the on-chip ECC (bit 3 of the first byte); each
// page remembers the mode it was programmed in until its block is erased; a
// reset keeps the mode, a power cycle turns it off.
TEST_F(NandTest, OnChipEccFeatureIsRecordedPerProgrammedPage) {
    NandDevice d;
    d.power(true);
    d.chipEnable(true);
    waitReady(d);
    auto setEcc = [&](std::uint8_t p1) {
        cmd(d, 0xEF);
        d.writeCycle(false, true, 0x90);
        for (std::uint8_t v : {p1, std::uint8_t{0}, std::uint8_t{0}, std::uint8_t{0}}) d.writeCycle(false, false, v);
    };
    program(d, 2, 0, 0, {0x11});
    setEcc(0x08);
    EXPECT_TRUE(d.onChipEcc());
    program(d, 2, 1, 0, {0x22});
    cmd(d, 0xFF);
    waitReady(d);
    program(d, 3, 0, 0, {0x33});
    setEcc(0x00);
    program(d, 3, 1, 0, {0x44});
    EXPECT_FALSE(d.programmedWithOnChipEcc(2, 0));
    EXPECT_TRUE(d.programmedWithOnChipEcc(2, 1));
    EXPECT_TRUE(d.programmedWithOnChipEcc(3, 0));
    EXPECT_FALSE(d.programmedWithOnChipEcc(3, 1));
    erase(d, 2);
    EXPECT_FALSE(d.programmedWithOnChipEcc(2, 1));
    setEcc(0x08);
    d.power(false);
    d.power(true);
    EXPECT_FALSE(d.onChipEcc());
    EXPECT_EQ(d.hazards().size(), 0u);
}

// The parity a device with its on-chip ECC on writes for each 512-byte sector:
// bytes 8 to 15 of the sector's 16-byte spare section, over the sector and the
// section's bytes 4 to 7; a bit-serial CRC-32 and a byte sum as the reference.
std::vector<std::uint8_t> ReferenceParity(const std::vector<std::uint8_t>& page, unsigned s) {
    std::vector<std::uint8_t> prot(516);
    std::copy_n(page.begin() + 512 * s, 512, prot.begin());
    std::copy_n(page.begin() + 2048 + 16 * s + 4, 4, prot.begin() + 512);
    std::uint32_t crc = 0xFFFFFFFFu, sum = 0;
    for (std::uint8_t v : prot) {
        sum += v;
        for (int k = 0; k < 8; ++k) {
            const bool bit = ((crc ^ (v >> k)) & 1) != 0;
            crc = (crc >> 1) ^ (bit ? 0xEDB88320u : 0u);
        }
    }
    crc = ~crc;
    std::vector<std::uint8_t> out;
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(crc >> (8 * k)));
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(sum >> (8 * k)));
    return out;
}

TEST_F(NandTest, OnChipEccWritesTheDevicesParityIntoTheSpareArea) {
    NandDevice d;
    d.power(true);
    d.chipEnable(true);
    waitReady(d);
    std::vector<std::uint8_t> data(2112);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    std::vector<std::uint16_t> units(data.begin(), data.end());
    program(d, 4, 0, 0, units);  // without the on-chip ECC: the page as written
    EXPECT_EQ(d.pageBytes(4, 0), data);
    cmd(d, 0xEF);
    d.writeCycle(false, true, 0x90);
    for (std::uint8_t v : {std::uint8_t{0x08}, std::uint8_t{0}, std::uint8_t{0}, std::uint8_t{0}}) d.writeCycle(false, false, v);
    program(d, 4, 1, 0, units);
    const std::vector<std::uint8_t> got = d.pageBytes(4, 1);
    std::vector<std::uint8_t> want = data;
    for (unsigned s = 0; s < 4; ++s) {
        const auto parity = ReferenceParity(data, s);
        std::copy(parity.begin(), parity.end(), want.begin() + 2048 + 16 * s + 8);
    }
    EXPECT_EQ(got, want);
    EXPECT_NE(got, data);
    // A first sector whose data differs by one bit gets other parity; the data area is kept.
    units[5] ^= 0x01;
    program(d, 4, 2, 0, units);
    const std::vector<std::uint8_t> flipped = d.pageBytes(4, 2);
    EXPECT_TRUE(std::equal(flipped.begin(), flipped.begin() + 2048, units.begin(),
                           [](std::uint8_t a, std::uint16_t b) { return a == b; }));
    EXPECT_FALSE(std::equal(flipped.begin() + 2056, flipped.begin() + 2064, got.begin() + 2056));
    EXPECT_TRUE(std::equal(flipped.begin() + 2072, flipped.end(), got.begin() + 2072));
    const std::vector<std::uint32_t> at = d.onChipEccParityBytes();
    ASSERT_EQ(at.size(), 32u);
    EXPECT_EQ(at.front(), 2056u);
    EXPECT_EQ(at.back(), 2111u);
}

TEST_F(NandTest, PartialProgramLimitIsAHazard) {
    NandDevice d;
    d.expectHazards(true);
    // Five programs of one page with no erase between them go past the limit exactly once.
    for (int i = 0; i < 5; ++i) program(d, 0, 0, 0, {0x7F});
    ASSERT_EQ(d.hazards().size(), 1u);
    EXPECT_EQ(d.hazards()[0].kind, NandHazard::Kind::PartialProgramLimit);
}

TEST_F(NandTest, EraseReturnsTheBlockToOnesAndTakesTBERS) {
    NandDevice d;
    program(d, 7, 0, 0, {0x00, 0x00});
    // Page 63 is the block's last and column 2100 lies in the spare area, so the erase must reach
    // both; block 8 is the neighbour that must keep its data.
    program(d, 7, 63, 2100, {0x12});
    program(d, 8, 0, 0, {0x00});
    erase(d, 7);
    EXPECT_TRUE(d.blockErased(7));
    EXPECT_FALSE(d.blockErased(8));
    EXPECT_EQ(d.eraseCount(7), 1u);
    EXPECT_EQ(d.programCount(7, 0), 0u);
    EXPECT_EQ(read(d, 7, 63, 2100, 1)[0], 0xFFFF);

    const std::uint64_t t0 = sim::VirtualClock::nowNs();
    cmd(d, 0x60);
    // Row 0x0240 is 576 = 9 * 64, the first page of block 9.
    d.writeCycle(false, true, 0x40);
    d.writeCycle(false, true, 0x02);
    cmd(d, 0xD0);
    EXPECT_FALSE(d.ready());
    // The erase takes 2 ms: one nanosecond earlier the device is still busy, at the exact time it
    // is ready.
    sim::VirtualClock::setNs(t0 + 2'000'000 - 1);
    EXPECT_FALSE(d.ready());
    sim::VirtualClock::setNs(t0 + 2'000'000);
    EXPECT_TRUE(d.ready());
    EXPECT_TRUE(d.blockErased(9));
}

TEST_F(NandTest, WrongAddressCycleCountIsAHazard) {
    NandDevice d;
    d.expectHazards(true);
    cmd(d, 0x60);
    // The helper sends column cycles as well, so the erase gets more address cycles than it
    // expects.
    addr5(d, 0, 0);  // an erase takes the row only
    cmd(d, 0xD0);
    ASSERT_FALSE(d.hazards().empty());
    EXPECT_EQ(d.hazards()[0].kind, NandHazard::Kind::AddressCycles);
}

// Injected failures report through status bit 0 and leave the cells alone.
struct FailCase {
    // The name becomes the test's suffix, and once tells whether the fault is used up by its first
    // hit or stays.
    const char* name;
    NandFault::Kind kind;
    bool once;
};
class NandFailTest : public NandTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(NandFailTest, StatusShowsFailAndCellsStay) {
    const FailCase& c = GetParam();
    NandDevice d;
    program(d, 2, 0, 0, {0xA5});
    // A program fault can name its page, but an erase works on a whole block, so there the page is
    // a wildcard.
    d.inject({c.kind, 2, c.kind == NandFault::Kind::ProgramFail ? 0u : NandFault::kAny, 0, 0, c.once});
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        if (c.kind == NandFault::Kind::ProgramFail)
            program(d, 2, 0, 0, {0x00});
        else
            erase(d, 2);
        // A one-time fault fails the first attempt only; a lasting one fails both.
        const bool expectFail = attempt == 0 || !c.once;
        // 0xE0 has the two ready bits and the not-protected bit set; a failure adds bit 0, giving
        // 0xE1.
        EXPECT_EQ(readStatus(d), expectFail ? 0xE1 : 0xE0);
        if (expectFail) {
            EXPECT_EQ(d.unit(2, 0, 0), 0xA5);
        }
    }
    if (c.once) {
        // Once the fault is spent the second attempt works, leaving 0x00 after a program or 0xFF
        // after an erase, and neither equals 0xA5.
        EXPECT_NE(d.unit(2, 0, 0), 0xA5);
    }
    // Other blocks are untouched by the fault.
    program(d, 3, 0, 0, {0x00});
    EXPECT_EQ(readStatus(d), 0xE0);
}

INSTANTIATE_TEST_SUITE_P(Faults, NandFailTest,
                         ::testing::Values(FailCase{"ProgramOnce", NandFault::Kind::ProgramFail, true},
                                           FailCase{"ProgramAlways", NandFault::Kind::ProgramFail, false},
                                           FailCase{"EraseOnce", NandFault::Kind::EraseFail, true},
                                           FailCase{"EraseAlways", NandFault::Kind::EraseFail, false}),
                         [](const ::testing::TestParamInfo<FailCase>& p) { return std::string(p.param.name); });

TEST_F(NandTest, WriteProtectRefusesProgramAndErase) {
    NandDevice d;
    program(d, 1, 1, 0, {0x00});
    d.writeProtect(true);
    // Status bit 7 is clear while the device is write protected.
    EXPECT_EQ(readStatus(d) & 0x80, 0);
    program(d, 1, 2, 0, {0x00});
    erase(d, 1);
    EXPECT_EQ(d.unit(1, 1, 0), 0x00);
    EXPECT_TRUE(d.pageErased(1, 2));
    // One refused program and one refused erase.
    EXPECT_EQ(d.counters().protectedRejects, 2u);
    d.writeProtect(false);
    EXPECT_EQ(readStatus(d) & 0x80, 0x80);
    erase(d, 1);
    EXPECT_TRUE(d.blockErased(1));
}

TEST_F(NandTest, ReadWhileBusyIsAHazardStatusIsNot) {
    NandDevice d;
    d.expectHazards(true);
    cmd(d, 0x00);
    addr5(d, 0, 0);
    cmd(d, 0x30);
    EXPECT_FALSE(d.ready());
    (void)d.readCycle();  // data output before the read is done
    ASSERT_EQ(d.hazards().size(), 1u);
    EXPECT_EQ(d.hazards()[0].kind, NandHazard::Kind::DataReadWhileBusy);
    EXPECT_EQ(readStatus(d), 0x80);  // busy: bits 6 and 5 clear; polling status is fine
    EXPECT_EQ(d.hazards().size(), 1u);
    cmd(d, 0x00);  // only status and reset are allowed while busy
    ASSERT_EQ(d.hazards().size(), 2u);
    EXPECT_EQ(d.hazards()[1].kind, NandHazard::Kind::CommandWhileBusy);
    // The page read takes 25 us, so this brings it just to its end.
    sim::VirtualClock::advanceUs(25);
    EXPECT_TRUE(d.ready());
    // The device is still in status output; this bare command switches it back to the page data.
    cmd(d, 0x00);
    EXPECT_EQ(d.readCycle(), 0xFFFF);  // the erased page, no further hazard
    EXPECT_EQ(d.hazards().size(), 2u);
}

TEST_F(NandTest, HazardSinkHearsEveryHazard) {
    std::vector<std::pair<NandHazard::Kind, bool>> heard;
    // The sink is set for the whole program, not for one device, and hears expected hazards too,
    // with a flag that says so.
    sim::setNandHazardSink([&](const NandHazard& h, bool expected) { heard.emplace_back(h.kind, expected); });
    NandDevice d;
    d.expectHazards(true);
    cmd(d, 0x42);
    // The sink holds a reference to the local vector, so it must be cleared before the test
    // returns.
    sim::setNandHazardSink({});
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].first, NandHazard::Kind::UnknownCommand);
    EXPECT_TRUE(heard[0].second);
}

TEST_F(NandTest, ResetAbortsAProgram) {
    NandDevice d;
    program(d, 4, 0, 0, {0x00, 0x11}, /*wait=*/false);
    EXPECT_FALSE(d.ready());
    const std::uint64_t t0 = sim::VirtualClock::nowNs();
    // The reset replaces the program's busy time with its own of 10 us.
    cmd(d, 0xFF);
    EXPECT_FALSE(d.ready());
    sim::VirtualClock::setNs(t0 + 10'000);
    EXPECT_TRUE(d.ready());
    // Goes well past the time the program would have taken, to show that the aborted operation
    // does not finish late.
    sim::VirtualClock::advanceUs(1000);
    EXPECT_TRUE(d.pageErased(4, 0));
    EXPECT_EQ(d.counters().aborts, 1u);
    EXPECT_EQ(readStatus(d), 0xE0);
    // Only programs that complete enter the order log.
    EXPECT_TRUE(d.programOrder().empty());
}

TEST_F(NandTest, StatusThenBareReadCommandResumesData) {
    NandDevice d;
    program(d, 0, 9, 0, {1, 2, 3, 4, 5});
    cmd(d, 0x00);
    // Reading starts at column 1, so the first byte out is 2.
    addr5(d, 1, row(d, 0, 9));
    cmd(d, 0x30);
    EXPECT_EQ(readStatus(d) & 0x40, 0);
    waitReady(d);
    EXPECT_EQ(readStatus(d), 0xE0);
    cmd(d, 0x00);
    EXPECT_EQ(d.readCycle() & 0xFF, 2);
    EXPECT_EQ(d.readCycle() & 0xFF, 3);
    EXPECT_EQ(readStatus(d), 0xE0);
    // Status reads do not move the column: after 2 and 3 the data goes on with 4.
    cmd(d, 0x00);
    EXPECT_EQ(d.readCycle() & 0xFF, 4);
    EXPECT_EQ(d.counters().statusCommands, 3u);
    // The bare 0x00 commands resumed the output without starting another page read.
    EXPECT_EQ(d.counters().pageReads, 1u);
}

TEST_F(NandTest, IdentifierBytesAndWrongIdFault) {
    NandDevice d;
    cmd(d, 0x90);
    d.writeCycle(false, true, 0x00);
    EXPECT_EQ(d.readCycle(), 0xFF01);  // 8-bit device: undriven upper byte reads 0xFF
    EXPECT_EQ(d.readCycle(), 0xFFA1);
    EXPECT_EQ(d.readCycle() & 0xFF, 0x00);
    EXPECT_EQ(d.readCycle() & 0xFF, 0x15);
    // Replaces the identifier byte at index 1, so 0xA1 reads as 0xA2, for one identifier read
    // only.
    d.inject({NandFault::Kind::WrongId, NandFault::kAny, NandFault::kAny, 1, 0xA2, true});
    cmd(d, 0x90);
    d.writeCycle(false, true, 0x00);
    EXPECT_EQ(d.readCycle() & 0xFF, 0x01);
    EXPECT_EQ(d.readCycle() & 0xFF, 0xA2);
    // A new identifier command starts again at the first byte.
    cmd(d, 0x90);
    d.writeCycle(false, true, 0x00);
    (void)d.readCycle();
    EXPECT_EQ(d.readCycle() & 0xFF, 0xA1);  // spent
}

TEST_F(NandTest, EmptySocketFloatsAndStrictModeRandomisesUpperByte) {
    NandDevice empty;
    empty.setPresent(false);
    cmd(empty, 0x90);
    empty.writeCycle(false, true, 0);
    EXPECT_EQ(empty.readCycle(), 0xFFFF);
    EXPECT_EQ(readStatus(empty), 0xFF);  // fail bit set: a status check never passes

    NandConfig cfg;
    cfg.strict = true;
    // A fixed seed makes the random upper bytes repeat from run to run.
    cfg.randomSeed = 1234;
    NandDevice strict(cfg);
    bool sawOther = false;
    cmd(strict, 0x70);
    for (int i = 0; i < 16; ++i) {
        const std::uint16_t v = strict.readCycle();
        EXPECT_EQ(v & 0xFF, 0xE0);
        // A random byte may happen to be 0xFF, so one differing value among the 16 reads is
        // enough.
        sawOther |= (v >> 8) != 0xFF;
    }
    EXPECT_TRUE(sawOther) << "seed " << cfg.randomSeed;
}

TEST_F(NandTest, FactoryBadBlockMarksAndErasePolicy) {
    for (auto policy : {sim::BadMarkErasePolicy::Keep, sim::BadMarkErasePolicy::Lose}) {
        SCOPED_TRACE(policy == sim::BadMarkErasePolicy::Keep ? "keep" : "lose");
        NandConfig cfg;
        cfg.badMarkErase = policy;
        NandDevice d(cfg);
        d.setFactoryBad(10);
        EXPECT_EQ(d.unit(10, 0, 2048), 0x00);
        EXPECT_EQ(d.unit(10, 1, 2048), 0x00);
        EXPECT_EQ(d.unit(10, 2, 2048), 0xFF);
        EXPECT_EQ(read(d, 10, 1, 2048, 1)[0] & 0xFF, 0x00);
        erase(d, 10);
        EXPECT_EQ(d.unit(10, 0, 2048), policy == sim::BadMarkErasePolicy::Keep ? 0x00 : 0xFF);
    }
    NandConfig inverted;  // a part whose mark is a non-zero value
    inverted.markValue = 0x5A;
    inverted.markPages = {63};
    NandDevice d(inverted);
    d.setFactoryBad(0);
    EXPECT_EQ(d.unit(0, 63, 2048), 0x5A);
    EXPECT_EQ(d.unit(0, 0, 2048), 0xFF);

    NandConfig zero;  // a part that ships bad blocks with their first pages all 0x00
    zero.markForm = sim::BadMarkForm::ZeroPages;
    NandDevice z(zero);
    z.setFactoryBad(7);
    for (std::uint32_t page : {0u, 1u})
        for (std::uint32_t col : {0u, 512u, 517u, 2047u, 2048u, 2111u}) EXPECT_EQ(z.unit(7, page, col), 0x00) << col;
    EXPECT_EQ(z.unit(7, 2, 0), 0xFF);
    erase(z, 7);
    EXPECT_EQ(z.unit(7, 0, 512), 0x00) << "kept over the erase";
}

TEST_F(NandTest, BitFlipsOnReadOnceOrAlways) {
    NandDevice d;
    program(d, 5, 5, 0, {0x00, 0x00});
    // The fault gives a column and a mask of bits to flip. This one hits column 1 for one read,
    // the next hits column 0 on every read.
    d.inject({NandFault::Kind::BitFlip, 5, 5, 1, 0x81, true});
    d.inject({NandFault::Kind::BitFlip, 5, 5, 0, 0x02, false});
    EXPECT_EQ(read(d, 5, 5, 0, 2), (std::vector<std::uint16_t>{0xFF02, 0xFF81}));
    EXPECT_EQ(read(d, 5, 5, 0, 2), (std::vector<std::uint16_t>{0xFF02, 0xFF00}));
    EXPECT_EQ(d.unit(5, 5, 1), 0x00);  // the cells are unchanged
}

TEST_F(NandTest, NeverReadyOperationAndDevice) {
    NandDevice d;
    d.inject({NandFault::Kind::NeverReady, 6, NandFault::kAny, 0, 0, false});
    cmd(d, 0x60);
    // Block 6 starts at row 384, or 0x0180, so the cycles are 0x80 and 0x01.
    d.writeCycle(false, true, static_cast<std::uint8_t>(row(d, 6, 0)));
    d.writeCycle(false, true, static_cast<std::uint8_t>(row(d, 6, 0) >> 8));
    cmd(d, 0xD0);
    // One full second, far beyond the 2 ms an erase takes.
    sim::VirtualClock::advanceUs(1'000'000);
    EXPECT_FALSE(d.ready());
    cmd(d, 0xFF);  // a reset still ends it
    sim::VirtualClock::advanceUs(1000);
    EXPECT_TRUE(d.ready());

    NandDevice dead;
    // With wildcards in place of a block, the fault covers the reset as well, so nothing brings
    // this device back.
    dead.inject({NandFault::Kind::NeverReady, NandFault::kAny, NandFault::kAny, 0, 0, false});
    cmd(dead, 0xFF);
    sim::VirtualClock::advanceUs(1'000'000);
    EXPECT_FALSE(dead.ready());
}

TEST_F(NandTest, BusyTimesOfReadAndProgram) {
    NandDevice d;
    std::uint64_t t0 = sim::VirtualClock::nowNs();
    program(d, 0, 0, 0, {0x00}, false);
    // A program takes 250 us and a page read 25 us; each is checked one nanosecond before its end
    // and exactly at it.
    sim::VirtualClock::setNs(t0 + 249'999);
    EXPECT_FALSE(d.ready());
    sim::VirtualClock::setNs(t0 + 250'000);
    EXPECT_TRUE(d.ready());
    t0 = sim::VirtualClock::nowNs();
    cmd(d, 0x00);
    addr5(d, 0, 0);
    cmd(d, 0x30);
    sim::VirtualClock::setNs(t0 + 24'999);
    EXPECT_FALSE(d.ready());
    sim::VirtualClock::setNs(t0 + 25'000);
    EXPECT_TRUE(d.ready());
}

TEST_F(NandTest, SixteenBitDeviceWithOtherGeometry) {
    NandConfig cfg;
    // 64 blocks of 32 pages make 2048 rows, which two row cycles can carry. A page has 1024 + 32 =
    // 1056 words, so column 1055 is the last.
    cfg.geometry = {64, 32, 1024, 32, 16, 2, 0};
    cfg.idBytes = {0x2C, 0xB1};
    NandDevice d(cfg);
    EXPECT_EQ(cfg.geometry.effectiveRowCycles(), 2u);
    program(d, 63, 31, 1055, {0x1234});
    program(d, 63, 31, 0, {0xABCD, 0x00FF});
    EXPECT_EQ(read(d, 63, 31, 0, 2), (std::vector<std::uint16_t>{0xABCD, 0x00FF}));
    EXPECT_EQ(d.unit(63, 31, 1055), 0x1234);
    // Page bytes are counted in bytes, two for each 16-bit word.
    EXPECT_EQ(d.pageBytes(63, 31).size(), 2u * 1056);
    cmd(d, 0x90);
    d.writeCycle(false, true, 0);
    EXPECT_EQ(d.readCycle(), 0x002C);  // a 16-bit device drives its upper byte
    EXPECT_EQ(readStatus(d), 0xE0);
    d.setFactoryBad(3);
    EXPECT_EQ(d.unit(3, 0, 1024), 0x0000);  // the whole mark word
}

TEST_F(NandTest, LargeDeviceNeedsThreeRowCycles) {
    NandConfig cfg;
    cfg.geometry.blocks = 2048;
    // 2048 * 64 = 131072 rows need 17 bits. The last row, 0x1FFFF, goes out as 0xFF, 0xFF, 0x01,
    // so losing the third cycle would address another page.
    EXPECT_EQ(cfg.geometry.effectiveRowCycles(), 3u);
    NandDevice d(cfg);
    program(d, 2047, 63, 0, {0x42});
    EXPECT_EQ(read(d, 2047, 63, 0, 1)[0] & 0xFF, 0x42);
}

TEST_F(NandTest, OtpEntryCyclesReachTheOtpArea) {
    NandConfig cfg;
    cfg.otp.entryCommands = {0x29, 0x17, 0x04, 0x19};
    NandDevice d(cfg);
    // Sent in order as plain command cycles, the configured sequence switches the device to its
    // OTP area.
    for (auto c : cfg.otp.entryCommands) cmd(d, c);
    EXPECT_TRUE(d.inOtpMode());
    // No program confirm in this record: each data word programs as it arrives.
    cmd(d, 0x80);
    addr5(d, 0, row(d, 0, 2));
    d.writeCycle(false, false, 0x5A);
    d.writeCycle(false, false, 0x00);
    EXPECT_EQ(d.otpPageBytes(0, 2)[0], 0x5A);
    // The page with the same address in the normal array is not touched.
    EXPECT_TRUE(d.pageErased(0, 2));
    // No read confirm: the page is there at the last address cycle.
    cmd(d, 0x00);
    addr5(d, 0, row(d, 0, 2));
    EXPECT_TRUE(d.ready());
    EXPECT_EQ(d.readCycle() & 0xFF, 0x5A);
    EXPECT_EQ(d.readCycle() & 0xFF, 0x00);
    // A reset also leaves OTP mode, so the final read gets the erased page of the normal array.
    cmd(d, 0xFF);
    EXPECT_FALSE(d.inOtpMode());
    waitReady(d);
    EXPECT_EQ(read(d, 0, 2, 0, 1)[0] & 0xFF, 0xFF);
}

TEST_F(NandTest, PowerAndChipEnable) {
    NandDevice d;
    program(d, 0, 0, 0, {0x00});
    d.chipEnable(false);
    // Had the device taken this command, the later cycles would have followed an erase setup.
    cmd(d, 0x60);  // ignored: not selected
    EXPECT_TRUE(d.ready());
    EXPECT_EQ(d.readCycle(), 0xFFFF);
    d.chipEnable(true);
    d.power(false);
    EXPECT_EQ(d.readCycle(), 0xFFFF);
    d.power(true);
    // Power-up can leave the device busy, so the test waits before it reads through the bus again.
    waitReady(d);
    EXPECT_EQ(d.unit(0, 0, 0), 0x00);  // the cells keep their data
    EXPECT_EQ(read(d, 0, 0, 0, 1)[0] & 0xFF, 0x00);
}

// Devices that share a page store hold a page written alike to each once, and
// one that changes its copy gets its own; the rest keep theirs.
TEST_F(NandTest, SharedPagesAreHeldOnceUntilACopyChanges) {
    NandDevice a, b;
    auto store = a.store();
    b.shareStore(store);
    const std::vector<std::uint16_t> data{0x12, 0x34, 0x56};
    program(a, 3, 1, 0, data);
    program(b, 3, 1, 0, data);
    ASSERT_NE(a.pageData(3, 1), nullptr);
    EXPECT_EQ(a.pageData(3, 1), b.pageData(3, 1));
    EXPECT_EQ(store->ownedPages(), 1u);
    program(b, 3, 1, 1, {0x00});  // a second partial program clears byte 1
    EXPECT_NE(a.pageData(3, 1), b.pageData(3, 1));
    EXPECT_EQ(a.unit(3, 1, 1), 0x34);
    EXPECT_EQ(b.unit(3, 1, 1), 0x00);
    EXPECT_EQ(store->ownedPages(), 2u);
    erase(b, 3);
    EXPECT_TRUE(b.pageErased(3, 1));
    EXPECT_EQ(a.unit(3, 1, 2), 0x56);
    // A program that leaves the page all ones keeps no content, but counts.
    program(a, 4, 0, 0, {0xFF, 0xFF});
    EXPECT_EQ(a.pageData(4, 0), nullptr);
    EXPECT_TRUE(a.pageErased(4, 0));
    EXPECT_EQ(a.programCount(4, 0), 1u);
}

// The pages of an adopted image are known contents: a device page equal to one
// points into the image, and no copy is stored.
TEST_F(NandTest, AnAdoptedImagesPagesAreNotCopied) {
    NandDevice d;
    const std::size_t pageBytes = d.config().geometry.pageUnits();
    auto image = std::make_shared<std::vector<std::uint8_t>>(2 * pageBytes, 0xFF);
    for (std::size_t k = 0; k < pageBytes; ++k) (*image)[pageBytes + k] = static_cast<std::uint8_t>(k * 13);
    d.store()->adopt(image);
    std::vector<std::uint16_t> data((*image).begin() + static_cast<std::ptrdiff_t>(pageBytes), (*image).end());
    program(d, 9, 2, 0, data);
    EXPECT_EQ(d.pageData(9, 2), image->data() + pageBytes);
    EXPECT_EQ(d.store()->ownedPages(), 0u);
}

// An adopted image's pages are shared whatever the order they come in: in the
// image's order (erased pages between them), out of it, again; a page the image
// does not hold is the store's own.
TEST(PageStore, AdoptedPagesAreSharedInAnyOrder) {
    constexpr std::size_t kBytes = 64;
    sim::PageStore store(kBytes);
    auto image = std::make_shared<std::vector<std::uint8_t>>(6 * kBytes, 0xFF);
    auto page = [&](std::size_t i) { return image->data() + i * kBytes; };
    for (std::size_t i : {1u, 2u, 4u, 5u})  // pages 0 and 3 erased
        for (std::size_t k = 0; k < kBytes; ++k) page(i)[k] = static_cast<std::uint8_t>(i * 31 + k);
    store.adopt(image);
    for (std::size_t i : {1u, 2u, 4u, 5u, 2u, 1u, 5u}) {
        const std::vector<std::uint8_t> copy(page(i), page(i) + kBytes);
        EXPECT_EQ(store.intern(copy.data()).get(), page(i)) << i;
    }
    EXPECT_EQ(store.intern(page(0)), nullptr);
    std::vector<std::uint8_t> other(kBytes, 0x5A);
    const sim::PageStore::Page own = store.intern(other.data());
    EXPECT_NE(own.get(), other.data());
    EXPECT_EQ(store.ownedPages(), 1u);
}

// Wear: a block erased `wearLimit` times is worn out; its programs and erases fail.
TEST_F(NandTest, AWornOutBlockFailsItsProgramsAndErases) {
    NandConfig cfg;
    cfg.wearLimit = 2;
    NandDevice d(cfg);
    d.setEraseCount(5, 1);  // as a device loaded from a dump
    erase(d, 5);
    EXPECT_EQ(readStatus(d) & 0x01, 0);
    EXPECT_EQ(d.eraseCount(5), 2u);
    program(d, 5, 0, 0, {0x00});
    EXPECT_EQ(readStatus(d) & 0x01, 1);
    EXPECT_TRUE(d.pageErased(5, 0));
    erase(d, 5);
    EXPECT_EQ(readStatus(d) & 0x01, 1);
    EXPECT_EQ(d.eraseCount(5), 2u);
    program(d, 6, 0, 0, {0x00});  // another block is fine
    EXPECT_EQ(readStatus(d) & 0x01, 0);
}

// A flip rate of 1 flips one bit of every page read, seeded: the same seed, the same bit.
TEST_F(NandTest, AFlipRateFlipsOneSeededBitPerRead) {
    const std::size_t n = NandConfig{}.geometry.pageUnits();
    auto flipped = [&](std::uint32_t seed) {
        NandConfig cfg;
        cfg.flipRate = 1;
        cfg.randomSeed = seed;
        NandDevice d(cfg);
        const auto got = read(d, 0, 0, 0, n);
        std::vector<std::size_t> at;
        for (std::size_t k = 0; k < n; ++k)
            if ((got[k] & 0xFF) != 0xFF) at.push_back(k * 8 + static_cast<std::size_t>(__builtin_ctz(~got[k] & 0xFF)));
        return at;
    };
    const auto once = flipped(7);
    ASSERT_EQ(once.size(), 1u);
    EXPECT_EQ(once, flipped(7));
}

}  // namespace
