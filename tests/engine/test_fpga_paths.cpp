// The three data paths on the simulated programmer: the processor-driven cycles
// of a standard FPGA, the page sequencer of an accelerated FPGA and the image
// streaming of a Quick-Lance FPGA. The same job must leave the same devices on
// every path, the FPGA's counters show which path ran, and failures are
// reported with the failing page on each.
#include <gtest/gtest.h>

#include "test_ops_rig.h"

namespace {

using ops::OpsRig;
using Op = AlgorithmTypes::DEV_OP_E;

struct Path {
    const char* name;
    std::uint16_t version;
    std::uint8_t revision;
};
constexpr Path kStandard{"standard", 0x000C, 0}, kAccelerated{"accelerated", 0xF116, 4},
    kAcceleratedOld{"accelerated_rev3", 0xF111, 3}, kQuickLance{"quick_lance", 0xF117, 2};

sim::SimProgrammer::Options on(const Path& p) {
    sim::SimProgrammer::Options o;
    o.fpga.version = p.version;
    o.fpga.revision = p.revision;
    return o;
}

bool streams(const Path& p) { return p.version == 0xF117; }
bool sequences(const Path& p) { return p.version != 0x000C; }

/// The rig on one path: the host streams the image, the window offers the stream.
class PathRig : public OpsRig {
public:
    explicit PathRig(const Path& p) : OpsRig(on(p)), path(p) {}
    ImagePageInfo window() {
        ImagePageInfo w = OpsRig::window();
        w.data_source = 4;
        w.stream_pos = ~std::uint64_t(0);  // from the window's device address
        return w;
    }
    int program() {
        auto w = window();
        return nand->Program(w);
    }
    int verify() {
        auto w = window();
        return nand->Verify(w);
    }
    /// The image where the host keeps it: both the window and the stream.
    void useImage(std::vector<std::uint8_t> img) {
        image = img;
        host().setStream(std::move(img));
    }
    const sim::SequencerCounters& counters() { return fpga.sequencerCounters(); }
    Path path;
};

/// Where the test scheme (each socket skips its own bad blocks) puts logical blocks.
std::map<std::uint32_t, std::uint32_t> skipPlacement(const std::vector<std::uint32_t>& bad, std::uint32_t blocks,
                                                     bool skip) {
    std::map<std::uint32_t, std::uint32_t> place;
    std::uint32_t phys = 0;
    for (std::uint32_t log = 0; log < blocks; ++log, ++phys) {
        if (skip)
            while (std::count(bad.begin(), bad.end(), phys)) ++phys;
        place[skip ? phys : log] = log;
    }
    return place;
}

// --- the same job on every path ------------------------------------------------------------------

struct JobCase {
    Path path;
    bool skip;      // the test scheme (skip bad blocks), else None
    int poison;     // 0 none, 1 the host's window, 2 the host's stream
};

class SameJob : public ::testing::TestWithParam<JobCase> {};

TEST_P(SameJob, GivesTheReferenceDevicesAndCountersShowThePath) {
    const JobCase c = GetParam();
    PathRig r(c.path);
    constexpr std::uint32_t kBlocks = 5;
    const std::vector<std::uint8_t> good = ops::makeImage(kBlocks, 21);
    r.useImage(good);
    const std::vector<std::vector<std::uint32_t>> bad =
        c.skip ? std::vector<std::vector<std::uint32_t>>{{}, {1}, {1, 3}, {2, 4, 5}}
               : std::vector<std::vector<std::uint32_t>>{{}, {9}, {7, 30}, {100}};
    for (int s = 0; s < 4; ++s)
        for (auto b : bad[s]) r.d(s).setFactoryBad(b);
    r.selectImageOnly();
    auto& n = c.skip ? r.initTestScheme() : r.init();
    n.PowerUp();
    r.fpga.clearSequencerCounters();
    const std::size_t liveBefore = r.host().liveBlocks();
    // The path must not touch what it does not read.
    if (c.poison == 1) std::fill(r.image.begin(), r.image.end(), 0x5A);
    if (c.poison == 2) r.host().setStream(std::vector<std::uint8_t>(good.size(), 0x5A));
    EXPECT_EQ(n.Erase(), 0);
    EXPECT_EQ(n.BlankCheck(), 0);
    EXPECT_EQ(r.program(), 0);
    EXPECT_EQ(r.verify(), 0);
    std::vector<std::uint8_t> back(good.size(), 0xFF);
    {
        ImagePageInfo w = r.OpsRig::window();
        w.beg_data_p = back.data();
        w.end_data_p = back.data() + back.size() - 1;
        EXPECT_EQ(n.Read(w), 0);
    }
    EXPECT_EQ(r.host().liveBlocks(), liveBefore);
    n.PowerDown();
    for (const auto& f : r.host().failReports())
        ADD_FAILURE() << "failure report: op " << f.op << " mask " << int(f.mask) << " address " << f.address;
    EXPECT_TRUE(r.errors().empty());
    EXPECT_TRUE(r.prog.board().interruptsEnabled());
    EXPECT_EQ(r.host().activeMask(), 0x0F);
    EXPECT_FALSE(r.fpga.sequencerBusy());
    if (!c.skip) {
        EXPECT_EQ(back, good);  // (None reads block for block)
    }

    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        ops::expectPlacement(r.d(s), good, skipPlacement(bad[s], kBlocks, c.skip));
    }
    const auto& k = r.counters();
    const std::uint64_t pages = kBlocks * 64;
    if (!sequences(c.path)) {
        EXPECT_EQ(k.programStarts + k.compareStarts + k.streamedBytes + k.pageMemoryWrites, 0u);
    } else {
        EXPECT_EQ(k.programStarts, pages);
        EXPECT_EQ(k.compareStarts, 2 * pages);  // the blank check and the verify
    }
    if (streams(c.path)) {
        // Program and verify stream every page; the processor writes only address records
        // and the blank check's erased page.
        EXPECT_GE(k.streamedBytes, 2 * pages * ops::kPageBytes);
        EXPECT_EQ(k.pageMemoryWrites, 5 * 3 * pages + ops::kPageBytes / 4);
    } else if (sequences(c.path)) {
        EXPECT_EQ(k.streamedBytes, 0u);
        EXPECT_EQ(k.pageMemoryWrites, (ops::kPageBytes / 4 + 5) * 2 * pages + 5 * pages + ops::kPageBytes / 4);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SameJob,
    ::testing::Values(JobCase{kStandard, false, 0}, JobCase{kStandard, true, 0}, JobCase{kAccelerated, false, 2},
                      JobCase{kAccelerated, true, 2}, JobCase{kAcceleratedOld, true, 0},
                      JobCase{kQuickLance, false, 1}, JobCase{kQuickLance, true, 1}),
    [](const ::testing::TestParamInfo<JobCase>& p) {
        return std::string(p.param.path.name) + (p.param.skip ? "_skip" : "_none") +
               (p.param.poison == 1 ? "_window_poisoned" : p.param.poison == 2 ? "_stream_poisoned" : "");
    });

// The page-memory copies and the FPGA memory self-test reach the FPGA as blocks
// of words: a job comes out as when every word crosses the bus on its own (a bus
// observer forces that): the devices, the FPGA's counts, the virtual clock.
TEST(PathBlocks, AJobComesOutAsWithSingleWords) {
    struct Outcome {
        std::vector<int> results;
        std::uint64_t timeNs = 0, accesses = 0, pageMemoryWrites = 0;
        std::vector<std::uint32_t> failures;  // operation, mask and address of each report
        std::vector<std::vector<std::uint8_t>> pages;
        bool operator==(const Outcome&) const = default;
    };
    for (const Path& p : {kAccelerated, kAcceleratedOld, kQuickLance}) {
        SCOPED_TRACE(p.name);
        auto run = [&](bool singleWords) {
            PathRig r(p);
            if (singleWords) r.prog.bus().observer = [](bool, hw::BusAddr, unsigned, std::uint32_t) {};
            r.useImage(ops::makeImage(3, 17));
            r.d(2).setFactoryBad(1);
            r.d(1).inject({sim::NandFault::Kind::BitFlip, 2, 3, 100, 0x05, false});
            r.selectImageOnly();
            Outcome o;
            auto& n = r.initTestScheme();
            n.PowerUp();
            o.results = {n.Erase(), n.BlankCheck(), r.program(), r.verify()};
            n.PowerDown();
            o.timeNs = sim::VirtualClock::nowNs();
            o.accesses = r.fpga.accessCount();
            o.pageMemoryWrites = r.counters().pageMemoryWrites;
            for (const auto& f : r.host().failReports()) o.failures.insert(o.failures.end(), {std::uint32_t(f.op), f.mask, f.address});
            for (int s = 0; s < 4; ++s)
                for (std::uint32_t b = 0; b < 4; ++b)
                    for (std::uint32_t pg = 0; pg < 64; ++pg) o.pages.push_back(r.d(s).pageBytes(b, pg));
            return o;
        };
        const Outcome blocks = run(false), words = run(true);
        EXPECT_EQ(blocks.results, words.results);
        EXPECT_EQ(blocks.failures, words.failures);
        EXPECT_FALSE(blocks.failures.empty());  // the flipped bit is found
        EXPECT_EQ(blocks.timeNs, words.timeNs);
        EXPECT_EQ(blocks.accesses, words.accesses);
        EXPECT_EQ(blocks.pageMemoryWrites, words.pageMemoryWrites);
        EXPECT_TRUE(blocks.pages == words.pages);
    }
}

// --- failures ----------------------------------------------------------------------------------------

struct FailCase {
    Path path;
    std::uint32_t block, page;
    std::uint8_t mask;  // as the path reports socket 1
};

class PathFailure : public ::testing::TestWithParam<FailCase> {};

// A program failure is reported once, with the failing page's address, and the
// other sockets still get the whole image.
TEST_P(PathFailure, ProgramReportsTheFailingPage) {
    const FailCase c = GetParam();
    PathRig r(c.path);
    r.useImage(ops::makeImage(5, 4));
    r.selectImageOnly();
    r.d(1).inject({sim::NandFault::Kind::ProgramFail, c.block, c.page});
    auto& n = r.init();
    n.PowerUp();
    EXPECT_EQ(n.Erase(), 0);
    EXPECT_EQ(r.program(), 0);  // the host goes on
    const auto rep = r.reports(Op::PROGRAM);
    ASSERT_EQ(rep.size(), 1u);
    EXPECT_EQ(rep[0].address, (c.block << 12) | c.page);
    EXPECT_EQ(rep[0].mask, c.mask);
    for (int s : {0, 2, 3}) ops::expectPlacement(r.d(s), r.image, skipPlacement({}, 5, false));
    EXPECT_TRUE(r.d(1).pageErased(c.block, c.page));
    n.PowerDown();
}

// A compare that fails at a block's last page is reported once: the next block's
// first page takes no result that was already taken.
TEST_P(PathFailure, VerifyReportsTheFailingPageOnce) {
    const FailCase c = GetParam();
    PathRig r(c.path);
    r.useImage(ops::makeImage(5, 4));
    r.selectImageOnly();
    auto& n = r.init();
    n.PowerUp();
    EXPECT_EQ(n.Erase(), 0);
    EXPECT_EQ(r.program(), 0);
    r.d(1).inject({sim::NandFault::Kind::BitFlip, c.block, c.page, 100, 0x10});
    EXPECT_EQ(r.verify(), 0);
    const auto rep = r.reports(Op::VERIFY);
    ASSERT_EQ(rep.size(), 1u);
    EXPECT_EQ(rep[0].address, (c.block << 12) | c.page);
    EXPECT_EQ(rep[0].mask & 0x0F, 0x02);
    n.PowerDown();
}

INSTANTIATE_TEST_SUITE_P(Paths, PathFailure,
                         ::testing::Values(FailCase{kStandard, 3, 5, 0x02}, FailCase{kAccelerated, 3, 5, 0x22},
                                           FailCase{kQuickLance, 3, 5, 0x22}, FailCase{kAccelerated, 2, 63, 0x22},
                                           FailCase{kQuickLance, 2, 63, 0x22},
                                           // the pass's final page: its status is taken after the block loop
                                           FailCase{kAccelerated, 4, 63, 0x22}, FailCase{kAcceleratedOld, 4, 63, 0x22},
                                           FailCase{kQuickLance, 4, 63, 0x22}),
                         [](const ::testing::TestParamInfo<FailCase>& p) {
                             return std::string(p.param.path.name) + "_page_" + std::to_string(p.param.page) +
                                    (p.param.block == 4 ? "_last_block" : "");
                         });

// --- bit-error allowances -------------------------------------------------------------------------

// The same flipped bits under "Error bits allowed in one page" = 2: the processor's
// compare and the sequencer's bit-error counters fail the same sockets at the same pages.
TEST(PathBitErrors, ProcessorAndSequencerVerifyAgree) {
    std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> seen;
    for (const Path& p : {kStandard, kAccelerated}) {
        SCOPED_TRACE(p.name);
        PathRig r(p);
        r.useImage(ops::makeImage(3, 8));
        r.selectImageOnly();
        r.host().setValue("Error bits allowed in one page", 2);
        auto& n = r.init();
        n.PowerUp();
        EXPECT_EQ(n.Erase(), 0);
        EXPECT_EQ(r.program(), 0);
        r.d(0).inject({sim::NandFault::Kind::BitFlip, 1, 2, 7, 0x01});     // 1 bit: passes
        r.d(1).inject({sim::NandFault::Kind::BitFlip, 1, 2, 7, 0x03});     // 2 bits: passes
        r.d(2).inject({sim::NandFault::Kind::BitFlip, 2, 9, 300, 0x07});   // 3 bits: fails
        r.d(3).inject({sim::NandFault::Kind::BitFlip, 0, 0, 5, 0x01});     // 1 + 2 bits in one page: fails
        r.d(3).inject({sim::NandFault::Kind::BitFlip, 0, 0, 900, 0x03});
        EXPECT_EQ(r.verify(), 0);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> got;
        for (const auto& rep : r.reports(Op::VERIFY)) got.emplace_back(rep.mask & 0x0F, rep.address);
        seen.push_back(got);
        n.PowerDown();
    }
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> want{{0x8, 0x0000}, {0x4, (2u << 12) | 9}};
    EXPECT_EQ(seen[0], want);
    EXPECT_EQ(seen[1], want);
}

// The sector allowance counts each sector's bits from the FPGA's records; "Verify
// Level" compares only the first pages of each block.
TEST(PathBitErrors, SectorAllowanceAndVerifyLevelOnTheSequencer) {
    PathRig r(kAccelerated);
    r.useImage(ops::makeImage(2, 8));
    r.selectImageOnly();
    r.host().setValue("Error bits allowed in one page", 8);
    r.host().setValue("Error bits allowed per sector", 1);
    r.host().setValue("sector structure for error bits", 1);
    r.host().setValue("Verify Level", 25);
    auto& n = r.init();
    n.PowerUp();
    EXPECT_EQ(n.Erase(), 0);
    EXPECT_EQ(r.program(), 0);
    r.fpga.clearSequencerCounters();
    r.d(0).inject({sim::NandFault::Kind::BitFlip, 0, 3, 10, 0x03});   // 2 bits in sector 0: fails
    r.d(1).inject({sim::NandFault::Kind::BitFlip, 0, 3, 10, 0x01});   // 1 bit in sectors 0 and 1: passes
    r.d(1).inject({sim::NandFault::Kind::BitFlip, 0, 3, 600, 0x01});
    r.d(2).inject({sim::NandFault::Kind::BitFlip, 1, 20, 10, 0xFF});  // page 20: not compared
    EXPECT_EQ(r.verify(), 0);
    const auto rep = r.reports(Op::VERIFY);
    ASSERT_EQ(rep.size(), 1u);
    EXPECT_EQ(rep[0].mask, 0x01);
    EXPECT_EQ(rep[0].address, 3u);
    EXPECT_TRUE(r.posted("Verify blk 0 page 3 sector 0 - fail Skt4 (2 bit-errors)- ErrBitsAllowedPerSector 1"));
    EXPECT_EQ(r.counters().compareStarts, 2u * 16);
    n.PowerDown();
}

// --- per-socket data ----------------------------------------------------------------------------

// The scheme's own per-socket pages go out through the processor on the sequencer
// and streaming paths too: their program status is read (a failed table page does
// not pass), and a scheme that writes into the window cannot stream.
struct SetCase {
    Path path;
    bool writesWindow;
};

class PerSocketData : public ::testing::TestWithParam<SetCase> {};

TEST_P(PerSocketData, PagesAreWrittenAndJudged) {
    const SetCase c = GetParam();
    PathRig r(c.path);
    r.useImage(ops::makeImage(3, 5));
    r.selectImageOnly();
    static std::array<std::vector<std::uint8_t>, 4> table;
    for (int s = 0; s < 4; ++s) table[s].assign(ops::kPageBytes, std::uint8_t(0x10 + s));
    const bool writes = c.writesWindow;
    TestScheme::config().pageData = [writes](TestScheme& self, std::uint32_t blk, std::uint32_t page,
                                             BadBlockMgr::DATA_MODE_E& mode, std::uint8_t** data,
                                             ImagePageInfo& info) {
        self.BadBlockMgr::PageDataGet(blk, page, mode, data, info);
        if (blk != 1 || page != 4) return;
        if (writes) std::memset(data[0], 0x00, 16);  // patches the image in the window
        mode = BadBlockMgr::DATA_MODE_SET;
        for (int s = 0; s < 4; ++s) data[s] = table[s].data();
    };
    r.d(2).inject({sim::NandFault::Kind::ProgramFail, 1, 4});
    r.host().setErrorMode(sim::SimHost::ErrorMode::Return);
    auto& n = r.initTestScheme();
    n.PowerUp();
    EXPECT_EQ(n.Erase(), 0);
    EXPECT_EQ(r.program(), 0);
    const auto rep = r.reports(Op::PROGRAM);
    ASSERT_EQ(rep.size(), 1u);
    EXPECT_EQ(rep[0].address, (1u << 12) | 4);
    EXPECT_EQ(rep[0].mask, 0x04);
    for (int s : {0, 1, 3}) EXPECT_EQ(r.d(s).pageBytes(1, 4), table[s]);
    const bool refused = r.raised(552, "QL not compatible with this BBM");
    EXPECT_EQ(refused, streams(c.path) && c.writesWindow);
    n.PowerDown();
}

INSTANTIATE_TEST_SUITE_P(Paths, PerSocketData,
                         ::testing::Values(SetCase{kAccelerated, false}, SetCase{kQuickLance, false},
                                           SetCase{kQuickLance, true}),
                         [](const ::testing::TestParamInfo<SetCase>& p) {
                             return std::string(p.param.path.name) + (p.param.writesWindow ? "_writes_window" : "");
                         });

// --- the stream -----------------------------------------------------------------------------------

// Blocks the host leaves out, and those past the scheme's count, are read through:
// every later block gets its own data, and the host learns how far the stream went.
TEST(Streaming, EveryPageOfTheWindowIsTakenFromTheStreamInOrder) {
    PathRig r(kQuickLance);
    std::vector<std::uint8_t> img = ops::makeImage(5, 6);
    std::fill(img.begin() + 4 * ops::kBlockBytes, img.end(), 0xFF);  // the block past the count is free
    r.useImage(img);
    r.selectImageOnly();
    r.host().select(1, 1, false);
    TestScheme::config().progBlocks = 4;  // block 4 lies past the scheme's count
    auto& n = r.initTestScheme();
    n.PowerUp();
    EXPECT_EQ(n.Erase(), 0);
    const std::vector<std::uint8_t> before = r.image;
    EXPECT_EQ(r.program(), 0);
    for (int s = 0; s < 4; ++s) {
        ops::expectPlacement(r.d(s), r.image, {{0, 0}, {2, 2}, {3, 3}});
    }
    EXPECT_EQ(r.image, before);  // the drain leaves the host's window alone
    // Told how far the loads went (the preload after the seek not counted).
    EXPECT_EQ(r.host().streamPosition(), 5u * ops::kBlockBytes - 0x2000);
    n.PowerDown();
}

// The seek happens only when the stream is elsewhere; a refused one raises 689 and
// programs nothing.
TEST(Streaming, SeeksOnlyWhenThePositionDiffers) {
    PathRig r(kQuickLance);
    r.useImage(ops::makeImage(2, 6));
    r.selectImageOnly();
    auto& n = r.init();
    n.PowerUp();
    EXPECT_EQ(n.Erase(), 0);
    EXPECT_EQ(r.program(), 0);
    EXPECT_EQ(r.host().streamSeeks(), 1u);  // the stream had not been positioned
    r.host().positionStream(0);             // the host positions it for the verify itself
    EXPECT_EQ(r.verify(), 0);
    EXPECT_EQ(r.host().streamSeeks(), 1u);
    EXPECT_EQ(r.verify(), 0);  // after the verify the stream stands past the window
    EXPECT_EQ(r.host().streamSeeks(), 2u);
    EXPECT_TRUE(r.host().failReports().empty());

    r.host().setErrorMode(sim::SimHost::ErrorMode::Return);
    r.host().failSeeks(true);
    EXPECT_EQ(n.Erase(), 0);
    EXPECT_EQ(r.program(), 6);
    EXPECT_EQ(r.errors(), std::vector<std::uint32_t>{689});
    EXPECT_TRUE(r.d(0).blockErased(0));
    n.PowerDown();
}

// A pass at a new position streams the whole window whatever the host answers,
// and ends with the failure code when the host asked to stop.
TEST(Streaming, ANewPositionPassKeepsStreamingAfterAFalseAnswer) {
    PathRig r(kQuickLance);
    r.useImage(ops::makeImage(3, 6));
    r.selectImageOnly();
    r.host().setReportPolicy(sim::SimHost::ReportPolicy::AlwaysFalse);
    r.d(0).inject({sim::NandFault::Kind::ProgramFail, 0, 1});
    auto& n = r.init();
    n.PowerUp();
    EXPECT_EQ(n.Erase(), 0);
    EXPECT_EQ(r.program(), 6);
    EXPECT_EQ(r.reports(Op::PROGRAM).size(), 1u);
    EXPECT_EQ(r.host().streamPosition(), 3u * ops::kBlockBytes - 0x2000);  // the whole window
    for (int s : {1, 2, 3}) ops::expectPlacement(r.d(s), r.image, skipPlacement({}, 3, false));
    n.PowerDown();
}

// A pass at the position of the last one (the verify after the program of the
// same window) ends at the first false answer, with the verify's failure code.
TEST(Streaming, ARepeatedPassEndsAtTheFirstFalseAnswer) {
    PathRig r(kQuickLance);
    r.useImage(ops::makeImage(3, 6));
    r.selectImageOnly();
    auto& n = r.init();
    n.PowerUp();
    EXPECT_EQ(n.Erase(), 0);
    EXPECT_EQ(r.program(), 0);
    r.host().setReportPolicy(sim::SimHost::ReportPolicy::AlwaysFalse);
    r.d(0).inject({sim::NandFault::Kind::BitFlip, 0, 1, 100, 0x10});
    r.fpga.clearSequencerCounters();
    EXPECT_EQ(r.verify(), 11);
    const auto rep = r.reports(Op::VERIFY);
    ASSERT_EQ(rep.size(), 1u);
    EXPECT_EQ(rep[0].address, 1u);  // block 0, page 1
    // The compare of page 1 is judged as page 2 is set up, before it starts: nothing after it runs.
    EXPECT_EQ(r.counters().compareStarts, 2u);
    EXPECT_FALSE(r.fpga.sequencerBusy());
    n.PowerDown();
}

// --- engine failures -----------------------------------------------------------------------------

TEST(Sequencer, BlankCheckBufferAndASequencerThatNeverFinishes) {
    {
        PathRig r(kAccelerated);
        r.host().setErrorMode(sim::SimHost::ErrorMode::Return);
        auto& n = r.init();
        n.PowerUp();
        r.host().failAllocSize(ops::kPageBytes + 10);
        EXPECT_EQ(n.BlankCheck(), 3);
        EXPECT_TRUE(r.raised(553, "No Enough Memory!"));
        n.PowerDown();
    }
    {
        PathRig r(kAccelerated);
        r.useImage(ops::makeImage(1, 6));
        r.selectImageOnly();
        r.host().setErrorMode(sim::SimHost::ErrorMode::Return);
        r.host().setReportPolicy(sim::SimHost::ReportPolicy::AlwaysFalse);
        auto& n = r.init();
        n.PowerUp();
        r.fpga.expectHazards(true);
        r.fpga.stickBits(sim::fpga::kSmCtrl, sim::fpga::kSmCtrlBusy, sim::fpga::kSmCtrlBusy);
        EXPECT_EQ(r.program(), 6);
        EXPECT_TRUE(r.raised(32, "Clear: SM busy fail"));
        const auto rep = r.reports(Op::PROGRAM);
        ASSERT_EQ(rep.size(), 1u);
        EXPECT_EQ(rep[0].mask, 0xFF);  // a hung sequencer fails every socket
        r.fpga.clearFaults();
        n.PowerDown();
    }
}

// --- pre-programmed blocks -----------------------------------------------------------------------

// The scheme's pre-programmed blocks take the processor path whatever FPGA is
// fitted; the sequencer or the stream then programs the other blocks and leaves
// them alone (the stream's positions stay right past them).
class PreProgOnPath : public ::testing::TestWithParam<Path> {};

TEST_P(PreProgOnPath, TakeTheProcessorPathAndTheMainPassLeavesThemAlone) {
    const Path p = GetParam();
    PathRig r(p);
    constexpr std::uint32_t kBlocks = 3;
    const std::vector<std::uint8_t> img = ops::makeImage(kBlocks, 31);
    r.useImage(img);
    r.host().setImage(img);
    r.selectImageOnly();
    TestScheme::config().preProg = {1};
    auto& n = r.initTestScheme();
    n.PowerUp();
    r.fpga.clearSequencerCounters();
    EXPECT_EQ(r.program(), 0);
    if (sequences(p)) {
        EXPECT_EQ(r.counters().programStarts, (kBlocks - 1) * 64u);
    }
    EXPECT_EQ(r.verify(), 0);
    n.PowerDown();
    EXPECT_TRUE(r.host().selected(1, 1));
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        ops::expectPlacement(r.d(s), img, skipPlacement({}, kBlocks, true));
        EXPECT_EQ(r.d(s).programCount(1, 0), 1u);
    }
    EXPECT_TRUE(r.host().failReports().empty());
    EXPECT_TRUE(r.errors().empty());
}

