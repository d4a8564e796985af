// "Skip with DPS": the image bottom-up, its last four logical blocks top-down on
// each socket's highest good blocks, and page 0 of those four blocks rebuilt per
// socket from the workspace that the image carries there, checked against a
// model written from the workspace's field offsets.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BBMgrPlatform.h"
#include "Hamming512.h"
#include "Job.h"
#include "Runner.h"
#include "SchemeBench.h"
#include "TestSeed.h"
#include "dps_fixture.h"
#include "skip/BBMgr_Skip_DPS.h"
#include "test_skip_oracle.h"

namespace {

using bench::u32;
using bench::u64;
using bench::u8;
using dpstest::Workspace;

using dpstest::kPageBytes;
using dpstest::kPages;

constexpr u32 kId = 84;
/// An image of 24 blocks: 24 logical blocks, the workspace in 20 to 23.
constexpr u32 kImageBlocks = 24;
constexpr u32 kFirstWorkspace = kImageBlocks - 4;

/// Image bytes: a pattern, with spare bytes 0 and 53 erased (an image carries no bad block marks).
u8 Pattern(u64 offset) {
    const u64 at = offset % kPageBytes;
    if (at == 2048 || at == 2048 + 53) return 0xFF;
    return static_cast<u8>((offset * 7 + (offset >> 11) * 13) ^ 0x5A);
}

/// The workspace of each of the four workspace blocks, with how many of its
/// block number fields (from field 0) ascend and are translated bottom-up.
struct WorkspaceBlock {
    Workspace ws;
    u32 ascending;
};

std::vector<WorkspaceBlock> Workspaces() {
    std::vector<WorkspaceBlock> out(4);
    // Fields 0 to 13 ascend: 14 translated; field 14 stays although it ascends too.
    out[0].ws.block = 7;
    out[0].ws.badCount = 0x12345678;
    out[0].ws.entry = {4, 7, 12, 18, 30, 41, 55, 60, 70, 80, 90, 100, 110, 120, 130, 1023};
    out[0].ascending = 14;
    // 10, 20, 30, 5, ...: three.
    out[1].ws.block = 1;
    out[1].ws.entry = {10, 20, 30, 5, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 1021};
    out[1].ascending = 3;
    // A repeated first value: one.
    out[2].ws.block = 100;
    out[2].ws.entry = {3, 3, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 1020};
    out[2].ascending = 1;
    // Descending at the second field: one; entries past 512 bytes lie behind unit 0's spare.
    out[3].ws.block = 0;
    out[3].ws.entry = {900, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 12, 13, 14, 15, 1000};
    out[3].ascending = 1;
    for (u32 k = 0; k < 4; ++k)
        for (u32 j = 0; j < 16; ++j) out[k].ws.kind[j] = 0x100 + j;  // kinds are not looked at
    return out;
}

/// The image: a pattern, with each workspace in page 0 of its block.
std::vector<std::vector<u8>> WorkspacePages(const std::vector<WorkspaceBlock>& all = Workspaces()) {
    std::vector<std::vector<u8>> pages;
    for (u32 k = 0; k < 4; ++k) {
        std::vector<u8> page(kPageBytes);
        const u64 base = u64(kFirstWorkspace + k) * kPages * kPageBytes;
        for (u32 i = 0; i < kPageBytes; ++i) page[i] = Pattern(base + i);
        dpstest::Write(page.data(), all[k].ws);
        pages.push_back(std::move(page));
    }
    return pages;
}

std::function<u8(u64)> ImageWithWorkspaces(const std::vector<WorkspaceBlock>& all = Workspaces()) {
    auto pages = std::make_shared<std::vector<std::vector<u8>>>(WorkspacePages(all));
    return [pages](u64 offset) {
        const u64 page = offset / kPageBytes;
        const u64 blk = page / kPages;
        if (page % kPages == 0 && blk >= kFirstWorkspace && blk < kImageBlocks)
            return (*pages)[blk - kFirstWorkspace][offset % kPageBytes];
        return Pattern(offset);
    };
}

/// What socket with bad blocks `bad` must receive in page 0 of workspace block k.
std::vector<u8> ExpectedPage(u32 k, const std::set<u32>& bad, const std::vector<WorkspaceBlock>& all = Workspaces()) {
    const u32 devBlocks = 1024;
    const WorkspaceBlock wb = all[k];
    std::vector<u8> page = WorkspacePages(all)[k];
    u8* p = page.data();
    dpstest::Put32(p, 52, dpstest::Up(bad, wb.ws.block));
    dpstest::Put32(p, 68, static_cast<u32>(bad.size()));
    for (u32 j = 0; j < wb.ascending; ++j) dpstest::Put32(p, 104 + 48 * j, dpstest::Up(bad, wb.ws.entry[j]));
    dpstest::Put32(p, 104 + 48 * 15, dpstest::Down(bad, devBlocks, wb.ws.entry[15]));
    for (u32 u = 0; u < 4; ++u) {
        u8* unit = p + u * dpstest::kUnitBytes;
        const auto words = dpstest::UnitWords(unit);
        const u32 code = make_ecc_256word(words.data());
        unit[518] = static_cast<u8>(code);
        unit[519] = static_cast<u8>(code >> 8);
        unit[520] = static_cast<u8>(code >> 16);
    }
    return page;
}

bench::Geometry SmallImage() {
    bench::Geometry g;
    g.img_blocks = kImageBlocks;
    return g;
}

const std::vector<std::set<u32>> kBad = {{1023}, {5, 6}, {}, {2, 11, 1019, 1021}};

/// How many block number fields from field 0 are translated bottom-up: up to
/// the first that is not above the one before it, at most 14.
u32 AscendingRun(const std::array<u32, 16>& field) {
    for (u32 j = 1; j < 14; ++j)
        if (field[j] <= field[j - 1]) return j;
    return 14;
}

struct Programmed {
    bench::SchemeBench b{kId, SmallImage()};
    Programmed() {
        b.imageGenerator(ImageWithWorkspaces());
        for (unsigned s = 0; s < 4; ++s) b.badBlocks(s, {kBad[s].begin(), kBad[s].end()});
    }
    bool run() { return b.build() && b.powerUp() == 0 && b.program(); }
};

// --- placement ------------------------------------------------------------------------------

TEST(SkipDps, ImageBottomUpAndItsLastFourBlocksTopDownOnEachSocket) {
    Programmed p;
    ASSERT_TRUE(p.run());
    EXPECT_TRUE(p.b.ok()) << p.b.report();
    EXPECT_EQ(p.b.scheme()->NumBlocksProgGet(), kImageBlocks);
    EXPECT_EQ(p.b.scheme()->NumBlocksReadGet(), kImageBlocks - 4);  // the workspace blocks are not read back
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const auto bottom = skiptest::SkipOracleMap(kBad[s], kFirstWorkspace, 1024);
        std::map<u32, u32> want;
        for (u32 log = 0; log < kFirstWorkspace; ++log) want[log] = *bottom[log];
        for (u32 d = 1; d <= 4; ++d) want[kImageBlocks - d] = dpstest::TopGood(kBad[s], 1024, d);
        p.b.expectMap(s, want);
    }
    // Bad block 1023: the last logical block on 1022, the one before on 1021.
    p.b.expectMap(0, {{kImageBlocks - 1, 1022}, {kImageBlocks - 2, 1021}});
    p.b.expectMap(3, {{kImageBlocks - 1, 1023}, {kImageBlocks - 2, 1022}, {kImageBlocks - 3, 1020},
                      {kImageBlocks - 4, 1018}});
    EXPECT_TRUE(p.b.ok()) << p.b.report();
}

