// The table schemes end to end: nandprog programs four sockets whose devices
// have different factory bad blocks, and each socket's dump is checked against
// an independent model: the partitions' data on their good blocks, the table
// pages (two-bit map, signature, Reed-Solomon parity of the first 528-byte
// unit; or the SG header and map pages with their Hamming codes) in the first
// pages of the table blocks, every other byte erased.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "Job.h"
#include "Checksums.h"
#include "BchIMX51.h"
#include "NfcReedSolomon.h"
#include "Report.h"
#include "Runner.h"
#include "mpf_test_util.h"

namespace {

namespace fs = std::filesystem;
using u32 = std::uint32_t;
using u8 = std::uint8_t;

constexpr u32 kPage = nandprog::kDevicePageBytes;
constexpr u32 kBlockBytes = nandprog::kDevicePages * kPage;

using mpftest::ReadFile;

using mpftest::FourSocketJob;
using mpftest::Part;
using mpftest::SetQmp;
const std::vector<Part> kParts = {{0, 19, 15}, {20, 39, 12}};

/// A job of scheme 184 with the two partitions above; the image reaches the
/// device's end (the host hands the engine no page past the image, so a shorter
/// one would leave the table blocks unwritten).
nandprog::Job UbootJob(const std::vector<std::vector<u32>>& bad, bool zeroPages) {
    nandprog::Job job = FourSocketJob(184, nandprog::kDeviceBlocks, 9, bad);
    job.badZeroPages = zeroPages;
    job.set("bad block detection", "1");
    SetQmp(job, kParts);
    return job;
}

struct JobRun {
    nandprog::JobOutcome outcome;
    std::vector<u8> image;
    fs::path dir;
    std::string log;
};

/// Runs the job with its dumps in a folder of its own; the event log is in the
/// run's log unless `quiet`.
JobRun RunJob(nandprog::Job job, const std::string& tag, std::vector<u8> image = {}, bool quiet = true) {
    JobRun r;
    r.dir = fs::temp_directory_path() / ("bbt_e2e_" + tag + "_" + std::to_string(::getpid()));
    r.outcome = mpftest::RunTo(job, r.dir, &r.log, quiet);
    r.image = job.generateBlocks ? nandprog::generateImage(*job.generateBlocks, job.seed) : std::move(image);
    return r;
}

/// What a table scheme writes on one physical block itself: page 0 (the rest
/// blank) for the table blocks, page 0 in place of the image's for the blocks of
/// a table partition; nullopt for the image's own blocks.
struct OwnBlock {
    std::vector<u8> page0;  ///< page 0 (or the block's first whole pages) as the scheme writes it
    bool restBlank;  ///< the other pages blank (else the image's)
};
using OwnBlocks = std::function<std::optional<OwnBlock>(u32 phys, const std::set<u32>& bad)>;

/// The table blocks of 184: main in the last block, mirror before it, all else blank.
std::optional<OwnBlock> UbootTables(u32 phys, const std::set<u32>& bad) {
    if (phys < 1022) return std::nullopt;
    return OwnBlock{mpftest::RsTablePage(phys == 1023 ? "Bbt0" : "1tbB", bad), true};
}

void ExpectDump(const std::vector<u8>& dump, const std::vector<u8>& image, const std::set<u32>& bad,
                const std::vector<Part>& parts = kParts, const OwnBlocks& own = UbootTables, bool zeroBad = false) {
    ASSERT_EQ(dump.size(), std::size_t(nandprog::kDeviceBlocks) * kBlockBytes);
    std::vector<int> want(nandprog::kDeviceBlocks, -1);
    for (const Part& p : parts) {
        u32 k = 0;
        for (u32 phys = p.start; phys <= p.end && k < p.length; ++phys)
            if (!bad.count(phys)) want[phys] = static_cast<int>(p.start + k++);
    }
    for (u32 phys = 0; phys < nandprog::kDeviceBlocks; ++phys) {
        const u8* got = dump.data() + std::size_t(phys) * kBlockBytes;
        if (bad.count(phys)) {
            if (zeroBad) {
                ASSERT_TRUE(std::all_of(got, got + 2 * kPage, [](u8 v) { return v == 0x00; })) << "bad " << phys;
            }
            continue;
        }
        const std::optional<OwnBlock> mine = own(phys, bad);
        if (mine && (mine->restBlank || want[phys] >= 0)) {
            const std::size_t head = mine->page0.size();
            ASSERT_TRUE(std::equal(mine->page0.begin(), mine->page0.end(), got)) << "table page of block " << phys;
            if (mine->restBlank) {
                ASSERT_TRUE(std::all_of(got + head, got + kBlockBytes, [](u8 v) { return v == 0xFF; })) << phys;
            } else {
                const u8* src = image.data() + std::size_t(want[phys]) * kBlockBytes;
                ASSERT_TRUE(std::equal(got + head, got + kBlockBytes, src + head)) << phys;
            }
        } else if (want[phys] < 0) {
            ASSERT_TRUE(std::all_of(got, got + kBlockBytes, [](u8 v) { return v == 0xFF; }))
                << "physical " << phys << " holds data outside the partitions' data";
        } else {
            const u8* src = image.data() + std::size_t(want[phys]) * kBlockBytes;
            ASSERT_TRUE(std::equal(got, got + kBlockBytes, src))
                << "physical " << phys << " does not hold image block " << want[phys];
        }
    }
}

const std::vector<std::vector<u32>> kBad = {{}, {3, 30}, {20, 21, 22}, {19, 500}};

TEST(TableSchemesEndToEnd, UbootDoesNotSeeAMarkByteAloneAndFailsOnThoseBlocks) {
    nandprog::Job job = UbootJob(kBad, false);
    job.generateBlocks = 40;  // the partitions' blocks are enough here
    const JobRun r = RunJob(job, "uboot_mark");
    EXPECT_EQ(nandprog::exitCode(r.outcome), 1) << r.log;
    for (unsigned s = 0; s < 4; ++s) EXPECT_TRUE(r.outcome.sockets[s].badFound.empty()) << s;
    // The marks survive the erase: the first block with one among the selected
    // blocks fails the socket. Socket 3's (19, 500) lie outside the data.
    EXPECT_TRUE(r.outcome.sockets[0].pass) << r.log;
    EXPECT_TRUE(r.outcome.sockets[3].pass) << r.log;
    EXPECT_FALSE(r.outcome.sockets[1].pass) << r.log;
    EXPECT_FALSE(r.outcome.sockets[2].pass) << r.log;
    EXPECT_EQ(r.outcome.sockets[1].errorAddress >> 12, 3u) << r.log;
    EXPECT_EQ(r.outcome.sockets[2].errorAddress >> 12, 20u) << r.log;
    fs::remove_all(r.dir);
}

TEST(TableSchemesEndToEnd, UbootFindsZeroPageBadBlocksWritesTheTablesAndReprogramsItsOwnDumps) {
    const nandprog::Job job = UbootJob(kBad, true);
    const JobRun first = RunJob(job, "uboot_first");
    ASSERT_EQ(nandprog::exitCode(first.outcome), 0) << first.log;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "first job, socket " << s);
        EXPECT_EQ(first.outcome.sockets[s].badFound, kBad[s]);
        ExpectDump(ReadFile(first.dir / ("socket" + std::to_string(s) + ".bin")), first.image,
                   {kBad[s].begin(), kBad[s].end()});
    }
    nandprog::Job again = job;
    again.bad.clear();  // the devices come from the dumps, their bad blocks with them
    again.loadDir = first.dir.string();
    const JobRun second = RunJob(again, "uboot_second");
    ASSERT_EQ(nandprog::exitCode(second.outcome), 0) << second.log;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        EXPECT_EQ(second.outcome.sockets[s].badFound, kBad[s]);
        ExpectDump(ReadFile(second.dir / ("socket" + std::to_string(s) + ".bin")), second.image,
                   {kBad[s].begin(), kBad[s].end()});
    }
    fs::remove_all(first.dir);
    fs::remove_all(second.dir);
}

