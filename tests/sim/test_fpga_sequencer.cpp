// The simulated sequencer and streaming engine on the register contract: page
// programs and compares from page memory on every socket, their failure
// channel (time-out bits), results and bit-error counts, timing on the virtual
// clock, the hazards, and loads from the host's stream into the page RAM ring.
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

constexpr std::uint32_t kPage = 2112;

class Sequencer : public ::testing::Test {
protected:
    explicit Sequencer(std::uint16_t version = 0xF116, std::uint8_t revision = 4)
        : fpga(FpgaConfig{version, revision}) {}
    void SetUp() override {
        VirtualClock::reset();
        fpga.mapOnto(bus);
        bus.install();
        fresh();
    }
    /// New devices, the supply on, write protect off, the sequencer set up.
    void fresh() {
        for (unsigned i = 0; i < 4; ++i) {
            devs[i] = std::make_unique<NandDevice>();
            fpga.attach(i, devs[i].get());
        }
        fpga.supply(true);
        fpga.hostPinLevel(WP, HIGH);
        *hw::Reg16Ptr(a::fpgaReg(26)) = fpga::kNandModeLegacy;  // the latch's chip enables, all low
        VirtualClock::advanceUs(1000);
        seq(fpga::kSmParam) = 4 | 0x10 | 0x300;  // four address cycles, 0x30 confirm, 8 bits
        seq(fpga::kSmDataMask) = 0xFF;
        page.resize(kPage);
        for (std::uint32_t k = 0; k < kPage; ++k) page[k] = std::uint8_t(k * 7 + 3);
    }
    hw::RegRef<std::uint32_t> seq(std::uint32_t off) { return hw::Reg32Ptr(a::kFpgaBase + off)[0]; }
    /// The page into a page memory (first byte in the word's top lane) and the record of block/page.
    void load(std::uint32_t memOffset, std::uint32_t block, std::uint32_t pg, bool second = false) {
        hw::Reg32Ptr m(a::kFpgaBase + memOffset);
        for (std::uint32_t w = 0; w < kPage / 4; ++w)
            m[w] = (std::uint32_t(page[4 * w]) << 24) | (page[4 * w + 1] << 16) | (page[4 * w + 2] << 8) | page[4 * w + 3];
        const std::uint32_t row = block * 64 + pg;
        const std::uint32_t rec[5] = {0, 0, (row & 0xFF) * 0x01010101u, ((row >> 8) & 0xFF) * 0x01010101u,
                                      ((row >> 16) & 0xFF) * 0x01010101u};
        hw::Reg32Ptr r(a::kFpgaBase + fpga::kBram2Offset + (second ? 0x20 : 0));
        for (int k = 0; k < 5; ++k) r[k] = rec[k];
    }
    /// A start with the data input of `input` (the processor's page buffers unless changed).
    void start(std::uint32_t trigger, bool second = false) {
        seq(fpga::kSmXfer) = kPage | (second ? fpga::kSmXferSecond : 0);
        seq(fpga::kSmCtrl) = trigger | input;
    }
    /// Status-byte reads until it is 0 (bounded): the reads taken.
    std::size_t waitDone(std::size_t polls = 100000) {
        std::uint32_t last = 0;
        const std::size_t n = bus.pollRunUntilZero(a::kFpgaBase + fpga::kSmCtrl + 3, 1, polls, 0, &last);
        return last == 0 ? n : polls + 1;
    }

    SimBus bus;
    Fpga fpga;
    std::array<std::unique_ptr<NandDevice>, 4> devs;
    std::vector<std::uint8_t> page;
    std::uint32_t input = fpga::kSmCtrlBufferInput;
};

