// The skip schemes end to end: nandprog runs a full job on four sockets whose
// devices have different factory bad blocks, and each socket's dump holds the
// image on its own good blocks in order, with erased blocks above. "Skip Bad
// Blocks" first; then the schemes that place the image the same way (one of them
// erasing through its logical blocks). "Magellan Navigation large blocks" is not
// among them: its targets mark bad blocks in spare byte 5, where the simulated
// devices carry no mark.
#include <gtest/gtest.h>

#include "AlgorithmTypes.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "E2eJob.h"
#include "Job.h"
#include "Report.h"
#include "Runner.h"

namespace {

namespace fs = std::filesystem;
using u32 = std::uint32_t;
using u8 = std::uint8_t;

constexpr u32 kPageBytes = nandprog::kDevicePageBytes;
constexpr u32 kBlockBytes = nandprog::kDevicePages * kPageBytes;

using e2e::ReadFile;

/// An independent model of skip placement, checked on a dump: walking the
/// device's blocks upwards, each good block takes the next logical block of the
/// image until the image is placed; every block above it is erased. A page in
/// `erasedPages` (logical block, page) must be erased instead of holding its
/// image page.
void ExpectSkipPlacement(const std::vector<u8>& dump, const std::vector<u8>& image, const std::vector<u32>& bad,
                         const std::set<std::pair<u32, u32>>& erasedPages = {}) {
    ASSERT_EQ(dump.size(), std::size_t(nandprog::kDeviceBlocks) * kBlockBytes);
    const u32 imageBlocks = static_cast<u32>(image.size() / kBlockBytes);
    const std::set<u32> badSet(bad.begin(), bad.end());
    const auto erased = [](const u8* p, std::size_t n) { return std::all_of(p, p + n, [](u8 b) { return b == 0xFF; }); };
    u32 log_blk = 0;
    for (u32 phys = 0; phys < nandprog::kDeviceBlocks; ++phys) {
        if (badSet.count(phys)) continue;
        const u8* got = dump.data() + std::size_t(phys) * kBlockBytes;
        if (log_blk >= imageBlocks) {
            ASSERT_TRUE(erased(got, kBlockBytes)) << "physical " << phys << " above the image is not erased";
            continue;
        }
        for (u32 page = 0; page < nandprog::kDevicePages; ++page) {
            const u8* gotPage = got + std::size_t(page) * kPageBytes;
            if (erasedPages.count({log_blk, page})) {
                ASSERT_TRUE(erased(gotPage, kPageBytes)) << "logical " << log_blk << " page " << page << " on physical "
                                                         << phys << " is programmed";
            } else {
                const u8* want = image.data() + (std::size_t(log_blk) * nandprog::kDevicePages + page) * kPageBytes;
                ASSERT_TRUE(std::equal(gotPage, gotPage + kPageBytes, want))
                    << "logical " << log_blk << " page " << page << " is not on physical " << phys;
            }
        }
        ++log_blk;
    }
    ASSERT_EQ(log_blk, imageBlocks) << "the device ran out of good blocks";
}

/// A full job (all but read) on four sockets with a generated image, dumped.
struct Dumped {
    nandprog::JobOutcome out;
    std::string log;
    std::vector<u8> image;
    std::array<std::vector<u8>, 4> dumps;
};
Dumped RunDumped(const char* scheme, const std::vector<std::vector<u32>>& bad,
                 const std::vector<std::pair<std::string, std::string>>& settings = {},
                 const std::vector<u32>& badMark = {}, u32 imageBlocks = 24, u32 seed = 7) {
    nandprog::Job job = e2e::FourSocketJob(imageBlocks, bad, seed);
    job.badMark = badMark;
    const int id = nandprog::schemeIdByName(scheme);
    EXPECT_GE(id, 0) << scheme << " is not registered";
    job.set("Bad block handling type", std::to_string(id));
    for (const auto& [name, value] : settings) job.set(name, value);
    const fs::path dir = fs::temp_directory_path() / ("skip_e2e_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    e2e::RemoveAtExit(dir);
    job.dumpDir = dir.string();
    job.quiet = true;

    Dumped d;
    std::ostringstream log;
    d.out = nandprog::runJob(job, log);
    d.log = log.str();
    d.image = nandprog::generateImage(imageBlocks, seed);
    for (unsigned s = 0; s < 4; ++s) d.dumps[s] = ReadFile(dir / ("socket" + std::to_string(s) + ".bin"));
    fs::remove_all(dir);
    return d;
}

class SkipEndToEnd : public ::testing::TestWithParam<const char*> {};

TEST_P(SkipEndToEnd, FourSocketsHoldTheImageOnTheirOwnGoodBlocksInOrder) {
    const std::vector<std::vector<u32>> bad = {{}, {2, 3}, {1, 7, 20}, {5, 6, 7, 8, 30}};
    const Dumped d = RunDumped(GetParam(), bad);
    ASSERT_EQ(nandprog::exitCode(d.out), 0) << nandprog::formatSummary(d.out) << d.log;
    ASSERT_EQ(d.image.size(), std::size_t(24) * kBlockBytes);
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        EXPECT_TRUE(d.out.sockets[s].pass);
        EXPECT_EQ(d.out.sockets[s].badFound, bad[s]);
        ExpectSkipPlacement(d.dumps[s], d.image, bad[s]);
    }
}

INSTANTIATE_TEST_SUITE_P(PlainSkipPlacement, SkipEndToEnd,
                         ::testing::Values("Skip Bad Blocks", "Qualcomm MSM6100 style", "Thales Navigation Skip",
                                           "SKIP OMAP4FX7500", "Skip with Check image ECC"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                             std::string name;
                             for (const char* c = p.param; *c; ++c) {
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             }
                             return name;
                         });

}  // namespace

