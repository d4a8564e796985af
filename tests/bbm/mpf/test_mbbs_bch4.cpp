// The second multi bad block scheme: the U-Boot groups and the skip run, the
// BCH-coded table page and its device layout, the table's place in the area,
// its read-back and versions, the must-be-good blocks and the refused settings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "Bch4bitsM13.h"
#include "Job.h"
#include "Report.h"
#include "Runner.h"
#include "mpf/BBMgr_MBBS_MPF_BCH4.h"
#include "mpf_test_util.h"

namespace {

using namespace mpftest;
using ::testing::Contains;
using ::testing::HasSubstr;

constexpr u32 kPage = 2112;

/// U-Boot run = partition 0 (blocks 0..5, groups of 3), partition 1 skipped (20..99).
void SetUp249(bench::SchemeBench& b) {
    const std::array<std::array<u32, 3>, 2> parts = {{{0, 6, 6}, {20, 60, 80}}};
    for (u32 i = 0; i < parts.size(); ++i) {
        const std::string n = "ALG_MBBS: Partition " + std::to_string(i) + " ";
        b.setting(n + "Start", parts[i][0]).setting(n + "Length", parts[i][1]).setting(n + "Size", parts[i][2]);
    }
}

/// The device page of a table, built here: map from byte 0, the codes and the
/// signature in the logical spare, then interleaved per 512 bytes.
std::vector<u8> DevicePage(const std::set<u32>& bad, const char* magic, u8 version) {
    std::vector<u8> logic(kPage, 0xFF);
    for (u32 b : bad) logic[b / 4] = static_cast<u8>(logic[b / 4] & ~(3u << (2 * (b % 4))));
    std::copy(magic, magic + 4, logic.begin() + 2048 + 56);
    logic[2048 + 60] = version;
    for (u32 q = 0; q < 4; ++q) BCH_4bits_m13(logic.data() + 512 * q, logic.data() + 2048 + 8 * q, 512, 8);
    std::vector<u8> phys(kPage);
    for (u32 q = 0; q < 4; ++q) {
        std::copy_n(logic.begin() + 512 * q, 512, phys.begin() + 520 * q);
        std::copy_n(logic.begin() + 2048 + 8 * q, 8, phys.begin() + 520 * q + 512);
    }
    std::copy_n(logic.begin() + 2080, 32, phys.begin() + 2080);
    return phys;
}

TEST(MbbsBch4Page, TheDevicePageInterleavesTheUnitsAndTheirBchCodes) {
    bench::SchemeBench b(249);
    SetUp249(b);
    b.badBlocks(1, {30, 33, 1000});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    // A fresh table: version 0xFF, the socket's own bad blocks, page 0 only.
    EXPECT_EQ(b.pageBytes(1, 1023, 0), DevicePage({30, 33, 1000}, "Bbt0", 0xFF));
    EXPECT_EQ(b.pageBytes(1, 1022, 0), DevicePage({30, 33, 1000}, "1tbB", 0xFF));
    EXPECT_EQ(b.pageBytes(0, 1023, 0), DevicePage({}, "Bbt0", 0xFF));
    EXPECT_TRUE(b.pageBytes(1, 1023, 1).empty()) << "pages 1 to 63 of a table block are not programmed";
    // The conversions are each other's inverse.
    auto* s = static_cast<BBMgr_MBBS_MPF_BCH4*>(b.scheme());
    std::vector<u8> logic(kPage), phys = DevicePage({5}, "Bbt0", 3), back(kPage);
    s->ConvertPhysicalPageToLogicPage(phys.data(), logic.data());
    s->ConvertLogicPageToPhysicalPage(logic.data(), back.data());
    EXPECT_EQ(back, phys);
    EXPECT_EQ(logic[2048 + 60], 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(phys.data()) + 2104, 4), "Bbt0");
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    s->ConvertLogicPageToPhysicalPage(nullptr, back.data());
    EXPECT_THAT(b.host().errors().back().text.value_or(""),
                HasSubstr("ConvertLogicPageToPhysicalPage() Parameter error"));
}