/// Scheme 173 on two partitions, the second (20-1023, 900 data blocks) the
/// table partition; the image (the whole device) carries the table template.
nandprog::Job ImxBbtJob(const fs::path& image, const std::vector<std::vector<u32>>& bad) {
    nandprog::Job job = FourSocketJob(173, 0, 1, bad);
    job.generateBlocks.reset();  // the image file instead
    job.image = image.string();
    job.set("bad block detection", "2");  // fresh devices: the engine's own mark scan
    SetQmp(job, {{0, 19, 10}, {20, 1023, 900}});
    return job;
}

TEST(TableSchemesEndToEnd, ImxTableReadBackKeepsTheBadBlocksWhoseMarksAreGone) {
    std::vector<u8> image = nandprog::generateImage(nandprog::kDeviceBlocks, 4);
    const u8 tmpl[6] = {'B', 'b', 't', '0', 0x01, 0xFF};
    std::memcpy(&image[std::size_t(1023) * kBlockBytes], tmpl, 6);
    const fs::path imageFile = fs::temp_directory_path() / ("bbt_e2e_imx_" + std::to_string(::getpid()) + ".bin");
    std::ofstream(imageFile, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                     static_cast<std::streamsize>(image.size()));
    const std::vector<std::vector<u32>> bad = {{}, {5, 6}, {300, 1022, 1023}, {12}};
    const JobRun first = RunJob(ImxBbtJob(imageFile, bad), "imx_first", image);
    ASSERT_EQ(nandprog::exitCode(first.outcome), 0) << first.log;

    // The marks are gone from the dumps: only the tables still name the bad blocks.
    for (unsigned s = 0; s < 4; ++s) {
        const fs::path bin = first.dir / ("socket" + std::to_string(s) + ".bin");
        std::fstream f(bin, std::ios::in | std::ios::out | std::ios::binary);
        const std::vector<u8> erased(2 * kPage, 0xFF);
        for (u32 b : bad[s]) {
            f.seekp(std::streamoff(b) * kBlockBytes);
            f.write(reinterpret_cast<const char*>(erased.data()), static_cast<std::streamsize>(erased.size()));
        }
        std::ofstream(first.dir / ("socket" + std::to_string(s) + ".bad"), std::ios::trunc);
    }
    nandprog::Job again = ImxBbtJob(imageFile, {{}, {}, {}, {}});
    again.loadDir = first.dir.string();
    const JobRun second = RunJob(again, "imx_second", image);
    ASSERT_EQ(nandprog::exitCode(second.outcome), 0) << second.log;
    for (unsigned s = 0; s < 4; ++s) {
        std::vector<u32> want = bad[s];
        std::sort(want.begin(), want.end());
        EXPECT_EQ(second.outcome.sockets[s].badFound, want) << s;
        // The table is where it was, with the same bytes.
        const u32 at = s == 2 ? 1021 : 1023;
        const std::vector<u8> a = ReadFile(first.dir / ("socket" + std::to_string(s) + ".bin"));
        const std::vector<u8> b = ReadFile(second.dir / ("socket" + std::to_string(s) + ".bin"));
        ASSERT_EQ(a.size(), b.size());
        EXPECT_TRUE(std::equal(a.begin() + std::ptrdiff_t(at) * kBlockBytes,
                               a.begin() + std::ptrdiff_t(at) * kBlockBytes + kPage,
                               b.begin() + std::ptrdiff_t(at) * kBlockBytes))
            << "socket " << s;
    }
    fs::remove_all(first.dir);
    fs::remove_all(second.dir);
    fs::remove(imageFile);
}