INSTANTIATE_TEST_SUITE_P(Paths, PreProgOnPath, ::testing::Values(kStandard, kAccelerated, kQuickLance),
                         [](const ::testing::TestParamInfo<Path>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

// An error that ends a streaming pass (a scheme whose page is not the image's own)
// leaves the sequencer idle, with the throwing and with the returning host.
TEST(Streaming, AnErrorThatEndsThePassLeavesTheSequencerIdle) {
    for (const auto mode : {sim::SimHost::ErrorMode::Throw, sim::SimHost::ErrorMode::Return}) {
        SCOPED_TRACE(mode == sim::SimHost::ErrorMode::Throw ? "throwing host" : "returning host");
        PathRig r(kQuickLance);
        r.useImage(ops::makeImage(2, 6));
        r.selectImageOnly();
        TestScheme::config().pageData = [](TestScheme& self, std::uint32_t blk, std::uint32_t page,
                                           BadBlockMgr::DATA_MODE_E& m, std::uint8_t** data, ImagePageInfo& info) {
            self.BadBlockMgr::PageDataGet(blk, page, m, data, info);
            if (blk == 1 && page == 3) data[0] += 4;  // not the image's own bytes
        };
        r.host().setErrorMode(mode);
        auto& n = r.initTestScheme();
        n.PowerUp();
        EXPECT_EQ(n.Erase(), 0);
        if (mode == sim::SimHost::ErrorMode::Throw)
            EXPECT_THROW(r.program(), HostErrorAbort);
        else
            EXPECT_EQ(r.program(), 6);
        EXPECT_TRUE(r.raised(553, "buf_p != data_pp[0]"));
        EXPECT_FALSE(r.fpga.sequencerBusy());
        EXPECT_TRUE(r.prog.board().interruptsEnabled());
        EXPECT_EQ(r.host().activeMask(), 0x0F);
        for (std::uint32_t p = 0; p < 3; ++p) EXPECT_EQ(r.d(0).pageBytes(1, p), ops::imagePage(r.image, 1, p));
        EXPECT_TRUE(r.d(0).pageErased(1, 3));
        n.PowerDown();
    }
}

}  // namespace

namespace {

// The driver's page RAM window wraps at its end; a 16-bit bus halves the start
// offset and doubles the transfer length.
TEST(StreamingDriver, WindowWrapAndSixteenBitUnits) {
    PathRig r(kQuickLance);
    auto& n = r.init();
    NANDHardwareAPI& api = *n.NandAPIGet();
    hw::Reg32Ptr ram(sim::addr::kFpgaBase + sim::fpga::kQlPageRamOffset);
    ram[0x47FC / 4] = 0x11223344;
    ram[0] = 0x55667788;
    std::uint8_t got[8] = {};
    api.QL_CopyBRAMBuffer(got, 8, 0x47FC, true);
    const std::uint8_t want[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    EXPECT_TRUE(std::equal(got, got + 8, want));
    EXPECT_EQ(std::uint32_t(hw::Reg32Ptr(0xFA800228)[0]), 8u);

    api.m_BusWidth = 16;
    api.QL_StartOp(Op::READ, 1056, 0x4800 + 0x2400, true, true, false);  // READ starts nothing
    EXPECT_EQ(r.fpga.seqReg(sim::fpga::kSmQlStart), 0x1200u);
    EXPECT_EQ(std::uint32_t(hw::Reg32Ptr(0xFA800228)[0]), 2112u);
    EXPECT_EQ(std::uint32_t(hw::Reg32Ptr(0xFA800240)[0]), 2112u);
    EXPECT_FALSE(r.fpga.sequencerBusy());
}

}  // namespace

namespace {

// --- blocks a socket cannot address -----------------------------------------------------------------

// A scheme may leave a logical block without a block on one socket (unmapped, or
// past the device, where this device's row would wrap onto block 0). Here logical
// block 1 is unmapped on socket 2 and logical block 2 lies past the device on
// socket 1; every other block is in place.
void HoleTranslate(TestScheme&, std::uint32_t log, std::uint32_t* phys) {
    for (int i = 0; i < 4; ++i) phys[i] = log;
    if (log == 1) phys[2] = StdNand::kNoBlock;
    if (log == 2) phys[1] = 1024;
}

/// The placement each socket must end with: logical block -> physical block.
std::map<std::uint32_t, std::uint32_t> HolePlacement(int socket, std::uint32_t upTo) {
    std::map<std::uint32_t, std::uint32_t> place;
    for (std::uint32_t b = 0; b < upTo; ++b)
        if (!(socket == 2 && b == 1) && !(socket == 1 && b == 2)) place[b] = b;
    return place;
}

/// The block that nothing may touch on each socket that sits one out.
constexpr std::pair<int, std::uint32_t> kUntouched[] = {{2, 1}, {1, 2}};

struct HoleCase {
    Path path;
    sim::SimHost::ErrorMode mode;
};

class Unaddressable : public ::testing::TestWithParam<HoleCase> {
protected:
    static constexpr std::uint32_t kBlocks = 3;
    void SetUp() override {
        r = std::make_unique<PathRig>(GetParam().path);
        r->useImage(ops::makeImage(kBlocks, 41));
        r->selectImageOnly();
        for (std::uint32_t b = kBlocks; b < 1024; ++b) r->host().select(0, b, false);
        // What the untouched blocks hold before the job: neither erased nor the image.
        for (const auto& [s, b] : kUntouched)
            for (std::uint32_t p = 0; p < ops::kPages; ++p) r->d(s).loadPage(b, p, kOld);
        TestScheme::config().translate = HoleTranslate;
        TestScheme::config().bbmStyleErase = true;  // the erase goes through the scheme's blocks
        r->host().setErrorMode(GetParam().mode);
    }
    void ExpectUntouched() {
        for (const auto& [s, b] : kUntouched) {
            SCOPED_TRACE("socket " + std::to_string(s) + " block " + std::to_string(b));
            EXPECT_EQ(r->d(s).eraseCount(b), 0u);
            for (std::uint32_t p = 0; p < ops::kPages; ++p) ASSERT_EQ(r->d(s).pageBytes(b, p), kOld) << p;
        }
    }
    void ExpectPlaced(int s, std::uint32_t upTo) {
        SCOPED_TRACE("socket " + std::to_string(s));
        for (const auto& [phys, log] : HolePlacement(s, upTo))
            for (std::uint32_t p = 0; p < ops::kPages; ++p)
                ASSERT_EQ(r->d(s).pageBytes(phys, p), ops::imagePage(r->image, log, p)) << "block " << phys << " page " << p;
    }
    const std::vector<std::uint8_t> kOld = std::vector<std::uint8_t>(ops::kPageBytes, 0x3C);
    std::unique_ptr<PathRig> r;
};

// Given no data there (as the partition schemes answer), each socket sits its
// block out of the erase, the blank check, the program and the verify: nothing is
// raised, no socket fails, its device block is never touched, and every other
// block is programmed and verified. A page that another socket sits out within
// such a block does not bring the sitting-out socket back.
TEST_P(Unaddressable, ASocketGivenNoDataSitsTheBlockOutOfEveryOperation) {
    TestScheme::config().pageData = [](TestScheme& self, std::uint32_t blk, std::uint32_t page,
                                       BadBlockMgr::DATA_MODE_E& mode, std::uint8_t** data, ImagePageInfo& info) {
        self.BadBlockMgr::PageDataGet(blk, page, mode, data, info);
        std::uint32_t phys[4];
        HoleTranslate(self, blk, phys);
        if (std::all_of(phys, phys + 4, [](std::uint32_t x) { return x < 1024; })) return;
        mode = BadBlockMgr::DATA_MODE_SET;
        for (int s = 0; s < 4; ++s)
            if (phys[s] >= 1024) data[s] = nullptr;
        // Socket 0 sits one page out too: the page's restriction ends with the block's still on.
        if (blk == 1 && page == 3) data[0] = nullptr;
    };
    auto& n = r->initTestScheme();
    n.PowerUp();
    EXPECT_EQ(n.Erase(), 0);
    EXPECT_EQ(n.BlankCheck(), 0);
    EXPECT_EQ(r->program(), 0);
    EXPECT_EQ(r->verify(), 0);
    for (const auto& e : r->host().errors()) ADD_FAILURE() << "error " << e.code << ": " << e.text.value_or("");
    for (const auto& f : r->host().failReports())
        ADD_FAILURE() << "failure report: op " << f.op << " mask " << int(f.mask) << " address " << f.address;
    EXPECT_EQ(r->host().activeMask(), 0x0F);
    ExpectUntouched();
    for (int s : {1, 2, 3}) ExpectPlaced(s, kBlocks);
    EXPECT_TRUE(r->d(0).pageErased(1, 3));
    r->d(0).loadPage(1, 3, ops::imagePage(r->image, 1, 3));
    ExpectPlaced(0, kBlocks);
    n.PowerDown();
}

// A scheme that gives such a socket data for the block (here the image page on
// every socket) wants it written where it cannot be: 40 for that socket; with a
// host that returns, the socket fails and is off for the rest of the job while
// the others are programmed and verified; a host that throws ends the program
// there, with the sockets' states as they were. The block is untouched either way.
TEST_P(Unaddressable, DataForASocketThatCannotAddressTheBlockRaises40) {
    auto& n = r->initTestScheme();
    n.PowerUp();
    if (GetParam().mode == sim::SimHost::ErrorMode::Throw) {
        EXPECT_THROW(r->program(), HostErrorAbort);
        EXPECT_TRUE(r->raised(40, "Page 0 of logical block 1 has data for DUT3"));
        EXPECT_TRUE(r->host().failReports().empty());
        EXPECT_EQ(r->host().activeMask(), 0x0F);
        ExpectPlaced(2, 1);
    } else {
        EXPECT_EQ(r->program(), 0);
        EXPECT_TRUE(r->raised(40, "Page 0 of logical block 1 has data for DUT3"));
        EXPECT_TRUE(r->raised(40, "Page 0 of logical block 2 has data for DUT2"));
        const auto rep = r->reports(Op::PROGRAM);
        ASSERT_EQ(rep.size(), 2u);
        EXPECT_EQ(rep[0].mask, 0x04);
        EXPECT_EQ(rep[0].address, 1u << 12);
        EXPECT_EQ(rep[1].mask, 0x02);
        EXPECT_EQ(rep[1].address, 2u << 12);
        EXPECT_EQ(r->host().activeMask(), 0x09);
        EXPECT_EQ(r->verify(), 0);
        for (int s : {0, 3}) ExpectPlaced(s, kBlocks);
        ExpectPlaced(1, 2);
        ExpectPlaced(2, 1);
        EXPECT_EQ(r->reports(Op::VERIFY).size(), 0u);
    }
    ExpectUntouched();
    EXPECT_FALSE(r->fpga.sequencerBusy());
    n.PowerDown();
}

INSTANTIATE_TEST_SUITE_P(PathsAndHosts, Unaddressable,
                         ::testing::Values(HoleCase{kStandard, sim::SimHost::ErrorMode::Throw},
                                           HoleCase{kStandard, sim::SimHost::ErrorMode::Return},
                                           HoleCase{kAccelerated, sim::SimHost::ErrorMode::Throw},
                                           HoleCase{kAccelerated, sim::SimHost::ErrorMode::Return},
                                           HoleCase{kQuickLance, sim::SimHost::ErrorMode::Throw},
                                           HoleCase{kQuickLance, sim::SimHost::ErrorMode::Return}),
                         [](const ::testing::TestParamInfo<HoleCase>& p) {
                             return std::string(p.param.path.name) +
                                    (p.param.mode == sim::SimHost::ErrorMode::Throw ? "_throwing_host"
                                                                                    : "_returning_host");
                         });

}  // namespace

namespace {

// The pre-programmed block's last page is still programming when its block
// program ends: its status is collected before the block is read back, so a
// failure there is a program failure at that page (a host that stops gets 6),
// never a verify failure or one at the read's first page.
struct PreProgLastPage {
    Path path;
    sim::NandFault::Kind fault;
    sim::SimHost::ReportPolicy policy;
};

class PreProgStatus : public ::testing::TestWithParam<PreProgLastPage> {};

TEST_P(PreProgStatus, TheLastPagesFailureIsAProgramFailureAtThatPage) {
    const PreProgLastPage c = GetParam();
    PathRig r(c.path);
    const std::vector<std::uint8_t> img = ops::makeImage(3, 32);
    r.useImage(img);
    r.host().setImage(img);
    r.selectImageOnly();
    TestScheme::config().preProg = {1};
    r.d(2).inject({c.fault, 1, 63});
    r.host().setReportPolicy(c.policy);
    auto& n = r.initTestScheme();
    n.PowerUp();
    const bool stops = c.policy == sim::SimHost::ReportPolicy::AlwaysFalse;
    EXPECT_EQ(r.program(), stops ? 6 : 0);
    ASSERT_EQ(r.host().failReports().size(), 1u);
    const auto rep = r.host().failReports()[0];
    EXPECT_EQ(rep.op, Op::PROGRAM);
    EXPECT_EQ(rep.mask, 0x04);
    EXPECT_EQ(rep.address, (1u << 12) | 63);
    if (!stops) {
        for (int s : {0, 1, 3}) ops::expectPlacement(r.d(s), img, skipPlacement({}, 3, true));
    }
    n.PowerDown();
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PreProgStatus,
    ::testing::Values(
        PreProgLastPage{kStandard, sim::NandFault::Kind::ProgramFail, sim::SimHost::ReportPolicy::AlwaysFalse},
        PreProgLastPage{kAccelerated, sim::NandFault::Kind::ProgramFail, sim::SimHost::ReportPolicy::AlwaysFalse},
        PreProgLastPage{kQuickLance, sim::NandFault::Kind::ProgramFail, sim::SimHost::ReportPolicy::AlwaysFalse},
        PreProgLastPage{kStandard, sim::NandFault::Kind::NeverReady, sim::SimHost::ReportPolicy::DropFailing},
        PreProgLastPage{kAccelerated, sim::NandFault::Kind::NeverReady, sim::SimHost::ReportPolicy::DropFailing},
        PreProgLastPage{kQuickLance, sim::NandFault::Kind::NeverReady, sim::SimHost::ReportPolicy::DropFailing}),
    [](const ::testing::TestParamInfo<PreProgLastPage>& p) {
        return std::string(p.param.path.name) +
               (p.param.fault == sim::NandFault::Kind::ProgramFail ? "_program_fails_host_stops"
                                                                    : "_never_ready_socket_dropped");
    });

}  // namespace

namespace {

// --- "Verify After Programming" ------------------------------------------------------------------

// The sequencer's program compares each page it writes from page memory; the
// verify step then leaves out those pages, and only those. A page written by
// the processor (the scheme's per-socket page), a page after another power
// cycle or after an erase is read back and judged on every path.
struct AfterCase {
    Path path;
    enum Between { Nothing, PowerCycle, Erase } between;
    bool flipTablePage;  // else a gang page is flipped after the program
};

std::string afterCaseName(const AfterCase& c) {
    static const char* const kBetween[] = {"", "_power_cycle", "_erase"};
    return std::string(c.path.name) + kBetween[c.between] +
           (c.flipTablePage ? "_table_page_flipped" : "_image_page_flipped");
}

class VerifyAfterProgramming : public ::testing::TestWithParam<AfterCase> {};

TEST_P(VerifyAfterProgramming, OnlyPagesTheProgramComparedAreLeftOut) {
    const AfterCase c = GetParam();
    PathRig r(c.path);
    r.useImage(ops::makeImage(3, 33));
    r.selectImageOnly();
    r.host().setValue("Verify After Programming", 1);
    static std::array<std::vector<std::uint8_t>, 4> table;
    for (int s = 0; s < 4; ++s) table[s].assign(ops::kPageBytes, std::uint8_t(0x20 + s));
    TestScheme::config().pageData = [](TestScheme& self, std::uint32_t blk, std::uint32_t page,
                                       BadBlockMgr::DATA_MODE_E& mode, std::uint8_t** data, ImagePageInfo& info) {
        self.BadBlockMgr::PageDataGet(blk, page, mode, data, info);
        if (blk != 1 || page != 4) return;
        mode = BadBlockMgr::DATA_MODE_SET;
        for (int s = 0; s < 4; ++s) data[s] = table[s].data();
    };
    r.host().setReportPolicy(sim::SimHost::ReportPolicy::AlwaysFalse);
    auto& n = r.initTestScheme();
    n.PowerUp();
    EXPECT_EQ(n.Erase(), 0);
    r.host().setCurOp(HostOp::PROGRAM);
    EXPECT_EQ(r.program(), 0);
    if (c.between == AfterCase::PowerCycle) {
        n.PowerDown();
        n.PowerUp();
    }
    if (c.between == AfterCase::Erase) {
        EXPECT_EQ(n.Erase(), 0);
    }
    const std::uint32_t page = c.flipTablePage ? 4 : 9;
    if (c.between != AfterCase::Erase) r.d(2).inject({sim::NandFault::Kind::BitFlip, 1, page, 100, 0x04});
    r.host().setCurOp(HostOp::VERIFY);
    EXPECT_EQ(r.verify(), 11);
    const auto rep = r.reports(Op::VERIFY);
    ASSERT_EQ(rep.size(), 1u);
    if (c.between == AfterCase::Erase) {
        EXPECT_EQ(rep[0].address, 0u);  // the first page reads erased
    } else {
        EXPECT_EQ(rep[0].mask & 0x0F, 0x04);
        // A per-socket page's report carries the word index.
        EXPECT_EQ(rep[0].address, ((1u << 12) | page) + (c.flipTablePage ? 100 : 0));
    }
    // Up to the failing page (the host stops there) the accelerated FPGA left out
    // the 68 pages that its program compared.
    const bool leftOut = c.path.version == kAccelerated.version && c.between == AfterCase::Nothing;
    EXPECT_STREQ(n.VerifyNoteGet(), leftOut ? "compared 1 page; the program compared the other 68 as it wrote them" : "");
    n.PowerDown();
}

INSTANTIATE_TEST_SUITE_P(
    Paths, VerifyAfterProgramming,
    ::testing::Values(AfterCase{kStandard, AfterCase::Nothing, true}, AfterCase{kAccelerated, AfterCase::Nothing, true},
                      AfterCase{kQuickLance, AfterCase::Nothing, true},
                      AfterCase{kStandard, AfterCase::PowerCycle, false},
                      AfterCase{kAccelerated, AfterCase::PowerCycle, false},
                      AfterCase{kQuickLance, AfterCase::PowerCycle, false},
                      AfterCase{kAccelerated, AfterCase::Erase, false}),
    [](const ::testing::TestParamInfo<AfterCase>& i) { return afterCaseName(i.param); });

// What the sequencer verify left out is said exactly; a socket that failed the
// program's compare gets its pages compared again.
TEST(VerifyAfterProgramming, TheNoteCountsThePagesLeftOut) {
    PathRig r(kAccelerated);
    r.useImage(ops::makeImage(3, 34));
    r.selectImageOnly();
    r.host().setValue("Verify After Programming", 1);
    r.d(1).inject({sim::NandFault::Kind::BitFlip, 2, 7, 5, 0x01});  // the program's compare fails it
    auto& n = r.init();
    n.PowerUp();
    EXPECT_EQ(n.Erase(), 0);
    r.host().setCurOp(HostOp::PROGRAM);
    EXPECT_EQ(r.program(), 0);
    ASSERT_EQ(r.reports(Op::PROGRAM).size(), 1u);
    r.fpga.clearSequencerCounters();
    r.host().setCurOp(HostOp::VERIFY);
    EXPECT_EQ(r.verify(), 0);
    EXPECT_EQ(r.counters().compareStarts, 1u);
    EXPECT_STREQ(n.VerifyNoteGet(), "compared 1 page; the program compared the other 191 as it wrote them");
    const auto rep = r.reports(Op::VERIFY);
    ASSERT_EQ(rep.size(), 1u);
    EXPECT_EQ(rep[0].address, (2u << 12) | 7);
    EXPECT_EQ(rep[0].mask & 0x0F, 0x02);

    // Without the socket that failed every page was compared on the others.
    r.host().setActiveMask(0x0D);
    EXPECT_EQ(r.verify(), 0);
    EXPECT_STREQ(n.VerifyNoteGet(), "skipped: the program compared each of its 192 pages as it wrote them");
    n.PowerDown();
}

}  // namespace