TEST_F(Sequencer, ProgramsThePageOnEverySocketInTheTimeOfTransferAndProgram) {
    load(fpga::kBram3Offset, 3, 5, true);  // revision 4: the second buffer is the third memory
    const std::uint64_t t0 = VirtualClock::nowNs();
    start(fpga::kSmCtrlProgram, true);
    EXPECT_EQ(std::uint32_t(seq(fpga::kSmCtrl)) & 0x7FF, fpga::kSmCtrlBusy);  // triggers read 0
    EXPECT_LT(waitDone(), 100000u);
    const std::uint64_t took = VirtualClock::nowNs() - t0;
    const std::uint64_t floor = 250'000 + std::uint64_t(kPage) * fpga.config().seqCycleNs;
    EXPECT_GE(took, floor);
    EXPECT_LT(took, floor + floor / 20);
    for (auto& d : devs) {
        auto got = d->pageBytes(3, 5);
        EXPECT_EQ(got, page);
    }
    EXPECT_EQ(fpga.sequencerCounters().programStarts, 1u);
    EXPECT_EQ(std::uint32_t(seq(fpga::kSmCtrl)), fpga::kSmCtrlBufferInput);
}

// The one failure channel: a failed program, write protect or a page that does
// not read back (interleaved verify) sets the socket's time-out bit until a clear.
TEST_F(Sequencer, FailuresSetTheSocketsTimeOutBitUntilAClear) {
    struct Case {
        const char* name;
        int how;  // 0 program fail, 1 write protect, 2 interleaved verify mismatch
        std::uint32_t bits;
    };
    for (const Case c : {Case{"program fail", 0, 0x20}, Case{"write protect", 1, 0xF0}, Case{"read-back", 2, 0x20}}) {
        SCOPED_TRACE(c.name);
        fresh();
        if (c.how == 0) devs[1]->inject({NandFault::Kind::ProgramFail, 2, 0});
        if (c.how == 1) fpga.hostPinLevel(WP, LOW);
        if (c.how == 2) {
            devs[1]->inject({NandFault::Kind::BitFlip, 2, 0, 17, 0x01});
            seq(fpga::kSmParam) = std::uint32_t(seq(fpga::kSmParam)) | fpga::kSmParamInterleavedVerify;
        }
        load(fpga::kBram1Offset, 2, 0);
        start(fpga::kSmCtrlProgram);
        EXPECT_EQ(waitDone(), 100001u);  // the status byte keeps the time-out bits
        EXPECT_EQ(std::uint32_t(seq(fpga::kSmCtrl)) & 0xFF, c.bits);
        seq(fpga::kSmCtrl) = fpga::kSmCtrlClear;
        seq(fpga::kSmCtrl) = 0;
        EXPECT_EQ(std::uint32_t(seq(fpga::kSmCtrl)), 0u);
    }
}

TEST_F(Sequencer, ComparesCountBitErrorsWithRecordsAndASaturatingSummary) {
    for (auto& d : devs) d->loadPage(4, 1, page);
    devs[2]->inject({NandFault::Kind::BitFlip, 4, 1, 600, 0x03});   // two bits at word 600
    devs[2]->inject({NandFault::Kind::BitFlip, 4, 1, 2050, 0x01});  // one in the spare area
    std::vector<std::uint8_t> noisy = page;
    for (std::uint32_t k = 1000; k < 1038; ++k) noisy[k] ^= 0xFF;  // 304 bits: the byte saturates
    devs[3]->loadPage(4, 1, noisy);
    load(fpga::kBram1Offset, 4, 1);
    start(fpga::kSmCtrlCompare);
    EXPECT_LT(waitDone(), 100000u);
    EXPECT_EQ(std::uint32_t(seq(fpga::kSmCompQ)), 0xCu);
    EXPECT_EQ(std::uint32_t(seq(fpga::kSmBitErr)), (255u << 24) | (3u << 16));
    // Records in word order, each socket's count in its nibble.
    EXPECT_EQ(fpga.memWord(fpga::kBitErrRecOffset), (600u << 16) | 0x200);
    EXPECT_EQ(fpga.memWord(fpga::kBitErrRecOffset + 4), (1000u << 16) | 0x8000);
    std::vector<std::uint32_t> mine;
    for (std::uint32_t r = 0; r < fpga::kBitErrRecWords; ++r) {
        const std::uint32_t w = fpga.memWord(fpga::kBitErrRecOffset + 4 * r);
        if (w & 0x0F00) mine.push_back(w & 0xFFFF0F00);
    }
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[0], (600u << 16) | 0x200);
    EXPECT_EQ(mine[1], (2050u << 16) | 0x100);
}