TEST(SkipDps, ThisDevicesBoundsAndTheTopDownSkip) {
    bench::SchemeBench b(kId);
    b.badBlocks(0, {1023});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 1004u);
    EXPECT_EQ(b.scheme()->NumBlocksReadGet(), 1000u);
    auto* dps = dynamic_cast<BBMgr_Skip_DPS*>(b.scheme());
    ASSERT_NE(dps, nullptr);
    u32 phys[4];
    dps->BlockNumTranslate(1003, phys);
    EXPECT_EQ((std::vector<u32>(phys, phys + 4)), (std::vector<u32>{1022, 1023, 1023, 1023}));
    dps->BlockNumTranslate(1002, phys, 500);  // no start block up there
    EXPECT_EQ(phys[0], 1021u);
    dps->BlockNumTranslate(1004, phys);  // beyond the logical blocks: unmapped
    EXPECT_EQ(phys[0], 0xFFFFFFFFu);
    dps->BlockNumTranslate(10, phys, 5);
    EXPECT_EQ(phys[0], 10u);
    EXPECT_TRUE(b.host().errors().empty());
}

// --- the workspace pages ---------------------------------------------------------------------

TEST(SkipDps, PageZeroOfEachWorkspaceBlockIsTheSocketsPatchedCopy) {
    Programmed p;
    ASSERT_TRUE(p.run());
    for (unsigned s = 0; s < 4; ++s) {
        for (u32 k = 0; k < 4; ++k) {
            SCOPED_TRACE("socket " + std::to_string(s) + " workspace block " + std::to_string(k));
            const u32 phys = p.b.translations().at(kFirstWorkspace + k)[s];
            const std::vector<u8> got = p.b.pageBytes(s, phys, 0);
            ASSERT_EQ(got.size(), kPageBytes);
            EXPECT_EQ(got, ExpectedPage(k, kBad[s]));
            ASSERT_FALSE(p.b.placed(s).at(u64(phys) * kPages).from_image);
        }
    }

    // The worked examples, read straight from the copies.
    auto field = [&](unsigned s, u32 k, u32 w) {
        const u32 phys = p.b.translations().at(kFirstWorkspace + k)[s];
        return dpstest::Get32(p.b.pageBytes(s, phys, 0).data(), w);
    };
    EXPECT_EQ(field(1, 0, 104), 4u);   // block 4, below bad blocks 5 and 6
    EXPECT_EQ(field(1, 0, 152), 9u);   // block 7 passes both
    EXPECT_EQ(field(1, 0, 52), 9u);
    EXPECT_EQ(field(1, 0, 68), 2u);
    EXPECT_EQ(field(0, 0, 104 + 48 * 15), 1022u);  // 1023 top-down past bad 1023
    EXPECT_EQ(field(1, 0, 104 + 48 * 14), 130u);   // field 14 is never translated
    // 10, 20, 30, 5: only the first three move.
    EXPECT_EQ(field(1, 1, 104), 12u);
    EXPECT_EQ(field(1, 1, 152), 22u);
    EXPECT_EQ(field(1, 1, 200), 32u);
    EXPECT_EQ(field(1, 1, 248), 5u);
    EXPECT_EQ(field(1, 1, 296), 40u);
}