/// A job of `id` on four sockets with the QMP partitions `parts`.
nandprog::Job QmpJob(u32 id, u32 imageBlocks, const std::vector<Part>& parts, const std::vector<std::vector<u32>>& bad) {
    nandprog::Job job = FourSocketJob(id, imageBlocks, 3, bad);
    SetQmp(job, parts);
    return job;
}

TEST(TableSchemesEndToEnd, LinBbtPutsTheTablePageIntoEveryBlockOfTheTablePartition) {
    const std::vector<Part> parts = {{0, 19, 15}, {20, 39, 4}};
    const std::vector<std::vector<u32>> bad = {{}, {3, 21}, {20, 22}, {19, 500}};
    nandprog::Job job = QmpJob(160, 40, parts, bad);
    job.badMark = {0, 53};  // the controller's two mark positions
    const JobRun r = RunJob(job, "linbbt");
    ASSERT_EQ(nandprog::exitCode(r.outcome), 0) << r.log;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        const std::set<u32> b(bad[s].begin(), bad[s].end());
        // Page 0 of the table partition's programmed blocks: the 528-byte unit
        // form of the table (map, "Bbt0", version, 0xFF 0xFF, parity).
        const OwnBlocks own = [](u32 phys, const std::set<u32>& badSet) -> std::optional<OwnBlock> {
            if (phys < 20 || phys > 39) return std::nullopt;
            return OwnBlock{mpftest::RsTablePage("Bbt0", badSet), false};
        };
        ExpectDump(ReadFile(r.dir / ("socket" + std::to_string(s) + ".bin")), r.image, b, parts, own, true);
    }
    fs::remove_all(r.dir);
}

