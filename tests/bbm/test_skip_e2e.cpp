// The skip schemes end to end: nandprog runs a full job on four sockets whose
// devices have different factory bad blocks, and each socket's dump holds the
// image on its own good blocks in order, with erased blocks above. "Skip Bad
// Blocks" first; then the schemes that place the image the same way (one of them
// erasing through its logical blocks). "Magellan Navigation large blocks" is not
// among them: its targets mark bad blocks in spare byte 5, where the simulated
// devices carry no mark.
#include <gtest/gtest.h>

#include <algorithm>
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

#include "Job.h"
#include "Report.h"
#include "Runner.h"

namespace {

namespace fs = std::filesystem;
using u32 = std::uint32_t;
using u8 = std::uint8_t;

constexpr u32 kPageBytes = nandprog::kDevicePageBytes;
constexpr u32 kBlockBytes = nandprog::kDevicePages * kPageBytes;

std::vector<u8> ReadFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

class SkipEndToEnd : public ::testing::TestWithParam<const char*> {};

TEST_P(SkipEndToEnd, FourSocketsHoldTheImageOnTheirOwnGoodBlocksInOrder) {
    const u32 imageBlocks = 24;
    const u32 seed = 7;
    const std::vector<std::vector<u32>> bad = {{}, {2, 3}, {1, 7, 20}, {5, 6, 7, 8, 30}};

    nandprog::Job job;
    job.generateBlocks = imageBlocks;
    job.seed = seed;
    job.ops = nandprog::allOps();
    job.ops.erase(std::remove(job.ops.begin(), job.ops.end(), nandprog::Op::Read), job.ops.end());
    job.sockets = 0x0F;
    for (unsigned s = 0; s < 4; ++s) job.bad[s] = bad[s];
    const int id = nandprog::schemeIdByName(GetParam());
    ASSERT_GE(id, 0) << GetParam() << " is not registered";
    job.set("Bad block handling type", std::to_string(id));
    const fs::path dir = fs::temp_directory_path() / ("skip_e2e_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    job.dumpDir = dir.string();
    job.quiet = true;

    std::ostringstream log;
    const nandprog::JobOutcome out = nandprog::runJob(job, log);
    ASSERT_EQ(nandprog::exitCode(out), 0) << nandprog::formatSummary(out) << log.str();

    const std::vector<u8> image = nandprog::generateImage(imageBlocks, seed);
    ASSERT_EQ(image.size(), std::size_t(imageBlocks) * kBlockBytes);
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        EXPECT_TRUE(out.sockets[s].pass);
        EXPECT_EQ(out.sockets[s].badFound, bad[s]);
        const std::vector<u8> dump = ReadFile(dir / ("socket" + std::to_string(s) + ".bin"));
        ASSERT_EQ(dump.size(), std::size_t(nandprog::kDeviceBlocks) * kBlockBytes);

        const std::set<u32> badSet(bad[s].begin(), bad[s].end());
        u32 log_blk = 0;
        for (u32 phys = 0; phys < nandprog::kDeviceBlocks; ++phys) {
            if (badSet.count(phys)) continue;
            const u8* got = dump.data() + std::size_t(phys) * kBlockBytes;
            if (log_blk < imageBlocks) {
                const u8* want = image.data() + std::size_t(log_blk) * kBlockBytes;
                ASSERT_TRUE(std::equal(got, got + kBlockBytes, want))
                    << "logical " << log_blk << " is not on physical " << phys;
                ++log_blk;
            } else {
                ASSERT_TRUE(std::all_of(got, got + kBlockBytes, [](u8 b) { return b == 0xFF; }))
                    << "physical " << phys << " above the image is not erased";
            }
        }
    }
    fs::remove_all(dir);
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