namespace {

// --- schemes with more than the plain skip ------------------------------------------------

TEST(SkipEndToEndSchemes, SpecialMarkFindsBadBlocksMarkedWhereTheOperatorSays) {
    // The devices' maker marks bad blocks in spare bytes 0, 5 and 9; the scheme
    // compares all three, and every socket holds the image around its own.
    const std::vector<std::vector<u32>> bad = {{4}, {}, {1, 2, 9}, {11, 12, 13, 14, 40}};
    const Dumped d = RunDumped("Skip with Specail Bad Block Mark", bad, {{"Bad Block Marker Offset", "9"}}, {0, 5, 9});
    ASSERT_EQ(nandprog::exitCode(d.out), 0) << nandprog::formatSummary(d.out) << d.log;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        EXPECT_EQ(d.out.sockets[s].badFound, bad[s]);
        ExpectSkipPlacement(d.dumps[s], d.image, bad[s]);
    }

    // Only where all three bytes show a mark is a block bad: marks in bytes 0
    // and 5 alone, which the default scan would take, are not bad blocks here.
    nandprog::Job scan;
    scan.generateBlocks = 4;
    scan.ops = nandprog::parseOps("powerup,powerdown");
    scan.bad[1] = {4, 6};
    scan.badMark = {0, 5};
    scan.quiet = true;
    scan.set("Bad block handling type", std::to_string(nandprog::schemeIdByName("Skip with Specail Bad Block Mark")));
    scan.set("Bad Block Marker Offset", "9");
    std::ostringstream log;
    const nandprog::JobOutcome out = nandprog::runJob(scan, log);
    EXPECT_TRUE(out.sockets[1].badFound.empty()) << nandprog::formatSummary(out);
    scan.set("Bad Block Marker Offset", "5");
    EXPECT_EQ(nandprog::runJob(scan, log).sockets[1].badFound, (std::vector<u32>{4, 6}));
}