// A read after the program: the blocks these schemes leave without a place (the
// gap between the last partition and the tables of 184, the reserve of 160's
// table partition) are left out and no socket fails.
TEST(TableSchemesEndToEnd, AReadLeavesTheUnplacedBlocksOutAndPasses) {
    struct Case {
        const char* name;
        nandprog::Job job;
    };
    nandprog::Job lin = QmpJob(160, 40, {{0, 19, 15}, {20, 39, 4}}, {{}, {3, 21}, {20, 22}, {19, 500}});
    lin.badMark = {0, 53};
    const Case cases[] = {
        {"uboot", UbootJob(kBad, true)},
        {"linbbt", lin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nandprog::Job job = c.job;
        job.ops = nandprog::allOps();
        const JobRun r = RunJob(job, std::string("read_") + c.name);
        EXPECT_EQ(nandprog::exitCode(r.outcome), 0) << r.log;
        EXPECT_TRUE(r.outcome.errors.empty()) << r.outcome.errors.front();
        const auto read = std::find_if(r.outcome.ops.begin(), r.outcome.ops.end(),
                                       [](const nandprog::OpOutcome& o) { return o.name == "read"; });
        ASSERT_NE(read, r.outcome.ops.end());
        EXPECT_EQ(read->result, 0);
        for (unsigned s = 0; s < 4; ++s) EXPECT_TRUE(r.outcome.sockets[s].pass) << s;
        fs::remove_all(r.dir);
    }
}

TEST(TableSchemesEndToEnd, Imx25WritesBothTablesOnTheTopGoodBlocks) {
    // Socket 3's top blocks are bad: its tables move down.
    const std::vector<std::vector<u32>> bad = {{}, {3, 30}, {20, 21, 22}, {1023, 1021, 19}};
    nandprog::Job job = QmpJob(252, nandprog::kDeviceBlocks, {{0, 19, 15}, {20, 1023, 1}}, bad);
    const JobRun r = RunJob(job, "imx25");
    ASSERT_EQ(nandprog::exitCode(r.outcome), 0) << r.log;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        const std::set<u32> b(bad[s].begin(), bad[s].end());
        // The top four logical blocks on the highest good blocks: 1023 and 1022
        // the tables (blank but page 0), 1021 and 1020 the image's.
        std::vector<u32> top;
        for (u32 phys = 1023; top.size() < 4; --phys)
            if (!b.count(phys)) top.push_back(phys);
        const OwnBlocks own = [top](u32 phys, const std::set<u32>& badSet) -> std::optional<OwnBlock> {
            if (phys == top[0]) return OwnBlock{mpftest::RsTablePage("Bbt0", badSet), true};
            if (phys == top[1]) return OwnBlock{mpftest::RsTablePage("1tbB", badSet), true};
            return std::nullopt;
        };
        const std::vector<u8> dump = ReadFile(r.dir / ("socket" + std::to_string(s) + ".bin"));
        // Partition 1 as the model lays it; partition 2's data are its top blocks only.
        std::vector<u8> expectImage = r.image;
        for (u32 k : {2u, 3u}) {
            std::memcpy(&expectImage[std::size_t(top[k]) * kBlockBytes],
                        &r.image[std::size_t(1023 - k) * kBlockBytes], kBlockBytes);
        }
        ExpectDump(dump, expectImage, b, {{0, 19, 15}, {top[3], top[3], 1}, {top[2], top[2], 1}}, own);
    }
    fs::remove_all(r.dir);
}