TEST(SkipDps, WithoutBadBlocksOnlyTheCountAndTheCodesChange) {
    Programmed p;
    ASSERT_TRUE(p.run());
    const std::vector<u8> image = WorkspacePages()[0];
    const std::vector<u8> got = p.b.pageBytes(2, p.b.translations().at(kFirstWorkspace)[2], 0);
    ASSERT_EQ(got.size(), image.size());
    std::set<std::size_t> changed;
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != image[i]) changed.insert(i);
    std::set<std::size_t> allowed = {68, 69, 70, 71};
    for (u32 u = 0; u < 4; ++u)
        for (u32 c = 518; c <= 520; ++c) allowed.insert(u * 528 + c);
    for (std::size_t i : changed) EXPECT_TRUE(allowed.count(i)) << "byte " << i << " changed";
    EXPECT_EQ(std::vector<u8>(got.begin() + 68, got.begin() + 72), (std::vector<u8>{0, 0, 0, 0}));
}

TEST(SkipDps, EveryOtherPageIsTheImageInGangMode) {
    Programmed p;
    ASSERT_TRUE(p.run());
    for (unsigned s = 0; s < 4; ++s) {
        u32 own = 0;
        for (const auto& [key, placed] : p.b.placed(s)) {
            const bool workspacePage = placed.page == 0 && placed.log_blk >= kFirstWorkspace;
            EXPECT_EQ(placed.from_image, !workspacePage) << "socket " << s << " logical " << placed.log_blk
                                                         << " page " << placed.page;
            own += workspacePage;
        }
        EXPECT_EQ(own, 4u);
        EXPECT_EQ(p.b.placed(s).size(), std::size_t(kImageBlocks) * kPages);
    }
    // A read lands in the window unpatched.
    bench::SchemeBench& b = p.b;
    std::vector<u8> window(kPages * kPageBytes);
    ImagePageInfo w{};
    w.beg_data_p = window.data();
    w.end_data_p = window.data() + window.size() - 1;
    w.setBegAddr(u64(kFirstWorkspace) * kPages * kPageBytes);
    w.beg_sector = kFirstWorkspace;
    w.num_sectors = 1;
    u8* dst = nullptr;
    b.scheme()->PageDataGetRead(kFirstWorkspace, 0, dst, w);
    EXPECT_EQ(dst, window.data());
}