TEST(SkipEndToEndSchemes, RequiredGoodBlocksRefuseOnlyTheSocketWithABadBlockInTheRange) {
    // Blocks 10 to 15 required: socket 2's bad block 12 refuses it; socket 3's
    // 16 lies just outside and is skipped like any other.
    const std::vector<std::vector<u32>> bad = {{}, {2, 3}, {12, 20}, {5, 6, 16, 30}};
    const Dumped d = RunDumped("Skip with Required Good Blocks", bad,
                               {{"Required good block area: Start block", "10"},
                                {"Required good block area: Number of blocks", "6"}});
    EXPECT_EQ(nandprog::exitCode(d.out), 1);
    const auto& refused = d.out.sockets[2];
    EXPECT_FALSE(refused.pass);
    EXPECT_EQ(refused.failedOp, "powerup");  // the scheme refuses it at power-up, with a read report
    EXPECT_EQ(refused.reportOp, static_cast<int>(AlgorithmTypes::READ));
    EXPECT_EQ(refused.errorAddress, (12u << 12) + 0x800);
    EXPECT_EQ(refused.pagesProgrammed, 0u);
    // Nothing of the job reached the refused device: only its factory marks.
    for (u32 b = 0; b < nandprog::kDeviceBlocks; ++b) {
        if (b == 12 || b == 20) continue;
        const u8* blk = d.dumps[2].data() + std::size_t(b) * kBlockBytes;
        ASSERT_TRUE(std::all_of(blk, blk + kBlockBytes, [](u8 v) { return v == 0xFF; })) << "block " << b;
    }
    for (unsigned s : {0u, 1u, 3u}) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        EXPECT_TRUE(d.out.sockets[s].pass) << nandprog::formatSummary(d.out);
        EXPECT_EQ(d.out.sockets[s].badFound, bad[s]);
        ExpectSkipPlacement(d.dumps[s], d.image, bad[s]);
    }
}

TEST(SkipEndToEndSchemes, MlcLeavesPages2To5OfLogicalBlock0Erased) {
    const std::vector<std::vector<u32>> bad = {{}, {1}, {1, 2, 3}, {7, 8, 9, 25}};
    const Dumped d = RunDumped("Skip Bad Blocks for MLC", bad);
    ASSERT_EQ(nandprog::exitCode(d.out), 0) << nandprog::formatSummary(d.out) << d.log;
    const std::set<std::pair<u32, u32>> erased = {{0, 2}, {0, 3}, {0, 4}, {0, 5}};
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        EXPECT_EQ(d.out.sockets[s].pagesProgrammed, 24u * 64u - 4u);
        ExpectSkipPlacement(d.dumps[s], d.image, bad[s], erased);
    }
}

TEST(SkipEndToEndSchemes, AllFFPagesAreLeftOutWhileProgrammingAndStillVerified) {
    // The generated image leaves the last three pages of every fourth block
    // erased-looking; the verify of the job compares them with the erased pages.
    const std::vector<std::vector<u32>> bad = {{3}, {}, {9, 10}, {1}};
    const Dumped d = RunDumped("Skip bad blocks MLC3", bad);
    ASSERT_EQ(nandprog::exitCode(d.out), 0) << nandprog::formatSummary(d.out) << d.log;
    u32 allFF = 0;
    for (std::size_t p = 0; p < d.image.size() / kPageBytes; ++p) {
        const u8* page = d.image.data() + p * kPageBytes;
        allFF += std::all_of(page, page + kPageBytes, [](u8 v) { return v == 0xFF; }) ? 1u : 0u;
    }
    ASSERT_EQ(allFF, 6u * 3u);
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        EXPECT_EQ(d.out.sockets[s].pagesProgrammed, 24u * 64u - allFF);
        ExpectSkipPlacement(d.dumps[s], d.image, bad[s]);
    }
    const auto verify = std::find_if(d.out.ops.begin(), d.out.ops.end(),
                                     [](const auto& r) { return r.name == "verify"; });
    ASSERT_NE(verify, d.out.ops.end());
    EXPECT_EQ(verify->result, 0);
}

}  // namespace