// Reprogramming a job's devices with two of them swapped for fresh ones: the
// programmed sockets read their tables back (main table in block 1023, or
// below it where 1023 is bad), the fresh ones carry none and are failed at
// power-up with address 0x4242 and the index of the last candidate at which a
// table was found, in the summary and the JSON report; the programmed ones go on
// with their tables' bad blocks, although the factory marks are gone from the
// dumps of sockets 0 and 1.
TEST(TableSchemesEndToEnd, Imx25JobMixingFreshAndProgrammedDevicesFailsTheFreshOnes) {
    const std::vector<Part> parts = {{0, 19, 15}, {20, 1023, 1}};
    const std::vector<std::vector<u32>> bad = {{3, 30}, {20, 21, 1023}, {5}, {7, 1022}};
    nandprog::Job job = QmpJob(252, nandprog::kDeviceBlocks, parts, bad);
    job.set("bad block detection", "2");
    const JobRun first = RunJob(job, "imx25_mixed_first");
    ASSERT_EQ(nandprog::exitCode(first.outcome), 0) << first.log;
    for (unsigned s : {0u, 1u}) {
        const fs::path bin = first.dir / ("socket" + std::to_string(s) + ".bin");
        std::fstream f(bin, std::ios::in | std::ios::out | std::ios::binary);
        const std::vector<u8> erased(2 * kPage, 0xFF);
        for (u32 b : bad[s]) {
            f.seekp(std::streamoff(b) * kBlockBytes);
            f.write(reinterpret_cast<const char*>(erased.data()), static_cast<std::streamsize>(erased.size()));
        }
        std::ofstream(first.dir / ("socket" + std::to_string(s) + ".bad"), std::ios::trunc);
    }

    // The fresh sockets beside the programmed ones: two at the end, or socket 0
    // alone (the first the read-back walks); a fresh device may have a bad block.
    struct Mix {
        u8 loaded;
        std::vector<std::vector<u32>> freshBad;
    };
    for (const Mix& mix : {Mix{0x03, {{}, {}, {9}, {}}}, Mix{0x0E, {{9}, {}, {}, {}}}}) {
        SCOPED_TRACE(::testing::Message() << "loaded sockets 0x" << std::hex << unsigned(mix.loaded));
        nandprog::Job again = QmpJob(252, nandprog::kDeviceBlocks, parts, mix.freshBad);
        again.set("bad block detection", "2");
        again.loadDir = first.dir.string();
        again.loadSockets = mix.loaded;
        const JobRun second = RunJob(again, "imx25_mixed_second", {}, false);
        EXPECT_EQ(nandprog::exitCode(second.outcome), 1) << second.log;
        const std::string summary = nandprog::formatSummary(second.outcome);
        const std::string json = nandprog::formatJson(second.outcome);
        unsigned freshCount = 0;
        for (unsigned s = 0; s < 4; ++s) {
            const nandprog::SocketOutcome& o = second.outcome.sockets[s];
            if (mix.loaded & (1u << s)) {
                SCOPED_TRACE(::testing::Message() << "programmed socket " << s);
                EXPECT_TRUE(o.pass) << second.log;
                std::vector<u32> want = bad[s];
                std::sort(want.begin(), want.end());
                EXPECT_EQ(o.badFound, want);
                continue;
            }
            SCOPED_TRACE(::testing::Message() << "fresh socket " << s);
            ++freshCount;
            EXPECT_FALSE(o.pass);
            EXPECT_EQ(o.failedOp, "powerup") << second.log;
            EXPECT_EQ(o.reportOp, 6);
            ASSERT_TRUE(o.hasAddress);
            EXPECT_EQ(o.errorAddress, 0x4242u);
            EXPECT_EQ(o.pagesProgrammed, 0u);
            const std::string line = "socket " + std::to_string(s) + " (host socket " + std::to_string(4 - s) +
                                     "): FAIL in powerup at address 0x00004242: Fresh and Reprogram devices are mixed 3";
            EXPECT_NE(summary.find(line), std::string::npos) << summary;
            const std::string entry = "{\"index\": " + std::to_string(s) + ", \"host_socket\": " +
                                      std::to_string(4 - s) + ", \"result\": \"FAIL\"";
            const std::size_t at = json.find(entry);
            ASSERT_NE(at, std::string::npos) << json;
            const std::string record = json.substr(at, json.find('}', at) - at);
            EXPECT_NE(record.find("\"failed_operation\": \"powerup\", \"address\": 16962"), std::string::npos)
                << record;
        }
        // One event-log line per fresh socket (the summary repeats it as the
        // socket's reason); a main table in block 1023 is the last candidate.
        const std::string posted = second.log.substr(summary.size());
        std::size_t lines = 0;
        for (std::size_t at = posted.find("Fresh and Reprogram devices are mixed 3"); at != std::string::npos;
             at = posted.find("Fresh and Reprogram devices are mixed 3", at + 1))
            ++lines;
        EXPECT_EQ(lines, freshCount) << second.log;
        fs::remove_all(second.dir);
    }
    fs::remove_all(first.dir);
}

