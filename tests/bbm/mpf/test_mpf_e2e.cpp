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
#include "mpf_test_util.h"

namespace {

namespace fs = std::filesystem;
using u32 = std::uint32_t;
using u8 = std::uint8_t;

constexpr u32 kBlockBytes = nandprog::kDevicePages * nandprog::kDevicePageBytes;

/// Four bytes, least significant first.
u32 LoadLE32Bytes(const u8* at) { return at[0] | (at[1] << 8) | (at[2] << 16) | (u32(at[3]) << 24); }

using mpftest::ReadFile;

/// One partition in blocks, with where its data come from in the image.
struct Layout {
    u32 start, end, length;
    u32 imageFirst;  ///< image block of the partition's first data block
    bool sameBlock = false;  ///< every data block is a copy of image block imageFirst
};

/// Checks one socket's dump against the model; `zeroBad`: the engine's zero fill
/// has written pages 0 and 1 of every bad block.
void ExpectDump(const std::vector<u8>& dump, const std::vector<u8>& image, const std::set<u32>& bad,
                const std::vector<Layout>& parts, bool zeroBad = false) {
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
        const u8* got = dump.data() + std::size_t(phys) * kBlockBytes;
        if (bad.count(phys)) {
            if (zeroBad) {
                ASSERT_TRUE(std::all_of(got, got + 2 * nandprog::kDevicePageBytes, [](u8 v) { return v == 0x00; }))
                    << "bad block " << phys << " is not filled with zeros";
            }
            continue;
        }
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
    r.outcome = mpftest::RunTo(job, r.dir, &r.log, quiet);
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

using mpftest::SchemeJob;

void ExpectAllSockets(const nandprog::Job& job, const JobRun& r, const std::vector<Layout>& layout,
                      bool zeroBad = false) {
    ASSERT_EQ(nandprog::exitCode(r.outcome), 0) << r.log;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        const std::vector<u32>& bad = job.bad.at(s);
        EXPECT_EQ(r.outcome.sockets[s].badFound, bad);
        ExpectDump(ReadFile(r.dir / ("socket" + std::to_string(s) + ".bin")), r.image, {bad.begin(), bad.end()},
                   layout, zeroBad);
    }
}

TEST(PartitionsEndToEnd, OmapBootCopiesTheImagesFirstBlockIntoTheBootPartition) {
    // Partition 1 = blocks 0-3 (the boot copies), partition 2 = blocks 4-19 with 10 data blocks.
    const nandprog::Job job = SchemeJob(120, 20,
                                        {{"SMP Partition Number", 2},
                                         {"SMP Partition 1 Start", 0},
                                         {"SMP Partition 1 End", 255},
                                         {"SMP Partition 1 Length", 64},
                                         {"SMP Partition 2 Start", 256},
                                         {"SMP Partition 2 End", 1279},
                                         {"SMP Partition 2 Length", 640}},
                                        {{}, {2}, {5, 6}, {1, 12}});
    const JobRun r = RunJob(job, "omap");
    ExpectAllSockets(job, r, {{0, 3, 3, 0, true}, {4, 19, 10, 4}});
    fs::remove_all(r.dir);
}

TEST(PartitionsEndToEnd, NfcMpfFillsTheInitialBadBlocksWithZeros) {
    nandprog::Job full = SchemeJob(129, 40, {}, {{}, {3, 30}, {20, 21, 22}, {19, 500}});
    mpftest::SetQmp(full, {{0, 19, 15}, {20, 39, 12}});
    full.badMark = {0, 53};  // the controller's two mark positions
    const JobRun r = RunJob(full, "nfc");
    ExpectAllSockets(full, r, {{0, 19, 15, 0}, {20, 39, 12, 20}}, true);
    fs::remove_all(r.dir);
}

/// A job of scheme 115 with one block of data offset: partition 0 (blocks 0-19)
/// holds image blocks 1-15, partition 1 (20-39) image blocks 21-32.
nandprog::Job QmpV21Job(const std::vector<std::vector<u32>>& bad) {
    return SchemeJob(115, 40,
                     {{"QMP Max Partitions", 2},
                      {"QMP Data Offset", kBlockBytes},
                      {"QMP Partition 0 Start", 0},
                      {"QMP Partition 0 End", 19},
                      {"QMP Partition 0 Length", 15},
                      {"QMP Partition 1 Start", 20},
                      {"QMP Partition 1 End", 39},
                      {"QMP Partition 1 Length", 12}},
                     bad);
}

TEST(PartitionsEndToEnd, QmpV21SkipsTheDataOffsetAndPlacesEachPartitionFromItsStart) {
    const nandprog::Job job = QmpV21Job({{}, {1, 3}, {20, 21, 22}, {19, 500}});
    const JobRun r = RunJob(job, "qmp21");
    ExpectAllSockets(job, r, {{0, 19, 15, 1}, {20, 39, 12, 21}});
    fs::remove_all(r.dir);
}

/// A UBIFS image: block 0 the header of two records (record 0 = UBI, data
/// blocks 1-10 on physical 1-20, record 1 = data blocks 11-15 on physical
/// 21-30), its template pages, then data; 26 blocks (the reserve's own blocks
/// included, which the scheme fills from the template).
std::vector<u8> UbifsImage() {
    std::vector<u8> image(std::size_t(26) * kBlockBytes);
    // Spare areas erased, as a file system image leaves them (a byte there would read as a bad block mark).
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = i % nandprog::kDevicePageBytes >= 2048 ? 0xFF : static_cast<u8>(i * 7 + i / 4096);
    u8* h = image.data();
    std::fill(h, h + kBlockBytes, 0xFF);
    auto le = [](u8* at, u32 v) {
        for (int i = 0; i < 4; ++i) at[i] = static_cast<u8>(v >> (8 * i));
    };
    le(h + 4, 2);
    const u32 recs[2][4] = {{0, 10, 1, 20}, {10, 5, 21, 10}};
    for (int k = 0; k < 2; ++k)
        for (int f = 0; f < 4; ++f) le(h + 512 + 16 * k + 4 * f, recs[k][f]);
    h[752] = 1;
    h[753] = 0;
    for (u32 i = 0; i < 2048; ++i) h[nandprog::kDevicePageBytes + i] = static_cast<u8>(0xC3 ^ i);
    return image;
}

/// A job of scheme 282 on the image of UbifsImage, written into `dir` (emptied first).
nandprog::Job UbifsJob(const fs::path& dir, const std::vector<std::vector<u32>>& bad) {
    const std::vector<u8> image = UbifsImage();
    fs::remove_all(dir);
    fs::create_directories(dir);
    {
        std::ofstream f(dir / "ubifs.img", std::ios::binary);
        f.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    nandprog::Job job = SchemeJob(282, 26, {}, bad);
    job.generateBlocks.reset();
    job.image = (dir / "ubifs.img").string();
    return job;
}

TEST(PartitionsEndToEnd, UbifsPlacesTheHeadersPartitionsAndFormatsTheReserve) {
    const std::vector<u8> image = UbifsImage();
    const fs::path dir = fs::temp_directory_path() / ("mpf_e2e_ubifs_" + std::to_string(::getpid()));
    // A bad block in the UBI partition leaves its last reserve block without a block on
    // that socket: each socket sits its own out, and the job passes on all four.
    const std::vector<std::vector<u32>> bad = {{500}, {5}, {12, 22, 31}, {3, 20, 25, 30}};
    nandprog::Job job = UbifsJob(dir, bad);
    job.dumpDir = (dir / "dump").string();
    job.quiet = true;
    std::ostringstream log;
    const nandprog::JobOutcome outcome = nandprog::runJob(job, log);
    ASSERT_EQ(nandprog::exitCode(outcome), 0) << nandprog::formatSummary(outcome) << log.str();

    const u8* tmpl = image.data() + nandprog::kDevicePageBytes;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        const std::set<u32> badSet(bad[s].begin(), bad[s].end());
        const std::vector<u8> dump = ReadFile(fs::path(job.dumpDir) / ("socket" + std::to_string(s) + ".bin"));
        ASSERT_EQ(dump.size(), std::size_t(nandprog::kDeviceBlocks) * kBlockBytes);
        // The model: per physical block, the image block it holds, -2 for a
        // reserve block (template page 0, the rest erased), -1 for erased.
        std::vector<int> want(nandprog::kDeviceBlocks, -1);
        auto lay = [&](u32 first, u32 last, u32 imageFirst, u32 blocks, u32 reserve) {
            u32 k = 0;
            for (u32 phys = first; phys <= last; ++phys) {
                if (badSet.count(phys)) continue;
                if (k < blocks) want[phys] = static_cast<int>(imageFirst + k);
                else if (k < blocks + reserve) want[phys] = -2;
                ++k;
            }
        };
        lay(1, 20, 1, 10, 10);
        lay(21, 30, 11, 5, 0);
        for (u32 phys = 0; phys < nandprog::kDeviceBlocks; ++phys) {
            if (badSet.count(phys)) continue;
            const u8* got = dump.data() + std::size_t(phys) * kBlockBytes;
            const auto erased = [](const u8* from, const u8* to) {
                return std::all_of(from, to, [](u8 v) { return v == 0xFF; });
            };
            if (want[phys] == -1) {
                ASSERT_TRUE(erased(got, got + kBlockBytes)) << "physical " << phys << " is not erased";
            } else if (want[phys] == -2) {
                ASSERT_TRUE(std::equal(got, got + nandprog::kDevicePageBytes, tmpl)) << "physical " << phys;
                ASSERT_TRUE(erased(got + nandprog::kDevicePageBytes, got + kBlockBytes)) << "physical " << phys;
            } else {
                const u8* src = image.data() + std::size_t(want[phys]) * kBlockBytes;
                ASSERT_TRUE(std::equal(got, got + kBlockBytes, src))
                    << "physical " << phys << " does not hold image block " << want[phys];
            }
        }
    }
    fs::remove_all(dir);
}

// A socket whose block 0 is bad is refused at power-up under 115 and 282 even
// though neither programs block 0 in these jobs (115 with one block of data
// offset, 282 whose block 0 is the image's header): both run the framework's
// bad block checks before they map, and those fail a socket with a bad block 0
// ("Block 0 is bad on Skt%d", a read failure report) as for every scheme that
// keeps them. This is intended, not a fault of the engine or of the simulated
// device: the device's mark is found and reported as it should be; the other
// sockets go on and pass.
TEST(PartitionsEndToEnd, QmpV21AndUbifsRefuseASocketWhoseBlock0IsBadAndTheOthersGoOn) {
    const std::vector<std::vector<u32>> bad = {{}, {0}, {22}, {}};
    const fs::path ubifsDir = fs::temp_directory_path() / ("mpf_e2e_ubifs0_" + std::to_string(::getpid()));
    const nandprog::Job jobs[] = {QmpV21Job(bad), UbifsJob(ubifsDir, bad)};
    for (const nandprog::Job& job : jobs) {
        SCOPED_TRACE(job.settings.front().second);  // the scheme's ID
        const JobRun r = RunJob(job, "block0", false);
        EXPECT_EQ(nandprog::exitCode(r.outcome), 1) << r.log;
        EXPECT_NE(r.log.find("Block 0 is bad on Skt3"), std::string::npos) << r.log;
        const nandprog::SocketOutcome& refused = r.outcome.sockets[1];
        EXPECT_FALSE(refused.pass);
        EXPECT_EQ(refused.failedOp, "powerup");
        EXPECT_EQ(refused.reportOp, 6);  // READ
        EXPECT_EQ(refused.pagesProgrammed, 0u);
        for (unsigned s : {0u, 2u, 3u}) {
            EXPECT_TRUE(r.outcome.sockets[s].pass) << s;
            EXPECT_GT(r.outcome.sockets[s].pagesProgrammed, 0u) << s;
        }
        fs::remove_all(r.dir);
    }
    fs::remove_all(ubifsDir);
}

TEST(PartitionsEndToEnd, MultiBadBlockSchemesKeepRunsInPlaceInPairsAndSkipped) {
    // Run 1 = partition 0 in place, run 2 = partition 1 in pairs, run 3 = partition 2 skipped.
    const std::vector<std::pair<std::string, u32>> settings = {
        {"ALG_MBBS: Partition 0 Start", 0},   {"ALG_MBBS: Partition 0 Length", 6},  {"ALG_MBBS: Partition 0 Size", 10},
        {"ALG_MBBS: Partition 1 Start", 10},  {"ALG_MBBS: Partition 1 Length", 6},  {"ALG_MBBS: Partition 1 Size", 8},
        {"ALG_MBBS: Partition 2 Start", 20},  {"ALG_MBBS: Partition 2 Length", 12}, {"ALG_MBBS: Partition 2 Size", 20},
        {"ALG_MBBS: BBS 0 partition", 0},     {"ALG_MBBS: BBS 1 partition", 1}};
    // Bad blocks in the runs' data blocks, their reserves and in run 3: a data block
    // that a socket's map leaves out is left out on that socket only.
    const nandprog::Job job = SchemeJob(243, 40, settings, {{2, 7, 25}, {11, 16}, {4, 9, 17, 21, 22, 30}, {13}});
    const JobRun r = RunJob(job, "mbbs");
    ASSERT_EQ(nandprog::exitCode(r.outcome), 0) << r.log;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        const std::vector<u32>& list = job.bad.at(s);
        const std::set<u32> bad(list.begin(), list.end());
        EXPECT_EQ(r.outcome.sockets[s].badFound, list);
        // In place: each good data block holds its own image block; a pair with
        // a bad block holds nothing.
        std::vector<Layout> layout;
        for (u32 b = 0; b < 6; ++b)
            if (!bad.count(b)) layout.push_back({b, b, 1, b});
        for (u32 b = 10; b < 16; ++b)
            if (!bad.count(b - b % 2) && !bad.count(b - b % 2 + 1)) layout.push_back({b, b, 1, b});
        layout.push_back({20, 39, 12, 20});
        ExpectDump(ReadFile(r.dir / ("socket" + std::to_string(s) + ".bin")), r.image, bad, layout);
    }
    fs::remove_all(r.dir);
}

}  // namespace