TEST_F(Sequencer, HazardsAreReported) {
    fpga.expectHazards(true);
    load(fpga::kBram1Offset, 0, 0);
    start(fpga::kSmCtrlProgram);
    hw::Reg32Ptr(a::kFpgaBase + fpga::kBram1Offset)[10] = 0;       // the buffer in use
    hw::Reg32Ptr(a::kFpgaBase + fpga::kBram3Offset)[10] = 0;       // the other buffer: fine
    hw::Reg32Ptr(a::kFpgaBase + fpga::kBram2Offset + 0x20)[0] = 0; // the other record: fine
    start(fpga::kSmCtrlCompare);                                   // while busy
    (void)std::uint16_t(hw::Reg16Ptr(a::kGangPort)[0]);            // the sockets are the sequencer's
    ASSERT_EQ(fpga.hazards().size(), 3u);
    EXPECT_NE(fpga.hazards()[0].find("page buffer in use"), std::string::npos);
    EXPECT_NE(fpga.hazards()[1].find("started while busy"), std::string::npos);
    EXPECT_NE(fpga.hazards()[2].find("bus cycle"), std::string::npos);
    waitDone();
    seq(fpga::kSmDataMask) = 0;
    start(fpga::kSmCtrlCompare);
    EXPECT_NE(fpga.hazards().back().find("switch mask"), std::string::npos);
    waitDone();
    seq(fpga::kSmDataMask) = 0xFF;
    start(fpga::kSmCtrlProgram | fpga::kSmCtrlCompare);
    EXPECT_NE(fpga.hazards().back().find("two operations"), std::string::npos);
}

// Without a streaming page RAM the sequencer has data only from the page buffers;
// the second compare form compares with the erased state, not with page memory.
TEST_F(Sequencer, DataInputAndCompareForms) {
    fpga.expectHazards(true);
    input = 0;
    load(fpga::kBram1Offset, 6, 2);
    start(fpga::kSmCtrlProgram);
    waitDone();
    ASSERT_EQ(fpga.hazards().size(), 1u);
    EXPECT_NE(fpga.hazards()[0].find("streaming page RAM"), std::string::npos);
    EXPECT_EQ(devs[0]->pageBytes(6, 2), std::vector<std::uint8_t>(kPage, 0xFF));  // no data reached it

    input = fpga::kSmCtrlBufferInput;
    struct Case {
        std::uint32_t block;  // 6: erased, 8: programmed with the page
        std::uint32_t trigger;
        std::uint32_t mismatch;
    };
    for (auto& d : devs) d->loadPage(8, 2, page);
    for (const Case c : {Case{8, fpga::kSmCtrlCompare, 0}, Case{8, fpga::kSmCtrlCompare2, 0xF},
                         Case{6, fpga::kSmCtrlCompare2, 0}, Case{6, fpga::kSmCtrlCompare, 0xF}}) {
        SCOPED_TRACE(testing::Message() << "block " << c.block << " trigger " << c.trigger);
        load(fpga::kBram1Offset, c.block, 2);
        start(c.trigger);
        EXPECT_LT(waitDone(), 100000u);
        EXPECT_EQ(std::uint32_t(seq(fpga::kSmCompQ)), c.mismatch);
    }
    EXPECT_EQ(fpga.hazards().size(), 1u);
}

// --- streaming engine ----------------------------------------------------------------------------