TEST(TableSchemesEndToEnd, MeccWritesBothTablesWithTheirHammingCodesOnTheTopGoodBlocks) {
    const std::vector<std::vector<u32>> bad = {{}, {3, 30}, {20, 21, 22}, {1023, 1021, 19}};
    nandprog::Job job = QmpJob(234, nandprog::kDeviceBlocks, {{0, 19, 15}, {20, 1009, 5}, {1010, 1023, 4}}, bad);
    job.set("BBT Enabled", "0");
    const JobRun r = RunJob(job, "mecc");
    ASSERT_EQ(nandprog::exitCode(r.outcome), 0) << r.log;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        const std::set<u32> b(bad[s].begin(), bad[s].end());
        // The table partition from its end down: logical 1023 (main table), 1022
        // (mirror), 1021 and 1020 on the four highest good blocks.
        std::vector<u32> top;
        for (u32 phys = 1023; top.size() < 4; --phys)
            if (!b.count(phys)) top.push_back(phys);
        const auto table = [](const char* sig, const std::set<u32>& badSet) {
            std::vector<u8> p(kPage, 0xFF);
            for (u32 blk : badSet) p[blk / 4] &= static_cast<u8>(~(3u << (2 * (blk % 4))));
            std::memcpy(&p[512], sig, 4);
            p[516] = 0x01;
            ComputeECC_V1(p.data(), &p[519], 512);
            ComputeECC_V1(p.data() + 528, &p[528 + 519], 512);
            return p;
        };
        const OwnBlocks own = [top, table](u32 phys, const std::set<u32>& badSet) -> std::optional<OwnBlock> {
            if (phys == top[0]) return OwnBlock{table("Bbt0", badSet), false};
            if (phys == top[1]) return OwnBlock{table("1tbB", badSet), false};
            return std::nullopt;
        };
        std::vector<u8> expectImage = r.image;
        for (u32 k = 0; k < 4; ++k)
            std::memcpy(&expectImage[std::size_t(top[k]) * kBlockBytes], &r.image[std::size_t(1023 - k) * kBlockBytes],
                        kBlockBytes);
        std::vector<Part> parts{{0, 19, 15}, {20, 1009, 5}};
        for (u32 k = 0; k < 4; ++k) parts.push_back({top[k], top[k], 1});
        ExpectDump(ReadFile(r.dir / ("socket" + std::to_string(s) + ".bin")), expectImage, b, parts, own);
    }
    fs::remove_all(r.dir);
}