TEST(MbbsBch4Map, UBootGroupsStayInPlaceAndThePartitionsAfterSkip) {
    bench::SchemeBench b(249);
    SetUp249(b);
    b.badBlocks(0, {1, 21});
    b.badBlocks(2, {3, 4, 5});  // the second group has no good block
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    EXPECT_THAT(Translate(b.scheme(), 1), ::testing::ElementsAre(kNone, 1u, 1u, 1u));
    EXPECT_THAT(Translate(b.scheme(), 0), ::testing::ElementsAre(0u, 0u, 0u, 0u));
    EXPECT_EQ(Translate(b.scheme(), 21)[0], 22u);
    EXPECT_EQ(Translate(b.scheme(), 3)[2], kNone);
    EXPECT_THAT(b.host().eventLog(), Contains("Not enough blocks in partition 0 on SKT 2 \n"));
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
}

TEST(MbbsBch4Map, TheTableGoesToTheFirstTwoGoodBlocksOfItsArea) {
    bench::SchemeBench b(249);
    SetUp249(b);
    b.badBlocks(1, {1022, 1023});
    b.badBlocks(2, {1020, 1021, 1022, 1023});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    EXPECT_THAT(Translate(b.scheme(), 1023), ::testing::ElementsAre(1023u, 1021u, kNone, 1023u));
    EXPECT_THAT(Translate(b.scheme(), 1022), ::testing::ElementsAre(1022u, 1020u, kNone, 1022u));
    EXPECT_THAT(b.host().eventLog(), Contains("Not enough blocks to store BBTable on SKT 2 \n"));
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    EXPECT_EQ(b.pageBytes(1, 1021, 0), DevicePage({1022, 1023}, "Bbt0", 0xFF));
}

TEST(MbbsBch4MustBeGood, ASocketWithAListedBlockBadFails) {
    bench::SchemeBench b(249);
    SetUp249(b);
    b.setting("Good Block 0 number", 7).setting("Good Block 1 number", 9);
    b.badBlocks(1, {7});
    ASSERT_TRUE(b.build());
    b.host().setReportAnswer(false);
    EXPECT_EQ(b.powerUp(), 1);
    EXPECT_THAT(b.host().eventLog(), Contains("0. block 7 must be good"));
    EXPECT_THAT(b.host().eventLog(), Contains("Dut 1 found bad block at 7"));
    ASSERT_EQ(b.host().failReports().size(), 1u);
    EXPECT_EQ(b.host().failReports()[0].mask, 0x02);
    EXPECT_EQ(b.host().failReports()[0].data, 0xFFu);
}

// --- read-back and versions ----------------------------------------------------------------

struct VersionCase {
    const char* name;
    std::optional<u8> found;  ///< the version of the tables on the devices (none: fresh)
    std::optional<u32> initVersion;
    u8 written;
};

class MbbsBch4Versions : public ::testing::TestWithParam<VersionCase> {};

