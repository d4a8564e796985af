// Runs of cycles on the gang port (a page written, compared, blank-read in one
// call) must have exactly the effect of their single cycles: the same device
// contents, counters, hazards, answers and virtual time. Each case runs twice,
// once cycle by cycle (a bus observer forces that) and once as runs.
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

struct Outcome {
    std::uint64_t timeNs = 0;
    std::vector<std::uint32_t> answers;
    std::vector<std::vector<std::uint8_t>> pages;
    std::vector<std::uint64_t> counts;
    std::vector<std::size_t> hazards;
    std::array<std::uint16_t, 4> readData{};
    std::vector<std::uint16_t> singleRead;
    bool operator==(const Outcome&) const = default;
};

void expectSame(const Outcome& a, const Outcome& b) {
    EXPECT_EQ(a.timeNs, b.timeNs);
    EXPECT_EQ(a.answers, b.answers);
    EXPECT_EQ(a.pages == b.pages, true);
    EXPECT_EQ(a.counts, b.counts);
    EXPECT_EQ(a.hazards, b.hazards);
    EXPECT_EQ(a.readData, b.readData);
    EXPECT_EQ(a.singleRead, b.singleRead);
}

class Bench {
public:
    explicit Bench(bool singleCycles) {
        VirtualClock::reset();
        fpga.mapOnto(bus);
        bus.install();
        if (singleCycles) bus.observer = [](bool, hw::BusAddr, unsigned, std::uint32_t) {};
        for (unsigned i = 0; i < 4; ++i) {
            devs[i] = std::make_unique<NandDevice>();
            devs[i]->expectHazards(true);
            fpga.attach(i, devs[i].get());
        }
        devs[1]->setFactoryBad(3);  // a mark in the spare area of block 3, pages 0 and 1
        fpga.supply(true);
        fpga.hostPinLevel(WP, HIGH);
        *reg16(26) = fpga::kNandModeLegacy;
        VirtualClock::advanceUs(1000);
    }
    hw::Reg16Ptr reg16(unsigned i) const { return hw::Reg16Ptr(a::fpgaReg(i)); }
    void command(std::uint8_t c) {
        *ctrl = 0x10;
        *gang = c;
        *ctrl = 0;
    }
    void address(std::uint32_t row) {
        for (std::uint8_t b : {std::uint8_t(0), std::uint8_t(0), std::uint8_t(row), std::uint8_t(row >> 8)}) {
            *ctrl = 0x20;
            *gang = b;
            *ctrl = 0;
        }
    }
    // Status polls as a run (the engine's busy wait): ready bit only, 10 loop turns between.
    void waitReady() {
        command(0x70);
        *compValue = 0x40;
        *compMask = 0xFFBF;
        std::uint32_t last = 0;
        answers.push_back(static_cast<std::uint32_t>(bus.pollRunUntilZero(a::kGangPort, 2, 100000, 10, &last)));
        answers.push_back(last);
    }
    Outcome finish() {
        Outcome o;
        o.timeNs = VirtualClock::nowNs();
        o.answers = answers;
        for (auto& d : devs) {
            o.pages.push_back(d->pageBytes(3, 0));
            o.pages.push_back(d->pageBytes(3, 1));
            o.counts.push_back(d->counters().dataInCycles);
            o.counts.push_back(d->counters().dataOutCycles);
            o.counts.push_back(d->counters().statusReads);
            o.hazards.push_back(d->hazards().size());
        }
        for (unsigned i = 0; i < 4; ++i) o.readData[i] = *reg16(13 + i);
        o.singleRead = singleRead;
        return o;
    }

    SimBus bus;
    Fpga fpga;
    std::array<std::unique_ptr<NandDevice>, 4> devs;
    hw::Reg32Ptr ctrl{a::fpgaReg(4)};
    hw::Reg16Ptr gang{a::kGangPort};
    hw::Reg16Ptr compValue{a::kCompareData};
    hw::Reg16Ptr compMask{a::kCompareMask};
    std::vector<std::uint32_t> answers;
    std::vector<std::uint16_t> singleRead;
};

std::vector<std::uint16_t> pageData(std::uint32_t seed) {
    std::vector<std::uint16_t> v(2112);
    for (std::size_t k = 0; k < v.size(); ++k) v[k] = std::uint16_t((k * 37 + seed) & 0xFF);
    for (std::size_t k = 2048; k < v.size(); ++k) v[k] = 0xFF;
    return v;
}