class Streaming : public Sequencer {
protected:
    Streaming() : Sequencer(0xF117, 2) {}
    hw::RegRef<std::uint32_t> ms() { return hw::Reg32Ptr(a::kStreamRegs + fpga::kMsCtrl)[0]; }
    std::uint8_t ramByte(std::uint32_t at) {
        const std::uint32_t w = fpga.memWord(fpga::kQlPageRamOffset + (at & ~3u) % fpga::kQlPageRamSize);
        return std::uint8_t(w >> (8 * (3 - at % 4)));
    }
};

TEST_F(Streaming, LoadsUnitsFromTheStreamIntoThePageRamRing) {
    std::vector<std::uint8_t> stream(0x8000);
    for (std::size_t k = 0; k < stream.size(); ++k) stream[k] = std::uint8_t(k ^ (k >> 8));
    fpga.streamSource = [&](std::uint64_t pos, std::uint8_t* out, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k) out[k] = pos + k < stream.size() ? stream[pos + k] : 0xFF;
        return true;
    };
    fpga.streamPositioned(0x100);  // the host's seek: 16 units into buffer 0
    EXPECT_TRUE(std::uint32_t(ms()) & fpga::kMsCtrlBusy);
    VirtualClock::advanceNs(16ull * fpga.config().streamUnitNs);
    EXPECT_FALSE(std::uint32_t(ms()) & fpga::kMsCtrlBusy);
    EXPECT_EQ(ramByte(0), stream[0x100]);
    EXPECT_EQ(ramByte(0x1FFF), stream[0x20FF]);
    // Loads go on from the address register, round the ring.
    seq(fpga::kSmQlBramAddr) = 0x4600 * 2;
    ms() = std::uint32_t(ms()) | fpga::kMsCtrlWrap;
    ms() = (std::uint32_t(ms()) & ~fpga::kMsCtrlUnitsMask) | (1u << fpga::kMsCtrlUnitsShift) | fpga::kMsCtrlLoad;
    EXPECT_EQ(ramByte(0x4600), stream[0x2100]);
    EXPECT_EQ(ramByte(0x47FF), stream[0x22FF]);
    EXPECT_EQ(ramByte(0x0000), stream[0x2300]);  // wrapped
    EXPECT_EQ(ramByte(0x01FF), stream[0x24FF]);
    EXPECT_EQ(std::uint32_t(seq(fpga::kSmQlBramAddr)) & ~7u, 0x200u * 2);
    EXPECT_EQ(fpga.sequencerCounters().streamedBytes, 16u * 512 + 2 * 512);
    // Without address wrap the page RAM stops at its end: the units past it are lost.
    fpga.expectHazards(true);
    VirtualClock::advanceUs(100);
    ms() = std::uint32_t(ms()) & ~fpga::kMsCtrlWrap;
    seq(fpga::kSmQlBramAddr) = 0x4600 * 2;
    ms() = (std::uint32_t(ms()) & ~fpga::kMsCtrlUnitsMask) | (1u << fpga::kMsCtrlUnitsShift) | fpga::kMsCtrlLoad;
    ASSERT_EQ(fpga.hazards().size(), 1u);
    EXPECT_NE(fpga.hazards()[0].find("past the page RAM's end"), std::string::npos);
    EXPECT_EQ(ramByte(0x4600), stream[0x2500]);
    EXPECT_EQ(ramByte(0x0000), stream[0x2300]);  // the earlier load's byte stays
    ms() = std::uint32_t(ms()) | fpga::kMsCtrlWrap;
    // A load while one runs is a hazard; without a stream the error bit shows.
    ms() = std::uint32_t(ms()) | fpga::kMsCtrlLoad;
    EXPECT_EQ(fpga.hazards().size(), 2u);
    VirtualClock::advanceUs(100);
    fpga.streamSource = nullptr;
    ms() = std::uint32_t(ms()) | fpga::kMsCtrlLoad;
    EXPECT_TRUE(std::uint32_t(ms()) & fpga::kMsCtrlNoStream);
}

