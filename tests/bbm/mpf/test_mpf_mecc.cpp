// "MPF MECC" (234): the switchable table partition, the table pages with the
// split-layout Hamming code in the controller's first units, the read-back of
// those pages at the next power-up, and the event-log level.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Checksums.h"
#include "mpf/BBMgr_MPF_MECC.h"
#include "mpf_test_util.h"

#include <unistd.h>

namespace {

using namespace mpftest;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

const std::vector<Part> kParts{{0, 99, 90}, {100, 1019, 900}, {1020, 1023, 4}};

/// The table page model: map from byte 0 (two bits per block, stepping over bytes
/// 512 to 527), signature block at 512, the code of units 0 and 1 at 519 and 1047.
std::vector<u8> ModelTable(const std::set<u32>& bad, bool main) {
    std::vector<u8> page(2112, 0xFF);
    for (u32 b : bad) {
        u32 at = b / 4;
        if (at >= 512) at += 16;
        page[at] &= static_cast<u8>(~(3u << (2 * (b % 4))));
    }
    const char* sig = main ? "Bbt0" : "1tbB";
    std::copy(sig, sig + 4, page.begin() + 512);
    page[516] = 0x01;
    ComputeECC_V1(page.data(), page.data() + 519, 512);
    ComputeECC_V1(page.data() + 528, page.data() + 528 + 519, 512);
    return page;
}

TEST(MpfMecc, WithTablesTheLastPartitionHoldsThemOnItsTopGoodBlocks) {
    bench::SchemeBench b(234);
    SetQmp(b, kParts);
    b.setting("BBT Enabled", 0);
    const std::set<u32> bad2{5, 1023};
    b.badBlocks(2, {5, 1023});
    ASSERT_TRUE(b.build());
    EXPECT_THAT(b.host().eventLog(), Contains(HasSubstr("Bbt-P?:0 dbg:1")));
    for (u32 blk = 0; blk < 1024; ++blk)
        ASSERT_EQ(b.host().selected(1, blk), blk < 90 || (blk >= 100 && blk < 1000) || blk >= 1020) << blk;
    EXPECT_EQ(b.scheme()->GetNumBlocksPreProg(), 1);
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    b.expectMap(0, {{1023, 1023}, {1022, 1022}, {1020, 1020}, {5, 5}});
    b.expectMap(2, {{1023, 1022}, {1022, 1021}, {1021, 1020}, {5, 6}});
    EXPECT_THAT(Translate(b.scheme(), 1020), ElementsAre(1020u, 1020u, kNone, 1020u));
    EXPECT_THAT(b.host().eventLog(), Contains("Mapped socket: 2  BB/PP-table blocks to: 1022 "));
    // Level 1 loses a table partition's fourth block on socket 2: the socket fails.
    EXPECT_THAT(b.host().eventLog(), Contains("Too many bad (1) blocks in partition 2 on DUT2"));
    for (unsigned s : {0u, 2u}) {
        SCOPED_TRACE(s);
        const std::set<u32> bad = s == 2 ? bad2 : std::set<u32>{};
        const u32 mainAt = s == 2 ? 1022 : 1023, mirrorAt = s == 2 ? 1021 : 1022;
        EXPECT_THAT(b.pageBytes(s, mainAt, 0), ElementsAreArray(ModelTable(bad, true)));
        EXPECT_THAT(b.pageBytes(s, mirrorAt, 0), ElementsAreArray(ModelTable(bad, false)));
        EXPECT_EQ(b.pageBytes(s, mainAt, 1), b.imagePage(1023, 1));  // later pages carry the image
    }
    EXPECT_THAT(b.host().eventLog(), Contains(HasSubstr("ecc-tbl1Check")));
    EXPECT_THAT(b.host().eventLog(), Not(Contains(HasSubstr("ecc-tbl0Check"))));
    EXPECT_THAT(b.host().eventLog(), Not(Contains(HasSubstr("Adding B.Blk#"))));
}

TEST(MpfMecc, WithoutTablesEveryPartitionSkipsAndTheLastBlocksCarryTheImage) {
    bench::SchemeBench b(234);
    SetQmp(b, kParts);
    b.setting("BBT Enabled", 1);
    b.badBlocks(1, {1021});
    ASSERT_TRUE(b.build());
    EXPECT_EQ(b.scheme()->GetNumBlocksPreProg(), 0);
    for (u32 blk : {1020u, 1021u, 1022u, 1023u}) EXPECT_TRUE(b.host().selected(1, blk)) << blk;
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    b.expectMap(1, {{1020, 1020}, {1021, 1022}, {1022, 1023}});
    // The partition has no reserve left for its fourth block: the shortage of the skip.
    EXPECT_THAT(b.host().eventLog(), Contains("Not enough blocks in partition 2 on DUT3 \n"));
    EXPECT_EQ(b.pageBytes(0, 1023, 0), b.imagePage(1023, 0));
    EXPECT_EQ(b.pageBytes(0, 1022, 0), b.imagePage(1022, 0));
}

TEST(MpfMecc, ATableWrittenBeforeIsReadBackAtTheNextPowerUp) {
    bench::SchemeBench first(234);
    SetQmp(first, kParts);
    first.setting("BBT Enabled", 0);
    first.badBlocks(3, {7, 300});
    ASSERT_TRUE(first.build());
    ASSERT_EQ(first.powerUp(), 0);
    ASSERT_TRUE(first.program());
    // The devices as the first job left them; their factory marks are gone.
    bench::SchemeBench again(234);
    SetQmp(again, kParts);
    again.setting("BBT Enabled", 0);
    again.devices([&first](unsigned s, u32 blk, u32 page) { return first.pageBytes(s, blk, page); });
    ASSERT_TRUE(again.build());
    ASSERT_EQ(again.powerUp(), 0);
    // Only the table knows blocks 7 and 300.
    ASSERT_TRUE(again.program());
    again.expectMap(3, {{7, 8}, {299, 299}, {300, 301}});
    EXPECT_TRUE(again.ok()) << again.report();
}

struct MeccMissing {
    const char* name;
    std::optional<u32> value;
    const char* text;
};
class MpfMeccSwitch : public ::testing::TestWithParam<MeccMissing> {};

TEST_P(MpfMeccSwitch, AMissingOrUnknownSwitchIsRefusedAndNothingIsBuilt) {
    bench::SchemeBench b(234);
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    SetQmp(b, kParts);
    if (GetParam().value) b.setting("BBT Enabled", *GetParam().value);
    b.build();
    ASSERT_EQ(b.host().errors().size(), 1u);
    EXPECT_EQ(b.host().errors()[0].code, 553u);
    EXPECT_THAT(b.host().errors()[0].text.value_or(""), HasSubstr(GetParam().text));
    for (u32 blk = 0; blk < 1024; ++blk) ASSERT_FALSE(b.host().selected(1, blk)) << blk;
    EXPECT_EQ(b.powerUp(), 0);
    EXPECT_THAT(Translate(b.scheme(), 1023), ::testing::Each(kNone));
}

INSTANTIATE_TEST_SUITE_P(Cases, MpfMeccSwitch,
                         ::testing::Values(MeccMissing{"Missing", std::nullopt, "Missing parameter: BBT Enabled"},
                                           MeccMissing{"Two", 2u, "BBT Enabled = 2"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(MpfMecc, AboveLevelOneEveryBlockAndBothCodesAreListed) {
    bench::SchemeBench b(234);
    SetQmp(b, kParts);
    b.setting("BBT Enabled", 0).setting("Debug Messages in Eventlog", 2);
    b.badBlocks(0, {9});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_THAT(b.host().eventLog(), Contains("Dut: 4 Tbl:1: Adding B.Blk#    9 loc:   2 dat:f3  1"));
    EXPECT_THAT(b.host().eventLog(), Contains(HasSubstr("ecc-tbl0Check")));
}

// --- end to end ------------------------------------------------------------------------------

namespace fs = std::filesystem;

const std::vector<Part> kJobParts{{0, 19, 15}, {20, 1009, 5}, {1010, 1023, 4}};

/// Each socket's dump: the first two partitions skipped onto their good blocks,
/// logical 1023 to 1020 on the four highest good blocks with the main and the
/// mirror table in page 0 of the first two, every other block erased.
void ExpectMeccDump(const fs::path& file, const std::vector<u8>& image, const std::set<u32>& bad) {
    std::ifstream f(file, std::ios::binary);
    const std::vector<u8> dump{std::istreambuf_iterator<char>(f), {}};
    const std::size_t page = nandprog::kDevicePageBytes, block = nandprog::kDevicePages * page;
    ASSERT_EQ(dump.size(), nandprog::kDeviceBlocks * block);
    std::vector<int> want(nandprog::kDeviceBlocks, -1);
    for (u32 j = 0; j < 2; ++j)
        for (u32 log = kJobParts[j].start; log < kJobParts[j].start + kJobParts[j].length; ++log)
            if (const auto phys = ModelBlock(bad, kJobParts[j], log)) want[*phys] = static_cast<int>(log);
    std::vector<u32> top;
    for (u32 b = 1023; top.size() < 4; --b)
        if (!bad.count(b)) top.push_back(b);
    for (u32 k = 0; k < 4; ++k) want[top[k]] = static_cast<int>(1023 - k);
    for (u32 phys = 0; phys < nandprog::kDeviceBlocks; ++phys) {
        if (bad.count(phys)) continue;
        const u8* got = dump.data() + phys * block;
        const u8* src = want[phys] < 0 ? nullptr : image.data() + std::size_t(want[phys]) * block;
        if (phys == top[0] || phys == top[1]) {
            const std::vector<u8> table = ModelTable(bad, phys == top[0]);
            ASSERT_TRUE(std::equal(table.begin(), table.end(), got)) << "table page on block " << phys;
            ASSERT_TRUE(std::equal(got + page, got + block, src + page)) << phys;
        } else if (!src) {
            ASSERT_TRUE(std::all_of(got, got + block, [](u8 v) { return v == 0xFF; })) << "block " << phys;
        } else {
            ASSERT_TRUE(std::equal(got, got + block, src)) << "block " << phys << " vs image " << want[phys];
        }
    }
}

TEST(MpfMeccEndToEnd, WritesBothTablesAndReprogramsItsOwnDumpsFromThem) {
    const std::vector<std::vector<u32>> bad = {{}, {3, 30}, {20, 21, 22}, {19, 1021, 1023}};
    // The image reaches the device's last block: the engine programs no page past it.
    nandprog::Job job = FourSocketJob(234, nandprog::kDeviceBlocks, 5, bad);
    job.set("BBT Enabled", "0");
    job.set("bad block detection", "2");  // fresh devices: the engine's own mark scan
    SetQmp(job, kJobParts);
    const std::vector<u8> image = nandprog::generateImage(*job.generateBlocks, job.seed);
    const fs::path first = fs::temp_directory_path() / ("mpf_mecc_1_" + std::to_string(::getpid()));
    const fs::path second = fs::temp_directory_path() / ("mpf_mecc_2_" + std::to_string(::getpid()));
    std::string log;
    const nandprog::JobOutcome a = RunTo(job, first, &log);
    ASSERT_EQ(nandprog::exitCode(a), 0) << log;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "first job, socket " << s);
        ExpectMeccDump(first / ("socket" + std::to_string(s) + ".bin"), image, {bad[s].begin(), bad[s].end()});
    }
    nandprog::Job again = job;
    again.bad.clear();  // the devices come from the dumps: the tables give their bad blocks back
    again.loadDir = first.string();
    const nandprog::JobOutcome b = RunTo(again, second, &log);
    ASSERT_EQ(nandprog::exitCode(b), 0) << log;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "second job, socket " << s);
        EXPECT_TRUE(b.sockets[s].pass) << log;
        EXPECT_EQ(b.sockets[s].badFound, bad[s]);
        ExpectMeccDump(second / ("socket" + std::to_string(s) + ".bin"), image, {bad[s].begin(), bad[s].end()});
    }
    fs::remove_all(first);
    fs::remove_all(second);
}

}  // namespace