// Program block 3 page 1 with a run, read it back with a compare run, then
// blank-read page 0 (which holds socket 1's bad block mark) in runs that stop
// at each mismatching word.
Outcome scenario(bool singleCycles, bool busyHazard) {
    Bench b(singleCycles);
    const auto data = pageData(7);
    b.command(0x80);
    b.address(3 * 64 + 1);
    b.bus.writeRun(a::kGangPort, 2, data.data(), data.size());
    b.command(0x10);
    if (busyHazard) {
        // Data cycles while the devices program: each one a hazard, time moving on.
        b.bus.writeRun(a::kGangPort, 2, data.data(), 700);
    }
    b.waitReady();

    b.command(0x00);
    b.address(3 * 64 + 1);
    b.command(0x30);
    if (busyHazard) b.answers.push_back(b.bus.compareRun(a::kCompareData, a::kGangPort, 2, data.data(), 200));
    b.waitReady();
    b.command(0x00);
    *b.compMask = 0xFF00;
    auto wrong = data;
    wrong[1000] ^= 0x04;
    b.answers.push_back(b.bus.compareRun(a::kCompareData, a::kGangPort, 2, wrong.data(), wrong.size()));

    // The page again, through the single-socket port (the first active socket).
    b.command(0x00);
    b.address(3 * 64 + 1);
    b.command(0x30);
    b.waitReady();
    b.command(0x00);
    std::vector<std::uint16_t> single(2112);
    b.bus.readRun(a::kSingleSktBase, 2, single.data(), single.size());
    b.singleRead = single;

    b.command(0x00);
    b.address(3 * 64 + 0);
    b.command(0x30);
    b.waitReady();
    b.command(0x00);
    *b.compValue = 0xFFFF;
    *b.compMask = 0xFF00;
    for (std::size_t w = 0; w < 2112;) {
        std::uint32_t mismatch = 0;
        w += b.bus.readRunUntilNonZero(a::kGangPort, 2, 2112 - w, &mismatch);
        b.answers.push_back(static_cast<std::uint32_t>(w));
        b.answers.push_back(mismatch);
    }
    return b.finish();
}

TEST(NandRuns, SameEffectAsSingleCycles) {
    const Outcome single = scenario(true, false);
    const Outcome runs = scenario(false, false);
    expectSame(single, runs);
    // The compare found the changed word on every socket; the blank read stopped
    // at socket 1's mark (word 2048) and then read on to the page's end.
    // After the three waits (reads done, last answer): the compare found the
    // changed word on every socket; the blank read stopped at socket 1's mark
    // (word 2048) and then read on to the page's end.
    ASSERT_EQ(runs.singleRead.size(), 2112u);
    EXPECT_EQ(runs.singleRead[5], 0xFF00 | pageData(7)[5]);
    ASSERT_EQ(runs.answers.size(), 13u);
    EXPECT_GT(runs.answers[0], 1u);  // the program took polls
    EXPECT_EQ(runs.answers[1], 0u);
    EXPECT_EQ(runs.answers[4], 0x0Fu);
    EXPECT_EQ(runs.answers[9], 2049u);
    EXPECT_EQ(runs.answers[10], 0x2u);
    EXPECT_EQ(runs.answers[11], 2112u);
    EXPECT_EQ(runs.answers[12], 0u);
    const auto data = pageData(7);
    EXPECT_EQ(runs.pages[1], std::vector<std::uint8_t>(data.begin(), data.end()));
}

// Polls that time out, on a socket whose device never gets ready, and on an
// empty socket, stop at the same read and the same time as single reads.
Outcome pollScenario(bool singleCycles) {
    Bench b(singleCycles);
    b.devs[2]->inject({NandFault::Kind::NeverReady, 3, NandFault::kAny, 0, 0, false});
    b.devs[3]->setPresent(false);
    b.command(0x60);
    for (std::uint8_t v : {std::uint8_t(3 * 64), std::uint8_t(0)}) {
        *b.ctrl = 0x20;
        *b.gang = v;
        *b.ctrl = 0;
    }
    b.command(0xD0);
    b.command(0x70);
    *b.compValue = 0xC0;
    *b.compMask = 0xFF3E;
    std::uint32_t last = 0;
    b.answers.push_back(static_cast<std::uint32_t>(b.bus.pollRunUntilZero(a::kGangPort, 2, 3000, 100, &last)));
    b.answers.push_back(last);
    b.devs[2]->clearFaults();
    b.devs[3]->setPresent(true);
    return b.finish();
}

TEST(NandRuns, StatusPollsStopWhereSingleReadsDo) {
    const Outcome single = pollScenario(true);
    const Outcome runs = pollScenario(false);
    expectSame(single, runs);
    ASSERT_EQ(runs.answers.size(), 2u);
    EXPECT_EQ(runs.answers[0], 3000u);  // timed out
    EXPECT_EQ(runs.answers[1], 0xCu);   // the stuck device and the empty socket
}

TEST(NandRuns, BusyDevicesTakeTheCyclesOneByOneAtTheirTimes) {
    const Outcome single = scenario(true, true);
    const Outcome runs = scenario(false, true);
    expectSame(single, runs);
    EXPECT_GT(runs.hazards[0], 0u);
}

}  // namespace