namespace avaya {

/// Whole-device skip: logical block x is the x-th good block from block 0.
u32 Skip(const std::set<u32>& bad, u32 x) {
    u32 b = 0;
    for (;; ++b) {
        if (bad.count(b)) continue;
        if (x-- == 0) return b;
    }
}

TEST(PartitionsEndToEnd, QualcommEfsPlacesTheBootPartitionFromBlockZeroAndTheEfsAreaFromItsDeviceStart) {
    // Boot/code partition logical 0-39 from block 0, EFS area logical 60-99 from
    // block 80; the image's gap 40-59 is not programmed.
    const nandprog::Job job = SchemeJob(9, 100,
                                        {{"EFS: Boot/Code Partition Size", 40},
                                         {"EFS: Image Start block", 60},
                                         {"EFS: Device Start block", 80}},
                                        {{}, {5}, {30, 81}, {3, 79, 95}});
    const JobRun r = RunJob(job, "efs");
    ExpectAllSockets(job, r, {{0, 79, 40, 0}, {80, 1023, 40, 60}});
    fs::remove_all(r.dir);
}

TEST(PartitionsEndToEnd, QualcommEfsFailsOnlyTheSocketWhoseDeviceFsStartIsBad) {
    const nandprog::Job job = SchemeJob(9, 100,
                                        {{"EFS: Boot/Code Partition Size", 40},
                                         {"EFS: Image Start block", 60},
                                         {"EFS: Device Start block", 80}},
                                        {{}, {80}, {}, {}});
    const JobRun r = RunJob(job, "efsbad", false);
    EXPECT_EQ(nandprog::exitCode(r.outcome), 1) << r.log;
    EXPECT_NE(r.log.find("Device FS Start block is bad on DUT 3."), std::string::npos) << r.log;
    for (unsigned s : {0u, 2u, 3u}) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        EXPECT_TRUE(r.outcome.sockets[s].pass);
        ExpectDump(ReadFile(r.dir / ("socket" + std::to_string(s) + ".bin")), r.image, {},
                   {{0, 79, 40, 0}, {80, 1023, 40, 60}});
    }
    EXPECT_FALSE(r.outcome.sockets[1].pass);
    fs::remove_all(r.dir);
}

}  // namespace avaya