TEST_F(Streaming, TheSequencerProgramsFromThePageRamAtItsStartOffset) {
    // The page at byte 0x4000 of the ring, wrapping past its end; the first half
    // of the page RAM (the processor's first page buffer) holds other bytes.
    hw::Reg32Ptr ram(a::kFpgaBase + fpga::kQlPageRamOffset);
    auto place = [&] {
        for (std::uint32_t w = 0; w < 0x2400 / 4; ++w) ram[w] = 0x5A5A5A5A;
        for (std::uint32_t k = 0; k < kPage; k += 4) {
            const std::uint32_t at = (0x4000 + k) % fpga::kQlPageRamSize;
            ram[at / 4] = (std::uint32_t(page[k]) << 24) | (page[k + 1] << 16) | (page[k + 2] << 8) | page[k + 3];
        }
    };
    const std::vector<std::uint8_t> erased(kPage, 0xFF);
    std::vector<std::uint8_t> firstHalf(kPage, 0x5A);  // the page's wrapped tail, then the other bytes
    std::copy(page.begin() + 0x800, page.end(), firstHalf.begin());
    auto upTo = [&](std::uint32_t n) {
        std::vector<std::uint8_t> v = erased;
        std::copy(page.begin(), page.begin() + n, v.begin());
        return v;
    };
    // The board's settings for a streamed page, and one wrong setting each.
    struct Case {
        const char* name;
        std::uint32_t msClear, msSet;  // mass-storage control bits
        std::uint32_t length;
        std::uint32_t dataInput;
        const char* hazard;            // nullptr: none
        std::vector<std::uint8_t> expected;
    };
    const std::uint32_t m = fpga::kMsCtrlMuxMask;
    const Case cases[] = {
        {"as the board wants", m, fpga::kMsCtrlWrap | fpga::kMsCtrlMuxSequencer, kPage, 0, nullptr, page},
        {"wrap off", m | fpga::kMsCtrlWrap, fpga::kMsCtrlMuxSequencer, kPage, 0, "past the page RAM's end",
         upTo(0x800)},
        {"multiplexer 0", m, fpga::kMsCtrlWrap, kPage, 0, "multiplexer away", erased},
        {"multiplexer 3", m, fpga::kMsCtrlWrap | m, kPage, 0, "does not define", erased},
        {"short lengths", m, fpga::kMsCtrlWrap | fpga::kMsCtrlMuxSequencer, 1024, 0, "transfer lengths", upTo(1024)},
        {"page buffers", m, fpga::kMsCtrlWrap | fpga::kMsCtrlMuxSequencer, kPage, fpga::kSmCtrlBufferInput,
         "start offset names", firstHalf},
    };
    std::uint32_t block = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        fpga.expectHazards(c.hazard != nullptr);
        const std::size_t before = fpga.hazards().size();
        load(fpga::kBram3Offset, block, 9);  // the record
        place();
        ms() = (std::uint32_t(ms()) & ~c.msClear) | c.msSet;
        hw::Reg32Ptr(a::kStreamRegs + fpga::kQlLenA)[0] = c.length;
        hw::Reg32Ptr(a::kStreamRegs + fpga::kQlLenB)[0] = c.length;
        seq(fpga::kSmQlStart) = 0x4000;
        input = c.dataInput;
        start(fpga::kSmCtrlProgram);
        waitDone();
        EXPECT_EQ(devs[0]->pageBytes(block, 9), c.expected);
        if (c.hazard == nullptr) {
            EXPECT_EQ(fpga.hazards().size(), before);
        } else {
            ASSERT_GT(fpga.hazards().size(), before);
            EXPECT_NE(fpga.hazards()[before].find(c.hazard), std::string::npos) << fpga.hazards()[before];
        }
        ++block;
    }
}

}  // namespace
