// The skip schemes with bad block pages of their own, end to end: nandprog runs
// a full job on four sockets whose devices have different factory bad blocks
// (each job on another data path),
// and each socket's dump is compared with an independent model of that device:
// the scheme's page built from the socket's own bad blocks (test_skip_pages_model.h),
// the image on the socket's good blocks in order, every other page erased.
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

#include "E2eJob.h"
#include "Job.h"
#include "Report.h"
#include "Runner.h"
#include "test_skip_pages_model.h"

namespace {

namespace fs = std::filesystem;
using u32 = std::uint32_t;
using u8 = std::uint8_t;
using pagemodel::Bytes;

constexpr u32 kPageBytes = nandprog::kDevicePageBytes;
constexpr u32 kPages = nandprog::kDevicePages;
constexpr u32 kBlockBytes = kPages * kPageBytes;

using e2e::ReadFile;

struct PagesJob {
    const char* scheme;
    const char* fpga;     ///< the data path the pages go out on
    u32 imageBlocks;
    u32 maxBad;           ///< "BB: max allowed"
    bool tableBlockFirst; ///< the first good block holds the page in all its pages; the image follows
    u32 page;             ///< otherwise: the page of logical block 0 that carries it
    Bytes (*model)(const std::vector<u32>& bad);
};

Bytes Mode4(const std::vector<u32>& bad) { return pagemodel::Mode4Page(bad); }
Bytes PalmOne(const std::vector<u32>& bad) { return pagemodel::PalmOnePage(bad); }
Bytes Hcc(const std::vector<u32>& bad) { return pagemodel::HccPage(bad); }

// With "BB: max allowed" 1000 the Techsonic scheme has 25 logical blocks, the
// last of them the table block: a 25-block image covers it. Each job takes
// another of the three data paths (processor, sequencer, Quick-Lance streaming).
const PagesJob kJobs[] = {
    {"Techsonic Mode4 style", "standard", 25, 1000, true, 0, &Mode4},
    {"Skip PalmOne", "accelerated", 24, 20, false, 15, &PalmOne},
    {"Skip HCC EFFS", "quick-lance", 24, 20, false, 63, &Hcc},
};

/// What a socket with these bad blocks should hold after the job, block by
/// block: the image block (or none: erased) and the pages of the scheme's own.
struct ModelDevice {
    ModelDevice(const PagesJob& j, const Bytes& img, const std::vector<u32>& bad)
        : job(j), image(img), badSet(bad.begin(), bad.end()), page(j.model(bad)) {
        for (u32 b = 0; b < nandprog::kDeviceBlocks; ++b)
            if (!badSet.count(b)) good.push_back(b);
    }
    /// The expected bytes of good physical block `phys`.
    Bytes Block(u32 phys) const {
        Bytes want(kBlockBytes, 0xFF);
        const u32 rank = static_cast<u32>(std::lower_bound(good.begin(), good.end(), phys) - good.begin());
        // Image block i is on good block i, or i + 1 behind the table block.
        const u32 shift = job.tableBlockFirst ? 1 : 0;
        const u32 onDevice = job.imageBlocks - shift;
        if (rank >= shift && rank - shift < onDevice)
            std::copy_n(image.begin() + std::size_t(rank - shift) * kBlockBytes, kBlockBytes, want.begin());
        if (rank == 0)
            for (u32 p = 0; p < kPages; ++p)
                if (job.tableBlockFirst || p == job.page)
                    std::copy(page.begin(), page.end(), want.begin() + std::size_t(p) * kPageBytes);
        return want;
    }
    const PagesJob& job;
    const Bytes& image;
    std::set<u32> badSet;
    std::vector<u32> good;
    Bytes page;
};

class SkipPagesEndToEnd : public ::testing::TestWithParam<PagesJob> {};

TEST_P(SkipPagesEndToEnd, EachSocketHoldsItsOwnPageAndTheImageOnItsGoodBlocks) {
    const PagesJob& j = GetParam();
    const u32 seed = 11;
    const std::vector<std::vector<u32>> bad = {{}, {1, 3}, {2, 0x0123, 300}, {5, 6, 7, 12, 1023}};

    nandprog::Job job = e2e::FourSocketJob(j.imageBlocks, bad, seed);
    job.fpga = nandprog::parseFpga(j.fpga);
    const int id = nandprog::schemeIdByName(j.scheme);
    ASSERT_GE(id, 0) << j.scheme << " is not registered";
    job.set("Bad block handling type", std::to_string(id));
    job.set("BB: max allowed", std::to_string(j.maxBad));
    const fs::path dir = fs::temp_directory_path() / ("skip_pages_e2e_" + std::to_string(::getpid()) + "_" + std::to_string(id));
    fs::remove_all(dir);
    e2e::RemoveAtExit(dir);
    job.dumpDir = dir.string();
    job.quiet = true;

    std::ostringstream log;
    const nandprog::JobOutcome out = nandprog::runJob(job, log);
    ASSERT_EQ(nandprog::exitCode(out), 0) << nandprog::formatSummary(out) << log.str();

    const Bytes image = nandprog::generateImage(j.imageBlocks, seed);
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        EXPECT_TRUE(out.sockets[s].pass);
        EXPECT_EQ(out.sockets[s].badFound, bad[s]);
        const Bytes dump = ReadFile(dir / ("socket" + std::to_string(s) + ".bin"));
        ASSERT_EQ(dump.size(), std::size_t(nandprog::kDeviceBlocks) * kBlockBytes);
        const ModelDevice model(j, image, bad[s]);
        for (const u32 phys : model.good) {
            const Bytes want = model.Block(phys);
            const auto got = dump.begin() + std::size_t(phys) * kBlockBytes;
            const auto diff = std::mismatch(want.begin(), want.end(), got);
            if (diff.first == want.end()) continue;
            const std::size_t at = static_cast<std::size_t>(diff.first - want.begin());
            ADD_FAILURE() << "physical block " << phys << " differs from page " << at / kPageBytes << " byte "
                          << at % kPageBytes;
            break;
        }
    }
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(TablePages, SkipPagesEndToEnd, ::testing::ValuesIn(kJobs),
                         [](const ::testing::TestParamInfo<PagesJob>& p) {
                             std::string name;
                             for (const char* c = p.param.scheme; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             for (const char* c = p.param.fpga; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

}  // namespace