TEST(TableSchemesEndToEnd, Imx51TwoKPagesWritesBothTablesOnTheTopGoodBlocks) {
    // One partition of 64 MiB with 1 MiB of data (blocks 0 to 7), in bytes over the main areas.
    nandprog::Job job = QmpJob(197, nandprog::kDeviceBlocks, {}, {{}, {3, 1023}, {1, 2, 1022}, {7, 1021}});
    job.settings.clear();
    job.set("Bad block handling type", "197");
    job.set("SMP Partition Number", "1");
    job.set("SMP Partition 1 Start", "0");
    job.set("SMP Partition 1 End", "0x3FFFFFF");
    job.set("SMP Partition 1 Length", "0x100000");
    const JobRun r = RunJob(job, "imx51");
    ASSERT_EQ(nandprog::exitCode(r.outcome), 0) << r.log;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        const std::set<u32> b(job.bad.at(s).begin(), job.bad.at(s).end());
        std::vector<u32> top;
        for (u32 phys = 1023; top.size() < 2; --phys)
            if (!b.count(phys)) top.push_back(phys);
        // Page 0: the map, the signature block at 512 and the BCH code at 520.
        const auto table = [&b](const char* sig) {
            std::vector<u8> p(kPage, 0xFF);
            for (u32 x : b) p[x / 4] &= static_cast<u8>(~(3u << (2 * (x % 4))));
            std::memcpy(&p[512], sig, 4);
            p[516] = 0x01;
            imx51_bch::ECC_Skip_iMX51_8BYTE(p.data(), &p[520]);
            return p;
        };
        const std::vector<u8> mainPage = table("Bbt0"), mirrorPage = table("1tbB");
        const OwnBlocks own = [&](u32 phys, const std::set<u32>&) -> std::optional<OwnBlock> {
            if (phys == top[0]) return OwnBlock{mainPage, false};
            if (phys == top[1]) return OwnBlock{mirrorPage, false};
            return std::nullopt;
        };
        std::vector<u8> expectImage = r.image;
        for (u32 k : {0u, 1u})
            std::memcpy(&expectImage[std::size_t(top[k]) * kBlockBytes], &r.image[std::size_t(1023 - k) * kBlockBytes],
                        kBlockBytes);
        ExpectDump(ReadFile(r.dir / ("socket" + std::to_string(s) + ".bin")), expectImage, b,
                   {{0, 511, 8}, {top[1], top[1], 1}, {top[0], top[0], 1}}, own);
    }
    fs::remove_all(r.dir);
}

/// The SG table of one device (header page, then map page) as its target reads it.
std::vector<u8> SgTable(u32 copy, const std::set<u32>& bad) {
    std::vector<u8> pages = mpftest::SgHeaderPage(copy, static_cast<u32>(bad.size()));
    const std::vector<u8> map = mpftest::SgMapPage(bad);
    pages.insert(pages.end(), map.begin(), map.end());
    return pages;
}

TEST(TableSchemesEndToEnd, SgBbtMpfWritesBothCopiesOnEachSocketsTwoHighestGoodBlocks) {
    const std::vector<Part> parts = {{0, 19, 15}, {20, 599, 300}};
    const std::vector<std::vector<u32>> bad = {{}, {5, 1023}, {30, 1022, 1023}, {3, 500, 1021}};
    nandprog::Job job = QmpJob(244, nandprog::kDeviceBlocks, parts, bad);
    for (u32 j = 1; j <= 16; ++j) job.set("QMP Partition " + std::to_string(j) + " Attribute", "0");
    job.badMark = {48};  // the scheme moves the engine's mark check there
    const JobRun r = RunJob(job, "sgbbt");
    ASSERT_EQ(nandprog::exitCode(r.outcome), 0) << r.log;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        const std::set<u32> b(bad[s].begin(), bad[s].end());
        EXPECT_EQ(r.outcome.sockets[s].badFound, bad[s]);
        // Main copy on the highest good block, mirror on the next; pages 2 on the image's.
        std::vector<u32> top;
        for (u32 phys = 1023; top.size() < 2; --phys)
            if (!b.count(phys)) top.push_back(phys);
        const OwnBlocks own = [top](u32 phys, const std::set<u32>& badSet) -> std::optional<OwnBlock> {
            if (phys == top[0]) return OwnBlock{SgTable(0, badSet), false};
            if (phys == top[1]) return OwnBlock{SgTable(1, badSet), false};
            return std::nullopt;
        };
        std::vector<u8> expectImage = r.image;
        for (u32 k : {0u, 1u})
            std::memcpy(&expectImage[std::size_t(top[k]) * kBlockBytes], &r.image[std::size_t(1023 - k) * kBlockBytes],
                        kBlockBytes);
        std::vector<Part> layout = parts;
        for (u32 k : {1u, 0u}) layout.push_back({top[k], top[k], 1});
        ExpectDump(ReadFile(r.dir / ("socket" + std::to_string(s) + ".bin")), expectImage, b, layout, own);
    }
    fs::remove_all(r.dir);
}

}  // namespace
