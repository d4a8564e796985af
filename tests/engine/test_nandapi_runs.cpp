// The driver's page loops and the engine's polls go to the simulated programmer
// as runs of cycles. A whole job must come out the same as when every cycle
// crosses the bus on its own (a bus observer forces that): the devices' cells,
// counters and hazards (with their times), the FPGA's access count, the virtual
// clock, and everything the host saw.
#include <gtest/gtest.h>

#include <sstream>

#include "test_ops_rig.h"

namespace {

using ops::OpsRig;

// The engine's bus driver (a protected member, reached through a member pointer).
struct DriverAccess : StdNand {
    static auto member() { return &DriverAccess::m_NandAPI_p; }
};
NANDHardwareAPI* StdNand::*driverOf() { return DriverAccess::member(); }

struct Outcome {
    std::vector<int> results;
    std::uint64_t timeNs = 0;
    std::uint64_t accesses = 0;
    std::vector<std::string> devices;  // one line per counter, hazard and program
    std::vector<std::vector<std::uint8_t>> pages;
    std::vector<std::string> host;     // fail reports, event log, errors
};

std::string describe(const sim::NandDevice& d) {
    std::ostringstream s;
    const auto& c = d.counters();
    for (const auto& [cmd, n] : c.commands) s << "cmd " << int(cmd) << "=" << n << " ";
    s << "addr " << c.addressCycles << " in " << c.dataInCycles << " stray " << c.strayDataWrites << " out "
      << c.dataOutCycles << " status " << c.statusReads << " id " << c.idReads << " float " << c.floatingReads
      << " polls " << c.statusCommands << " resets " << c.resets << " reads " << c.pageReads << " programs "
      << c.pagePrograms << " erases " << c.blockErases << " aborts " << c.aborts << " wp " << c.protectedRejects;
    for (const auto& h : d.hazards()) s << " | " << sim::toString(h.kind) << " " << h.what << " @" << h.atNs;
    for (const auto& [b, p] : d.programOrder()) s << " " << b << ":" << p;
    return s.str();
}

struct Case {
    const char* name;
    bool strict;       // 8-bit devices drive a random upper byte (no look-ahead)
    bool emptySocket;  // socket 3 holds no device (floating bus)
    std::uint32_t allowed;
};

Outcome runJob(const Case& c, bool singleCycles) {
    sim::SimProgrammer::Options opt;
    opt.nand.strict = c.strict;
    OpsRig r(opt);
    if (singleCycles) r.prog.bus().observer = [](bool, hw::BusAddr, unsigned, std::uint32_t) {};
    r.image = ops::makeImage(3, 5);
    for (std::uint32_t b = 3; b < 1024; ++b) {
        r.host().select(0, b, b >= 6);  // erase a few blocks beyond the image
        r.host().select(1, b, false);
    }
    r.host().setValue("Error bits allowed in one page", c.allowed);
    r.d(1).setFactoryBad(4);
    r.d(0).loadPage(1, 7, ops::markedPage(9));           // erased before it is checked
    r.d(1).inject({sim::NandFault::Kind::ProgramFail, 1, 5, 0, 0, true});
    r.d(2).inject({sim::NandFault::Kind::BitFlip, 2, 3, 100, 0x05, false});
    r.d(2).inject({sim::NandFault::Kind::BitFlip, 0, 9, 2050, 0x01, false});  // in the spare area
    for (int i = 0; i < 4; ++i) r.d(i).expectHazards(true);

    Outcome o;
    // A step's answer, with the sockets' read-data registers as it left them.
    auto step = [&](int rc) {
        o.results.push_back(rc);
        for (unsigned i = 0; i < 4; ++i) o.results.push_back(static_cast<int>(r.fpga.reg(13 + i)));
    };
    auto& n = r.init();
    n.PowerUp();
    auto page = ops::markedPage(9);
    page[33] = 0x7F;
    r.d(0).loadPage(2, 11, page);  // found by the first blank check
    step(n.BlankCheck());
    step(n.Erase());
    step(n.BlankCheck());
    step(r.program());
    step(r.verify());
    // Data cycles that meet busy devices: data written on while a page programs,
    // then a compare started while the page is still being read (the runs must
    // give these cycles one by one, at their times).
    NANDHardwareAPI& api = *(n.*driverOf());
    const hw::Reg32Ptr ctrl(sim::addr::fpgaReg(4));  // CLE A4, ALE A5; chip enables low
    auto cycle = [&](std::uint32_t pins, std::uint16_t v) {
        *ctrl = pins;
        *api.m_GangSkt_p = v;
        *ctrl = 0;
    };
    auto open = [&](std::uint8_t cmd) {
        cycle(0x10, cmd);
        for (std::uint16_t a : {0x00, 0x00, 0xC0, 0x01}) cycle(0x20, a);  // block 7, page 0
    };
    if (c.emptySocket) r.d(3).setPresent(false);  // from here on: a floating bus
    const auto data = ops::imagePage(r.image, 0, 3);
    open(0x80);
    api.DataWriteBuff8(data.data(), 1000);
    cycle(0x10, 0x10);
    api.DataWriteBuff8(data.data() + 1000, 300);
    hw::SpinWait(15000);
    open(0x00);
    cycle(0x10, 0x30);
    *api.m_CompValue_p = 0;
    step(api.DataCompareBuff8(data.data(), 300));
    hw::SpinWait(15000);
    // A blank read of an erased page that stops at each programmed word.
    open(0x00);
    cycle(0x10, 0x30);
    hw::SpinWait(15000);
    cycle(0x10, 0x00);
    hw::Reg16Ptr(sim::addr::kCompareMask)[0] = 0xFF00;
    *api.m_CompValue_p = 0xFFFF;
    for (std::size_t w = 0; w < 2112;) {
        std::uint32_t last = 0;
        w += hw::bus().readRunUntilNonZero(api.m_GangSkt_p.addr(), 2, 2112 - w, &last);
        o.results.push_back(static_cast<int>(w));
        step(static_cast<int>(last));
    }
    n.PowerDown();

    o.timeNs = sim::VirtualClock::nowNs();
    o.accesses = r.fpga.accessCount();
    for (int i = 0; i < 4; ++i) {
        o.devices.push_back(describe(r.d(i)));
        for (std::uint32_t b = 0; b < 8; ++b)
            for (std::uint32_t p = 0; p < 64; ++p) o.pages.push_back(r.d(i).pageBytes(b, p));
    }
    for (const auto& f : r.host().failReports()) {
        std::ostringstream s;
        s << "fail op " << int(f.op) << " mask " << int(f.mask) << " at " << f.address << " data " << f.data
          << " answer " << f.answer;
        o.host.push_back(s.str());
    }
    for (const auto& line : r.host().eventLog()) o.host.push_back(line);
    for (auto e : r.errors()) o.host.push_back("error " + std::to_string(e));
    return o;
}

class JobRuns : public ::testing::TestWithParam<Case> {};

TEST_P(JobRuns, SameAsCycleByCycle) {
    const Outcome single = runJob(GetParam(), true);
    const Outcome runs = runJob(GetParam(), false);
    EXPECT_EQ(runs.results, single.results);
    EXPECT_EQ(runs.timeNs, single.timeNs);
    EXPECT_EQ(runs.accesses, single.accesses);
    ASSERT_EQ(runs.devices.size(), single.devices.size());
    for (std::size_t i = 0; i < runs.devices.size(); ++i) EXPECT_EQ(runs.devices[i], single.devices[i]) << "socket " << i;
    EXPECT_TRUE(runs.pages == single.pages);
    EXPECT_EQ(runs.host, single.host);
    // The job did meet what it was built to meet.
    EXPECT_FALSE(single.host.empty());
    EXPECT_NE(single.devices[0].find("data read while busy"), std::string::npos);
    EXPECT_NE(single.devices[1].find("address or data cycle while busy"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Devices, JobRuns,
                         ::testing::Values(Case{"Plain", false, false, 0}, Case{"Strict", true, false, 0},
                                           Case{"EmptySocket", false, true, 0}, Case{"Allowance", false, false, 2}),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

}  // namespace