// Workspaces with random fields (as an image may carry anything there) on
// sockets with random bad blocks: every patched page is the model's.
TEST(SkipDps, RandomWorkspacesAndBadBlocksMatchTheModel) {
    const unsigned seed = nandtest::TestSeed();
    std::mt19937 rng(seed);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<WorkspaceBlock> all = Workspaces();
        for (auto& wb : all) {
            wb.ws.block = rng() % 1100;
            u32 v = rng() % 64;
            const u32 run = rng() % 17;  // an ascending start of random length, then anything
            for (u32 j = 0; j < 16; ++j) {
                v += 1 + rng() % 70;
                wb.ws.entry[j] = j < run ? v : rng() % 1100;
            }
            wb.ascending = AscendingRun(wb.ws.entry);
        }
        std::vector<std::set<u32>> bad;
        bench::SchemeBench b(kId, SmallImage());
        b.imageGenerator(ImageWithWorkspaces(all));
        for (unsigned s = 0; s < 4; ++s) {
            bad.push_back(dpstest::RandomBadBlocks(rng, 20, 1024));
            b.badBlocks(s, {bad[s].begin(), bad[s].end()});
        }
        ASSERT_TRUE(b.build());
        ASSERT_EQ(b.powerUp(), 0);
        for (u32 k = 0; k < 4; ++k) {
            dpstest::BlockWindow w(kFirstWorkspace + k, ImageWithWorkspaces(all));
            BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_GANG;
            u8* data[4] = {nullptr, nullptr, nullptr, nullptr};
            b.scheme()->PageDataGet(kFirstWorkspace + k, 0, mode, data, w.info);
            ASSERT_EQ(mode, BadBlockMgr::DATA_MODE_SET);
            for (unsigned s = 0; s < 4; ++s) {
                const std::vector<u8> want = ExpectedPage(k, bad[s], all);
                ASSERT_TRUE(std::equal(data[s], data[s] + kPageBytes, want.begin()))
                    << "socket " << s << " workspace block " << k;
            }
        }
    }
}

// --- the mark table and the host's memory --------------------------------------------------

TEST(SkipDps, MarkTableNeedsMarksInSpareBytes0And53) {
    bench::SchemeBench b(kId);
    ASSERT_TRUE(b.build());
    ASSERT_TRUE(b.scheme()->HasSpecialBBmark());
    const std::uint16_t* t = b.scheme()->GetSpecialBBmark();
    ASSERT_NE(t, nullptr);
    for (u32 i = 0; i < 54; ++i) EXPECT_EQ(t[i], (i == 0 || i == 53) ? SPBBMARK_LOW_AND : SPBBMARK_SKIP) << i;
    EXPECT_EQ(t[54], SPBBMARK_END);
}

struct HostFailure {
    const char* name;
    bench::Geometry geometry;
    unsigned failAlloc;  ///< the n-th host allocation answers null (0: none)
    const char* text;
    bool markTable;      ///< a mark table is answered
    unsigned noCopy;     ///< sockets without a workspace page (bit s = socket index s)
};

bench::Geometry Wide() {
    bench::Geometry g = SmallImage();
    g.width = 16;
    return g;
}

class SkipDpsHostFailure : public ::testing::TestWithParam<HostFailure> {};

// Host allocations: the mark table first, then one page per socket (all four or none).
TEST_P(SkipDpsHostFailure, RaisesItsTextAndLeavesOnlyThatPartOut) {
    const HostFailure& c = GetParam();
    {
        bench::SchemeBench b(kId, c.geometry);
        b.imageGenerator(ImageWithWorkspaces());
        b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
        if (c.failAlloc != 0) b.host().failAllocNth(c.failAlloc);
        ASSERT_TRUE(b.build());
        const auto errors = b.host().errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].code, 553u);
        EXPECT_EQ(errors[0].text.value_or(""), c.text);
        EXPECT_EQ(errors[0].file, "..\\BBMgr_Skip_DPS");
        EXPECT_EQ(b.scheme()->HasSpecialBBmark(), c.markTable);
        EXPECT_EQ(b.scheme()->GetSpecialBBmark() != nullptr, c.markTable);
        ASSERT_EQ(b.powerUp(), 0);
        ASSERT_TRUE(b.program());
        EXPECT_TRUE(b.ok()) << b.report();
        for (unsigned s = 0; s < 4; ++s) {
            const u32 phys = b.translations().at(kImageBlocks - 1)[s];
            EXPECT_EQ(b.pageBytes(s, phys, 0).empty(), ((c.noCopy >> s) & 1) != 0) << "socket " << s;
        }
        bbmgr_platform::StandInDebugTextClear();
    }
    // Everything taken from the host went back (the host checks at its end), in the destructor.
    std::string all;
    for (const auto& w : bbmgr_platform::StandInDebugWrites()) all += w;
    EXPECT_EQ(all, "BBMgr_Skip_DPS: dtor\nBadBlockMgr: dtor\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SkipDpsHostFailure,
    ::testing::Values(HostFailure{"SixteenBitDevice", Wide(), 0, "device data width specified niether 16 nor 8!?", false, 0},
                      HostFailure{"NoMarkTable", SmallImage(), 1, "Not enough host memory for the special bad block mark table",
                                  false, 0},
                      HostFailure{"NoPageForSocket2MeansNone", SmallImage(), 4, "Allocation of DPS Failed.", true, 0xF}),
    [](const ::testing::TestParamInfo<HostFailure>& p) { return std::string(p.param.name); });

