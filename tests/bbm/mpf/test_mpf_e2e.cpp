// The partition schemes end to end: nandprog runs a job on four sockets whose
// devices have different factory bad blocks, and each socket's dump is checked
// against an independent model: every partition's data blocks lie on that
// partition's good blocks in order, and every other block of the device is
// erased.
#include <gtest/gtest.h>

#include <algorithm>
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

constexpr u32 kBlockBytes = nandprog::kDevicePages * nandprog::kDevicePageBytes;

std::vector<u8> ReadFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

/// One partition in blocks, with where its data come from in the image.
struct Layout {
    u32 start, end, length;
    u32 imageFirst;  ///< image block of the partition's first data block
    bool sameBlock = false;  ///< every data block is a copy of image block imageFirst
};

/// Checks one socket's dump against the model.
void ExpectDump(const std::vector<u8>& dump, const std::vector<u8>& image, const std::set<u32>& bad,
                const std::vector<Layout>& parts) {
    ASSERT_EQ(dump.size(), std::size_t(nandprog::kDeviceBlocks) * kBlockBytes);
    std::vector<int> want(nandprog::kDeviceBlocks, -1);  // image block expected on each physical block
    for (const Layout& p : parts) {
        u32 k = 0;
        for (u32 phys = p.start; phys <= p.end && k < p.length; ++phys) {
            if (bad.count(phys)) continue;
            want[phys] = static_cast<int>(p.sameBlock ? p.imageFirst : p.imageFirst + k);
            ++k;
        }
        ASSERT_EQ(k, p.length) << "the model finds no room in partition " << p.start << "-" << p.end;
    }
    for (u32 phys = 0; phys < nandprog::kDeviceBlocks; ++phys) {
        if (bad.count(phys)) continue;
        const u8* got = dump.data() + std::size_t(phys) * kBlockBytes;
        if (want[phys] < 0) {
            ASSERT_TRUE(std::all_of(got, got + kBlockBytes, [](u8 v) { return v == 0xFF; }))
                << "physical " << phys << " holds data outside the partitions' data";
        } else {
            const u8* src = image.data() + std::size_t(want[phys]) * kBlockBytes;
            ASSERT_TRUE(std::equal(got, got + kBlockBytes, src))
                << "physical " << phys << " does not hold image block " << want[phys];
        }
    }
}

struct JobRun {
    nandprog::JobOutcome outcome;
    std::vector<u8> image;
    fs::path dir;
    std::string log;
};

JobRun RunJob(nandprog::Job job, const std::string& tag, bool quiet = true) {
    JobRun r;
    r.dir = fs::temp_directory_path() / ("mpf_e2e_" + tag + "_" + std::to_string(::getpid()));
    fs::remove_all(r.dir);
    job.dumpDir = r.dir.string();
    job.quiet = quiet;
    std::ostringstream log;
    r.outcome = nandprog::runJob(job, log);
    r.log = nandprog::formatSummary(r.outcome) + log.str();
    r.image = nandprog::generateImage(*job.generateBlocks, job.seed);
    return r;
}

const std::vector<Layout> kExampleLayout = {{0, 19, 16, 0}, {20, 59, 30, 20}, {60, 99, 32, 60}};

TEST(PartitionsEndToEnd, TheExampleJobPlacesEachPartitionOnItsOwnGoodBlocks) {
    const nandprog::Job job = nandprog::loadJobFile(std::string(NAND_SOURCE_DIR) + "/examples/partitions.job");
    const JobRun r = RunJob(job, "example");
    ASSERT_EQ(nandprog::exitCode(r.outcome), 0) << r.log;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        EXPECT_TRUE(r.outcome.sockets[s].pass);
        const auto it = job.bad.find(s);
        const std::vector<u32> bad = it == job.bad.end() ? std::vector<u32>{} : it->second;
        EXPECT_EQ(r.outcome.sockets[s].badFound, bad);
        ExpectDump(ReadFile(r.dir / ("socket" + std::to_string(s) + ".bin")), r.image, {bad.begin(), bad.end()},
                   kExampleLayout);
    }
    fs::remove_all(r.dir);
}

TEST(PartitionsEndToEnd, ASocketShortOfGoodBlocksInAPartitionFailsAndTheOthersGoOn) {
    nandprog::Job job = nandprog::loadJobFile(std::string(NAND_SOURCE_DIR) + "/examples/partitions.job");
    job.bad[0] = {2, 4, 6, 8, 10};  // partition 1 has a reserve of 4
    const JobRun r = RunJob(job, "short", false);
    EXPECT_EQ(nandprog::exitCode(r.outcome), 1) << r.log;
    EXPECT_FALSE(r.outcome.sockets[0].pass);
    EXPECT_NE(r.log.find("Not enough blocks in partition 0 on SKT 4"), std::string::npos) << r.log;
    for (unsigned s = 1; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        EXPECT_TRUE(r.outcome.sockets[s].pass);
        const std::vector<u32>& bad = job.bad[s];
        ExpectDump(ReadFile(r.dir / ("socket" + std::to_string(s) + ".bin")), r.image, {bad.begin(), bad.end()},
                   kExampleLayout);
    }
    fs::remove_all(r.dir);
}

}  // namespace