TEST_P(MbbsBch4Versions, AFoundTableIsKeptAndItsVersionRaised) {
    const VersionCase& c = GetParam();
    const std::set<u32> listed = {40, 41};  // only the table tells: the devices show no marks
    bench::SchemeBench b(249);
    SetUp249(b);
    if (c.initVersion) b.setting("MBBS BCH4: BB-Table Init Version", *c.initVersion);
    b.devices([&](unsigned s, u32 blk, u32 page) {
        if (!c.found || page != 0 || blk != 1023) return std::vector<u8>{};
        return DevicePage(s == 3 ? listed : std::set<u32>{}, "Bbt0", *c.found);
    });
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    EXPECT_EQ(static_cast<BBMgr_MBBS_MPF_BCH4*>(b.scheme())->TablesFound() & 0xF, c.found ? 0xF : 0x0);
    if (c.found) {
        EXPECT_EQ(BadIn(b.badBlockMap(), 3), listed);
    }
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    EXPECT_EQ(b.pageBytes(3, 1023, 0), DevicePage(c.found ? listed : std::set<u32>{}, "Bbt0", c.written));
    if (c.found) {
        EXPECT_EQ(Translate(b.scheme(), 40)[3], 42u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MbbsBch4Versions,
                         ::testing::Values(VersionCase{"Fresh", {}, {}, 0xFF}, VersionCase{"FreshInit", {}, 2u, 2},
                                           VersionCase{"Found5", 5, {}, 6}, VersionCase{"Found5Init2", 5, 2u, 2},
                                           VersionCase{"FoundFF", 0xFF, {}, 0x00}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(MbbsBch4ReadBack, ATableListingMoreBadBlocksThanAllowedIsNotTaken) {
    std::set<u32> many;
    for (u32 k = 0; k < 30; ++k) many.insert(200 + k);
    bench::SchemeBench b(249);
    SetUp249(b);
    b.devices([&](unsigned, u32 blk, u32 page) {
        return page == 0 && blk == 1023 ? DevicePage(many, "Bbt0", 1) : std::vector<u8>{};
    });
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    EXPECT_EQ(static_cast<BBMgr_MBBS_MPF_BCH4*>(b.scheme())->TablesFound() & 0xF, 0);
    EXPECT_TRUE(BadIn(b.badBlockMap(), 0).empty());
}

// Either copy is taken where the walk meets it; a page without a signature is
// not a table, and map bits past the device's last block add nothing.
TEST(MbbsBch4ReadBack, OnlySignedPagesAreTakenAndOnlyTheDevicesBlocksCount) {
    struct Case {
        const char* name;
        u32 at;
        std::vector<u8> page;
        bool taken;
        std::set<u32> bad;
    };
    const Case cases[] = {
        {"MainOn1023", 1023, DevicePage({40, 41}, "Bbt0", 1), true, {40, 41}},
        {"MirrorOn1022", 1022, DevicePage({40}, "1tbB", 1), true, {40}},
        {"BrokenSignature", 1023, DevicePage({40}, "Bbt1", 1), false, {}},
        {"MapBitsPastTheDevice", 1023, DevicePage({40, 1024, 5000, 8191}, "Bbt0", 1), true, {40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bench::SchemeBench b(249);
        SetUp249(b);
        b.devices([&](unsigned, u32 blk, u32 page) {
            return page == 0 && blk == c.at ? c.page : std::vector<u8>{};
        });
        ASSERT_TRUE(b.build());
        ASSERT_EQ(b.powerUp(), 0);
        EXPECT_EQ(static_cast<BBMgr_MBBS_MPF_BCH4*>(b.scheme())->TablesFound() & 0xF, c.taken ? 0xF : 0x0);
        for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(BadIn(b.badBlockMap(), s), c.bad) << s;
    }
}

// --- refused settings ------------------------------------------------------------------------

struct RefusedCase {
    const char* name;
    std::vector<std::pair<std::string, u32>> settings;
    const char* text;
};

class MbbsBch4Refused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(MbbsBch4Refused, IsRefusedAtInitializeAndNothingIsProgrammed) {
    bench::SchemeBench b(249);
    SetUp249(b);
    for (const auto& [n, v] : GetParam().settings) b.setting(n, v);
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    b.build();
    ASSERT_FALSE(b.host().errors().empty());
    EXPECT_EQ(b.host().errors()[0].code, 553u);
    EXPECT_EQ(b.host().errors()[0].file, "..\\BBMgr_MBBS_MPF_BCH4");
    EXPECT_THAT(b.host().errors()[0].text.value_or(""), HasSubstr(GetParam().text));
    for (u32 blk = 0; blk < 1024; ++blk) ASSERT_FALSE(b.host().selected(1, blk)) << blk;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MbbsBch4Refused,
    ::testing::Values(
        RefusedCase{"GroupZero", {{"MBBS BCH4: Blocks Group for U-Boot", 0}}, "Blocks Group for U-Boot is 0"},
        RefusedCase{"LengthNotAMultiple", {{"MBBS BCH4: Blocks Group for U-Boot", 4}}, "U-Boot Size must be multiple"},
        RefusedCase{"RunEndAbove15", {{"ALG_MBBS: BBS 0 partition", 16}}, "BBS Partition index error."},
        RefusedCase{"LocationPastTheDevice", {{"BB-Table location", 1024}}, "reserved block number error."},
        RefusedCase{"OneReserved", {{"BB-Table reserved block number", 1}}, "reserved block number error."},
        RefusedCase{"AreaOverAPartition", {{"BB-Table location", 99}}, "overlap ALG_MBBS: Partition 1"},
        RefusedCase{"PartitionOverTheTablesBlocks", {{"ALG_MBBS: Partition 1 Size", 1003}}, "overlap ALG_MBBS"}),
    [](const auto& p) { return std::string(p.param.name); });

// --- end to end ------------------------------------------------------------------------------

namespace fs = std::filesystem;

/// Each socket's dump: partition 0 in place, partition 1 on its good blocks, the
/// tables on the first two good blocks from 1023 down, everything else erased.
void ExpectBch4Dump(const fs::path& file, const std::vector<u8>& image, const std::set<u32>& bad, u8 version) {
    std::ifstream f(file, std::ios::binary);
    const std::vector<u8> dump{std::istreambuf_iterator<char>(f), {}};
    const std::size_t block = std::size_t(nandprog::kDevicePages) * nandprog::kDevicePageBytes;
    ASSERT_EQ(dump.size(), nandprog::kDeviceBlocks * block);
    std::vector<int> want(nandprog::kDeviceBlocks, -1);
    for (u32 b = 0; b < 6; ++b) want[b] = static_cast<int>(b);
    for (u32 phys = 20, k = 0; k < 60; ++phys)
        if (!bad.count(phys)) want[phys] = static_cast<int>(20 + k++);
    std::vector<u32> tables;
    for (u32 b = 1023; tables.size() < 2; --b)
        if (!bad.count(b)) tables.push_back(b);
    for (u32 phys = 0; phys < nandprog::kDeviceBlocks; ++phys) {
        if (bad.count(phys)) continue;
        const u8* got = dump.data() + phys * block;
        const auto t = std::find(tables.begin(), tables.end(), phys);
        if (t != tables.end()) {
            const std::vector<u8> page = DevicePage(bad, t == tables.begin() ? "Bbt0" : "1tbB", version);
            const auto miss = std::mismatch(page.begin(), page.end(), got);
            ASSERT_TRUE(miss.first == page.end())
                << "table page on block " << phys << " differs at byte " << (miss.first - page.begin()) << ": "
                << int(*miss.first) << " vs " << int(*miss.second);
            ASSERT_TRUE(std::all_of(got + kPage, got + block, [](u8 v) { return v == 0xFF; })) << phys;
        } else if (want[phys] < 0) {
            ASSERT_TRUE(std::all_of(got, got + block, [](u8 v) { return v == 0xFF; })) << "block " << phys;
        } else {
            ASSERT_TRUE(std::equal(got, got + block, image.data() + std::size_t(want[phys]) * block)) << phys;
        }
    }
}

TEST(MbbsBch4EndToEnd, WritesTheTablesAndReprogramsItsOwnDumpsWithTheVersionRaised) {
    const std::vector<std::vector<u32>> bad = {{25}, {}, {30, 31, 500}, {1023}};
    // The engine programs no page past the image: the table blocks need it to reach the
    // device's end. Fresh devices: the engine's own mark scan.
    nandprog::Job job = SchemeJob(249, 1024, {{"bad block detection", 2}}, bad, 7);
    const u32 parts[2][3] = {{0, 6, 6}, {20, 60, 80}};
    for (u32 i = 0; i < 2; ++i) {
        const std::string n = "ALG_MBBS: Partition " + std::to_string(i) + " ";
        job.set(n + "Start", std::to_string(parts[i][0]));
        job.set(n + "Length", std::to_string(parts[i][1]));
        job.set(n + "Size", std::to_string(parts[i][2]));
    }
    const std::vector<u8> image = nandprog::generateImage(*job.generateBlocks, job.seed);
    const fs::path first = fs::temp_directory_path() / ("mbbs_bch4_1_" + std::to_string(::getpid()));
    const fs::path second = fs::temp_directory_path() / ("mbbs_bch4_2_" + std::to_string(::getpid()));
    std::string log;
    const nandprog::JobOutcome a = RunTo(job, first, &log);
    ASSERT_EQ(nandprog::exitCode(a), 0) << log;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "first job, socket " << s);
        ExpectBch4Dump(first / ("socket" + std::to_string(s) + ".bin"), image, {bad[s].begin(), bad[s].end()}, 0xFF);
    }
    nandprog::Job again = job;
    again.bad.clear();  // the devices come from the dumps: the tables keep their bad blocks
    again.loadDir = first.string();
    const nandprog::JobOutcome b = RunTo(again, second, &log);
    ASSERT_EQ(nandprog::exitCode(b), 0) << log;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "second job, socket " << s);
        EXPECT_EQ(b.sockets[s].badFound, bad[s]);
        ExpectBch4Dump(second / ("socket" + std::to_string(s) + ".bin"), image, {bad[s].begin(), bad[s].end()}, 0x00);
    }
    fs::remove_all(first);
    fs::remove_all(second);
}

}  // namespace