// --- end to end -------------------------------------------------------------------------------

// nandprog on four sockets with different bad blocks, whose factory marks lie
// in spare bytes 0 and 53 as this scheme's targets expect. "BB: max allowed"
// 1000 makes the image's 24 blocks the scheme's logical blocks, so that the
// workspace blocks (20 to 23) go to the top of the device. Each socket's dump
// holds the image on its own good blocks and, in page 0 of the four highest,
// the workspace patched for that socket; the read gives back the 20 blocks
// below the workspace and leaves the rest of the window as it was.
TEST(SkipDpsEndToEnd, EachSocketHoldsItsOwnWorkspace) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("skip_dps_e2e_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const auto gen = ImageWithWorkspaces();
    const u64 blockBytes = u64(kPages) * kPageBytes;
    std::vector<u8> image(kImageBlocks * blockBytes);
    for (u64 i = 0; i < image.size(); ++i) image[i] = gen(i);
    std::ofstream(dir / "dps.img", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));

    nandprog::Job job = dpstest::WorkspaceJob((dir / "dps.img").string(), kId, kBad, 1000, (dir / "dump").string());
    job.badMark = {0, 53};
    std::ostringstream events;
    const nandprog::JobOutcome out = nandprog::runJob(job, events);
    ASSERT_EQ(nandprog::exitCode(out), 0) << nandprog::formatSummary(out) << events.str();

    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_TRUE(out.sockets[s].pass);
        EXPECT_EQ(out.sockets[s].badFound, (std::vector<u32>{kBad[s].begin(), kBad[s].end()}));
        std::map<u32, u32> holds;  // physical -> logical
        for (u32 log = 0; log < kFirstWorkspace; ++log) holds[dpstest::Up(kBad[s], log)] = log;
        for (u32 d = 1; d <= 4; ++d) holds[dpstest::TopGood(kBad[s], 1024, d)] = kImageBlocks - d;
        dpstest::Dump dump(dir / "dump" / ("socket" + std::to_string(s) + ".bin"), blockBytes);
        for (u32 phys = 0; phys < 1024; ++phys) {
            const std::vector<u8> got = dump.block(phys);
            ASSERT_EQ(got.size(), blockBytes) << "physical " << phys;
            std::vector<u8> want(blockBytes, 0xFF);
            if (auto it = holds.find(phys); it != holds.end()) {
                std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(it->second * blockBytes), blockBytes, want.begin());
                if (it->second >= kFirstWorkspace) {
                    const auto page = ExpectedPage(it->second - kFirstWorkspace, kBad[s]);
                    std::copy(page.begin(), page.end(), want.begin());
                }
            } else if (kBad[s].count(phys)) {
                for (u32 p : {0u, 1u})
                    for (u32 b : {0u, 53u}) want[p * kPageBytes + 2048 + b] = 0x00;
            }
            ASSERT_TRUE(got == want) << "physical " << phys
                                     << (holds.count(phys) ? " logical " + std::to_string(holds[phys]) : "");
        }
    }

    dpstest::Dump read(dir / "dump" / "read.bin", blockBytes);
    for (u32 log = 0; log < kImageBlocks; ++log) {
        std::vector<u8> want(blockBytes, 0xFF);
        if (log < kFirstWorkspace)
            want.assign(image.begin() + static_cast<std::ptrdiff_t>(log * blockBytes),
                        image.begin() + static_cast<std::ptrdiff_t>((log + 1) * blockBytes));
        EXPECT_TRUE(read.block(log) == want) << "logical " << log;
    }
    fs::remove_all(dir);
}

}  // namespace
