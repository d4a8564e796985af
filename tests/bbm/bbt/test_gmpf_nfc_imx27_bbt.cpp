// "Generic MPF IMX27 BBT" (270) on the scheme bench: the partitions kept out
// of the last four blocks, the two tables on the highest good blocks among
// them, the table page with the controller's Hamming codes, its read-back, and
// end to end through nandprog (then programmed again from the dumps).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

#include "../mpf/mpf_test_util.h"
#include "Imx31Ecc.h"

namespace {

using namespace mpftest;
namespace fs = std::filesystem;

constexpr u32 kPageBytes = 2112;
const std::vector<Part> kParts = {{0, 19, 10}, {20, 1019, 900}};

/// The table page as the target reads it: the map from byte 0, the signature
/// block at 512, the code of bytes 0..511 at 518 and of bytes 512..514 at 521.
std::vector<u8> Imx27Page(const char* sig, const std::set<u32>& bad) {
    std::vector<u8> p(kPageBytes, 0xFF);
    for (u32 b : bad) p[b / 4] &= static_cast<u8>(~(3u << (2 * (b % 4))));
    std::memcpy(&p[512], sig, 4);
    p[516] = 0x01;
    const u32 e = make_ecc_512byte(p.data());
    const u32 r = make_ecc_3byte(&p[512]);
    p[518] = static_cast<u8>(e), p[519] = static_cast<u8>(e >> 8), p[520] = static_cast<u8>(e >> 16);
    p[521] = static_cast<u8>(r), p[522] = static_cast<u8>(r >> 8);
    return p;
}

struct TopCase {
    const char* name;
    std::vector<u32> bad;
    std::vector<u32> tables;  ///< main, mirror (empty: the socket fails)
};

class Imx27Tables : public ::testing::TestWithParam<TopCase> {};

TEST_P(Imx27Tables, TheTwoHighestGoodOfTheLastFourBlocksTakeTheTables) {
    const TopCase& c = GetParam();
    bench::SchemeBench b(270);
    SetQmp(b, kParts);
    b.badBlocks(2, c.bad).badBlocks(0, {5, 6});
    ASSERT_TRUE(b.build());
    for (u32 blk = 0; blk < 1024; ++blk)
        ASSERT_EQ(b.host().selected(1, blk), blk < 10 || (blk >= 20 && blk < 920) || blk >= 1022) << blk;
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    const std::set<u32> bad(c.bad.begin(), c.bad.end());
    EXPECT_EQ(b.pageBytes(0, 1023, 0), Imx27Page("Bbt0", {5, 6}));
    EXPECT_EQ(b.pageBytes(0, 1023, 0)[1], 0xC3);
    EXPECT_EQ(b.pageBytes(0, 1022, 0), Imx27Page("1tbB", {5, 6}));
    EXPECT_TRUE(b.pageBytes(0, 1023, 1).empty()) << "a table block holds page 0 only";
    const auto fails = b.host().failReports();
    if (c.tables.empty()) {
        ASSERT_EQ(fails.size(), 1u);
        EXPECT_EQ(fails[0].mask, 0x4);
        EXPECT_EQ(fails[0].address, static_cast<u32>(c.bad.size()));
        EXPECT_EQ(fails[0].data, 0x5555);
        EXPECT_TRUE(b.host().eventLogContains("Too many bad (" + std::to_string(c.bad.size()) +
                                              ") blocks in BBTs reserved blocks on DUT2"));
        return;
    }
    EXPECT_TRUE(fails.empty());
    EXPECT_EQ(b.pageBytes(2, c.tables[0], 0), Imx27Page("Bbt0", bad));
    EXPECT_EQ(b.pageBytes(2, c.tables[1], 0), Imx27Page("1tbB", bad));
    EXPECT_TRUE(b.host().eventLogContains("SKT:2 BBT[0] mapped 1023 --> " + std::to_string(c.tables[0]) +
                                          ", BBT[1] mapped 1022 --> " + std::to_string(c.tables[1])));
}

INSTANTIATE_TEST_SUITE_P(Cases, Imx27Tables,
                         ::testing::Values(TopCase{"NoneBad", {}, {1023, 1022}},
                                           TopCase{"LastAndThirdBad", {1023, 1021}, {1022, 1020}},
                                           TopCase{"ThreeBad", {1023, 1022, 1020}, {}},
                                           TopCase{"AllFourBad", {1020, 1021, 1022, 1023}, {}}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Imx27Bbt, PartitionsMayNotReachTheTableBlocks) {
    struct Case {
        std::vector<Part> parts;
        const char* words;  ///< null: accepted
    };
    const std::vector<Case> cases = {
        {{{0, 19, 10}, {20, 1019, 900}}, nullptr},
        {{{0, 19, 10}, {20, 1020, 900}}, "There are no enough blocks for BBTs."},
        {{{0, 19, 21}, {20, 1019, 900}}, "Partition length exceeds partition size."},
        {{}, "No partition is used:"},
        {{{0, 19, 10}, {kNone, kNone, 0}, {30, 40, 5}}, "Partition overlap."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words != nullptr ? c.words : "accepted");
        bench::SchemeBench b(270);
        SetQmp(b, c.parts);
        b.host().setErrorMode(sim::SimHost::ErrorMode::Return);
        ASSERT_TRUE(b.build());
        if (c.words == nullptr) {
            EXPECT_TRUE(b.host().errorCodes().empty());
            continue;
        }
        ASSERT_EQ(b.host().errorCodes(), std::vector<u32>{553});
        EXPECT_THAT(*b.host().errors()[0].text, ::testing::StartsWith(c.words));
        for (u32 blk = 0; blk < 1024; ++blk) ASSERT_FALSE(b.host().selected(1, blk)) << blk;
    }
}

TEST(Imx27Bbt, ANullAllocationRaises553) {
    bench::SchemeBench b(270);
    SetQmp(b, kParts);
    b.host().setErrorMode(sim::SimHost::ErrorMode::Return);
    b.host().failAlloc(true);
    b.build();
    const std::vector<u32> codes = b.host().errorCodes();
    ASSERT_FALSE(codes.empty());
    for (u32 code : codes) EXPECT_EQ(code, 553u);
}

TEST(Imx27Bbt, ADeviceWithOnlyItsMirrorReadableIsAccepted) {
    const std::vector<u8> mirror = Imx27Page("1tbB", {77, 1023});
    std::vector<u8> brokenMain = Imx27Page("Bbt0", {77, 1023});
    for (u32 k = 0; k < 6; ++k) brokenMain[100 + 9 * k] ^= 0x01;  // more than the code corrects
    bench::SchemeBench b(270);
    SetQmp(b, kParts);
    b.activeMask(0x3);
    // Socket 0: the main table on 1022 unreadable, the mirror on 1021; socket 1 fresh.
    b.devices([&](unsigned s, u32 blk, u32 page) {
        if (s != 0 || page != 0) return std::vector<u8>{};
        if (blk == 1022) return brokenMain;
        if (blk == 1021) return mirror;
        return std::vector<u8>{};
    });
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    EXPECT_EQ(BadIn(b.badBlockMap(), 0), (std::set<u32>{77, 1023}));
    EXPECT_TRUE(b.host().eventLogContains("fails its code; table refused"));
    const auto fails = b.host().failReports();
    ASSERT_EQ(fails.size(), 1u);
    EXPECT_EQ(fails[0].mask, 0x2);
    EXPECT_EQ(fails[0].address, 0x4242u);
}

// --- end to end ------------------------------------------------------------------------------

constexpr u32 kPage = nandprog::kDevicePageBytes;
constexpr u32 kBlockBytes = nandprog::kDevicePages * kPage;

void ExpectImx27Dump(const std::vector<u8>& dump, const std::vector<u8>& image, const std::set<u32>& bad) {
    ASSERT_EQ(dump.size(), std::size_t(1024) * kBlockBytes);
    std::vector<int> want(1024, -1);
    for (const Part& p : kParts) {
        u32 k = 0;
        for (u32 phys = p.start; phys <= p.end && k < p.length; ++phys)
            if (!bad.count(phys)) want[phys] = static_cast<int>(p.start + k++);
    }
    std::vector<u32> tables;
    for (u32 phys = 1023; phys >= 1020 && tables.size() < 2; --phys)
        if (!bad.count(phys)) tables.push_back(phys);
    ASSERT_EQ(tables.size(), 2u);
    for (u32 phys = 0; phys < 1024; ++phys) {
        if (bad.count(phys)) continue;
        const u8* got = dump.data() + std::size_t(phys) * kBlockBytes;
        u32 from = 0;
        if (phys == tables[0] || phys == tables[1]) {
            const std::vector<u8> page = Imx27Page(phys == tables[0] ? "Bbt0" : "1tbB", bad);
            ASSERT_TRUE(std::equal(page.begin(), page.end(), got)) << "table page of block " << phys;
            from = kPage;
        }
        if (want[phys] < 0) {
            ASSERT_TRUE(std::all_of(got + from, got + kBlockBytes, [](u8 v) { return v == 0xFF; })) << phys;
        } else {
            const u8* src = image.data() + std::size_t(want[phys]) * kBlockBytes;
            ASSERT_TRUE(std::equal(got, got + kBlockBytes, src)) << "block " << phys;
        }
    }
}

TEST(Imx27EndToEnd, FourSocketsMatchTheModelAndAreFoundAgainFromTheirTables) {
    const std::vector<std::vector<u32>> bad = {{}, {3, 30}, {200, 201, 202}, {1023, 1021, 8}};
    const auto job = [](const std::vector<std::vector<u32>>& b) {
        nandprog::Job j = FourSocketJob(270, 1024, 13, b);
        SetQmp(j, kParts);
        j.set("bad block detection", "2");
        return j;
    };
    const fs::path first = fs::temp_directory_path() / ("imx27_e2e_1_" + std::to_string(::getpid()));
    const fs::path second = fs::temp_directory_path() / ("imx27_e2e_2_" + std::to_string(::getpid()));
    std::string log;
    const nandprog::JobOutcome o = RunTo(job(bad), first, &log);
    ASSERT_EQ(nandprog::exitCode(o), 0) << log;
    const std::vector<u8> image = nandprog::generateImage(1024, 13);
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        ExpectImx27Dump(ReadFile(first / ("socket" + std::to_string(s) + ".bin")), image,
                        std::set<u32>(bad[s].begin(), bad[s].end()));
    }
    // The factory marks gone: only the tables know the bad blocks now.
    e2e::EraseFactoryMarks(first, bad, kBlockBytes, kPage);
    nandprog::Job again = job({{}, {}, {}, {}});
    again.loadDir = first.string();
    const nandprog::JobOutcome o2 = RunTo(again, second, &log);
    ASSERT_EQ(nandprog::exitCode(o2), 0) << log;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        std::vector<u32> want = bad[s];
        std::sort(want.begin(), want.end());
        EXPECT_EQ(o2.sockets[s].badFound, want);
        ExpectImx27Dump(ReadFile(second / ("socket" + std::to_string(s) + ".bin")), image,
                        std::set<u32>(bad[s].begin(), bad[s].end()));
    }
    fs::remove_all(first);
    fs::remove_all(second);
}

}  // namespace