TEST(PartitionsEndToEnd, SkipAvayaWritesEachSocketsHeadAndSkipsTheImageOverTheDevice) {
    // Partitions 1 = 0-9 (8 data blocks), 2 = 10-29 (10), 3 to 9 = ten blocks each from 30 (3 each).
    std::vector<Layout> parts{{0, 9, 8, 0}, {10, 29, 10, 10}};
    for (u32 k = 0; k < 7; ++k) parts.push_back({30 + 10 * k, 39 + 10 * k, 3, 30 + 10 * k});
    std::vector<std::pair<std::string, u32>> settings;
    for (u32 j = 0; j < 16; ++j) {
        const std::string n = "QMP Partition " + std::to_string(j + 1) + " ";
        settings.push_back({n + "Start", j < parts.size() ? parts[j].start : 0xFFFFFFFFu});
        settings.push_back({n + "End", j < parts.size() ? parts[j].end : 0xFFFFFFFFu});
        settings.push_back({n + "Length", j < parts.size() ? parts[j].length : 0});
    }
    const nandprog::Job job = SchemeJob(267, 100, settings, {{}, {3}, {5, 15}, {12, 95}});
    const JobRun r = RunJob(job, "avaya");
    ASSERT_EQ(nandprog::exitCode(r.outcome), 0) << r.log;
    constexpr u32 kMainPerBlock = nandprog::kDevicePages * 2048;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        const std::set<u32> bad(job.bad.at(s).begin(), job.bad.at(s).end());
        const std::vector<u8> dump = ReadFile(r.dir / ("socket" + std::to_string(s) + ".bin"));
        ASSERT_EQ(dump.size(), std::size_t(nandprog::kDeviceBlocks) * kBlockBytes);
        // The model: every data block of a partition (and block 0) on its skip place, the rest erased.
        std::vector<int> want(nandprog::kDeviceBlocks, -1);
        want[avaya::Skip(bad, 0)] = 0;
        for (const Layout& p : parts)
            for (u32 x = p.start; x < p.start + p.length; ++x) want[avaya::Skip(bad, x)] = static_cast<int>(x);
        for (u32 phys = 0; phys < nandprog::kDeviceBlocks; ++phys) {
            if (bad.count(phys)) continue;
            const u8* got = dump.data() + std::size_t(phys) * kBlockBytes;
            u32 from = 0;
            if (want[phys] == 0) from = nandprog::kDevicePageBytes;  // page 0 is the head
            if (want[phys] < 0) {
                ASSERT_TRUE(std::all_of(got, got + kBlockBytes, [](u8 v) { return v == 0xFF; })) << phys;
            } else {
                const u8* src = r.image.data() + std::size_t(want[phys]) * kBlockBytes;
                ASSERT_TRUE(std::equal(got + from, got + kBlockBytes, src + from)) << phys;
            }
        }
        // The head: magic, count; entry e starts where e - 1's room ends; rooms reach each
        // partition's translated end; the rest of the main area erased; the spare's marker bytes.
        const u8* head = dump.data() + std::size_t(avaya::Skip(bad, 0)) * kBlockBytes;
        EXPECT_EQ(LoadLE32Bytes(head), 0xB005F1ADu);
        EXPECT_EQ(LoadLE32Bytes(head + 4), 9u);
        u32 start = avaya::Skip(bad, 0) * kMainPerBlock;
        for (u32 e = 0; e < 9; ++e) {
            const u8* entry = head + 8 + 28 * e;
            const u32 room = (avaya::Skip(bad, parts[e].end) - start / kMainPerBlock + 1) * kMainPerBlock;
            EXPECT_EQ(LoadLE32Bytes(entry), start) << e;
            EXPECT_EQ(LoadLE32Bytes(entry + 4), parts[e].length * kMainPerBlock) << e;
            EXPECT_EQ(LoadLE32Bytes(entry + 8), room) << e;
            start += room;
        }
        EXPECT_STREQ(reinterpret_cast<const char*>(head + 8 + 28 * 8 + 12), "AvayaFS");
        EXPECT_TRUE(std::all_of(head + 428, head + 2048, [](u8 v) { return v == 0xFF; }));
        EXPECT_EQ(head[2049], 0x85);
        EXPECT_EQ(head[2050], 0x19);
    }
    fs::remove_all(r.dir);
}
