// Partition schemes that change what the Qualcomm-style partition skip
// programs: the valid pages of "Harman Multiple Partition V2 style", the MTD
// area of "BBM_Visteon", the shorter selection of "Marvell File System" and the
// one-to-one partition 0 of "NComputing L300 0.4".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "mpf_test_util.h"

namespace {

using namespace mpftest;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

void SetForm(sim::SimHost& host, u32 first, const std::vector<Part>& parts, u32 entries) {
    for (u32 j = 0; j < entries; ++j) {
        const std::string n = "QMP Partition " + std::to_string(j + first) + " ";
        const Part p = j < parts.size() ? parts[j] : Part{kNone, kNone, 0};
        host.setValue(n + "Start", p.start);
        host.setValue(n + "End", p.end);
        host.setValue(n + "Length", p.length);
    }
}

/// Pages of physical block `phys` that socket s received.
std::set<u32> Programmed(const bench::SchemeBench& b, unsigned s, u32 phys) {
    std::set<u32> out;
    for (u32 page = 0; page < 64; ++page)
        if (!b.pageBytes(s, phys, page).empty()) out.insert(page);
    return out;
}
/// Pages of logical block `log` that socket s received, wherever they went.
u32 PlacedFrom(const bench::SchemeBench& b, unsigned s, u32 log) {
    u32 n = 0;
    for (const auto& [at, page] : b.placed(s)) n += page.log_blk == log;
    return n;
}
std::set<u32> Pages(u32 first, u32 last) {
    std::set<u32> out;
    for (u32 p = first; p <= last; ++p) out.insert(p);
    return out;
}

// --- Harman Multiple Partition V2 style ------------------------------------------------------

const std::vector<Part> kFive = {{0, 9, 5}, {10, 19, 5}, {20, 29, 5}, {30, 39, 5}, {500, 599, 10}};

TEST(HarmanV2, TheValidPagesOfPartitionFiveEndItsLastDataBlockOneAfterTheCount) {
    bench::SchemeBench b(221);
    SetQmp(b, kFive);
    b.setting("QMP Partition 5 validpagecnt", 600);  // 600 - 9 x 64 = 24
    ASSERT_TRUE(b.build());
    EXPECT_TRUE(b.host().errors().empty());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_EQ(Programmed(b, s, 509), Pages(0, 24)) << s;  // page 24 too: the count plus one
        EXPECT_EQ(Programmed(b, s, 508), Pages(0, 63)) << s;
        EXPECT_EQ(Programmed(b, s, 32), Pages(0, 63)) << s;
    }
    // A read delivers every page of the block.
    std::vector<u8> window(64u * 2112, 0x5A);
    ImagePageInfo info{};
    info.beg_data_p = window.data();
    info.end_data_p = window.data() + window.size() - 1;
    info.beg_addr_lo = 509u * 64 * 2112;
    info.beg_sector = 509;
    info.num_sectors = 1;
    for (u32 page : {0u, 24u, 25u, 63u}) {
        u8* dst = nullptr;
        b.scheme()->PageDataGetRead(509, page, dst, info);
        EXPECT_EQ(dst, window.data() + page * 2112) << page;
    }
}

TEST(HarmanV2, FourUsedPartitionsReadNoValidPageCount) {
    bench::SchemeBench b(221);
    SetQmp(b, {kFive.begin(), kFive.begin() + 4});
    ASSERT_TRUE(b.build());
    EXPECT_TRUE(b.host().errors().empty());  // no "validpagecnt" is asked
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(Programmed(b, s, 39 - 5), Pages(0, 63));
}

TEST(HarmanV2, AMissingValidPageCountIsNamed) {
    bench::SchemeBench b(221);
    SetQmp(b, kFive);
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    b.build();
    ASSERT_EQ(b.host().errors().size(), 1u);
    EXPECT_EQ(b.host().errors()[0].text.value_or(""), "Missing parameter: QMP Partition 5 validpagecnt");
}

// --- BBM_Visteon -----------------------------------------------------------------------------

TEST(Visteon, PartitionTwoHundredFiftySixIsReadWithItsNumber) {
    bench::SchemeBench b(265);
    SetForm(b.host(), 1, {{0, 99, 90}}, 256);
    b.host().removeSetting("QMP Partition 256 Length");
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    b.build();
    ASSERT_EQ(b.host().errors().size(), 1u);
    EXPECT_EQ(b.host().errors()[0].text.value_or(""), "Missing parameter: QMP Partition 256 Length");

    bench::SchemeBench ok(265);
    SetForm(ok.host(), 1, {{0, 99, 90}}, 256);
    ASSERT_TRUE(ok.build());
    EXPECT_EQ(ok.host().commits(), 256u);
}

struct MtdCase {
    const char* name;
    std::optional<u32> mtd1;
    bool reported;  ///< socket index 1, short in partition 1, is failed
};
class VisteonMtd : public ::testing::TestWithParam<MtdCase> {};

TEST_P(VisteonMtd, OverflowingBlocksAreLeftOutPerSocketAndOnlyBelowTheMtdAreaFail) {
    bench::SchemeBench b(265);
    SetForm(b.host(), 1, {{0, 99, 95}, {300, 399, 100}}, 256);
    if (GetParam().mtd1) b.setting("MTD1 Start block", *GetParam().mtd1);
    b.badBlocks(1, {10, 11, 12, 13, 14, 15}).badBlocks(0, {350});
    ASSERT_TRUE(b.build());
    EXPECT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    if (GetParam().reported) {
        EXPECT_THAT(b.host().eventLog(), ::testing::Contains("Not enough blocks in partition 0 on SKT 3 \n"));
        ASSERT_EQ(b.host().failReports().size(), 1u);
        EXPECT_EQ(b.host().failReports()[0].mask, 0x02);
    } else {
        EXPECT_TRUE(b.host().failReports().empty());
    }
    // Socket 1's cursor for logical 94 reaches 100: no block, no page; the others get it.
    EXPECT_EQ(Translate(b.scheme(), 94), (std::vector<u32>{94, kNone, 94, 94}));
    EXPECT_EQ(Translate(b.scheme(), 399), (std::vector<u32>{kNone, 399, 399, 399}));
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(PlacedFrom(b, s, 94), s == 1 ? 0u : 64u);
        EXPECT_EQ(PlacedFrom(b, s, 399), s == 0 ? 0u : 64u);
    }
    EXPECT_EQ(b.pageBytes(1, 99, 0), b.imagePage(93, 0));
}

INSTANTIATE_TEST_SUITE_P(Cases, VisteonMtd,
                         ::testing::Values(MtdCase{"NoMtdArea", std::nullopt, false}, MtdCase{"Mtd300", 300, true},
                                           MtdCase{"MtdFromBlock0", 0, false}),
                         [](const auto& p) { return std::string(p.param.name); });

// --- Marvell File System ---------------------------------------------------------------------------

TEST(MarvellFs, AUsedSixteenthPartitionKeepsTheBlocksAfterItsDataAndNothingIsCommitted) {
    std::vector<Part> parts;
    for (u32 j = 0; j < 15; ++j) parts.push_back({50 * j, 50 * j + 49, 40});
    parts.push_back({750, 1023, 151});  // data end at block 900
    bench::SchemeBench b(105);
    SetQmp(b, parts);
    b.setting("Special BB Mark Valid", 1).setting("Bad Block Marker Offset", 9);
    ASSERT_TRUE(b.build());
    EXPECT_TRUE(b.host().errors().empty());
    EXPECT_EQ(b.host().commits(), 0u);
    for (u32 blk = 901; blk < 1024; ++blk) EXPECT_TRUE(b.host().selected(1, blk)) << blk;
    EXPECT_FALSE(b.host().selected(1, 749));
    EXPECT_TRUE(b.host().selected(1, 750));
    std::vector<u16> want(7, 0);
    want[0] = want[5] = 3;
    want[6] = 0x000F;
    EXPECT_THAT(MarkCodes(b.scheme()), ElementsAreArray(want));  // whatever the mark settings say
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
}

TEST(MarvellFs, AShortSocketGetsTheDutText) {
    bench::SchemeBench b(105);
    SetQmp(b, {{0, 9, 5}, {10, 19, 5}, {20, 29, 5}});
    b.badBlocks(0, {20, 21, 22, 23, 24, 25});
    ASSERT_TRUE(b.build());
    EXPECT_EQ(b.powerUp(), 0);
    EXPECT_THAT(b.host().eventLog(), ::testing::Contains("Not enough blocks in partition 2 on DUT4 \n"));
}

// --- NComputing L300 0.4 -------------------------------------------------------------------------

void SetNc(bench::SchemeBench& b, const std::vector<Part>& parts, u32 offset = 0) {
    b.setting("QMP Max Partitions", static_cast<u32>(parts.size()));
    b.setting("QMP Data Offset", offset);
    SetForm(b.host(), 0, parts, static_cast<u32>(parts.size()));
}

TEST(NcL300, PartitionZeroIsOneToOneAndABadBlockThereGetsNoPage) {
    bench::SchemeBench b(182);
    SetNc(b, {{0, 9, 9}});
    b.badBlocks(1, {3}).badBlocks(2, {7});
    ASSERT_TRUE(b.build());
    EXPECT_TRUE(b.host().errors().empty());
    ASSERT_EQ(b.powerUp(), 0);
    EXPECT_TRUE(b.host().failReports().empty());  // block 7 counts for the later partitions only
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    EXPECT_EQ(Translate(b.scheme(), 3), (std::vector<u32>{3, kNone, 3, 3}));
    EXPECT_EQ(Translate(b.scheme(), 4), (std::vector<u32>{4, 4, 4, 4}));
    EXPECT_THAT(Translate(b.scheme(), 9), ::testing::Each(kNone));  // the last block is not mapped
    for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(PlacedFrom(b, s, 3), s == 1 ? 0u : 64u) << s;
    EXPECT_TRUE(Programmed(b, 2, 7).empty());
    EXPECT_EQ(b.pageBytes(0, 3, 5), b.imagePage(3, 5));
}

TEST(NcL300, ABadBlockSevenIsReportedOncePerLaterPartition) {
    bench::SchemeBench b(182);
    SetNc(b, {{0, 9, 9}, {10, 49, 30}, {50, 99, 40}});
    b.badBlocks(2, {7, 12});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    u32 lines = 0;
    for (const auto& l : b.host().eventLog()) lines += l == "Block#7 is bad on DUT2 \n";
    EXPECT_EQ(lines, 2u);
    ASSERT_EQ(b.host().failReports().size(), 2u);
    for (const auto& r : b.host().failReports()) EXPECT_EQ(r.mask, 0x04);
    EXPECT_EQ(Translate(b.scheme(), 12)[2], 13u);  // later partitions skip their bad blocks
    EXPECT_EQ(Translate(b.scheme(), 12)[0], 12u);
}

TEST(NcL300, TheMarkPositionCountsWordsOnSixteenBitDevices) {
    bench::Geometry g;
    g.width = 16;
    g.main_words = 1024;
    g.spare_words = 32;
    bench::SchemeBench b(182, g);
    SetNc(b, {{0, 9, 9}});
    b.setting("BB Mark position", 6);
    ASSERT_TRUE(b.build());
    std::vector<u16> want(64, 0);
    want[0] = want[6] = 1;
    want[63] = 0x000F;
    EXPECT_THAT(MarkCodes(b.scheme()), ElementsAreArray(want));
}

}  // namespace

// --- QMP with Special BB Mark --------------------------------------------------------------------
namespace {

struct MarkPagesCase {
    const char* name;
    std::map<std::string, u32> settings;
    u16 first, pages, location, length;
    const char* locationLine;
    const char* pageLine;
};
class QmpSpecialMark : public ::testing::TestWithParam<MarkPagesCase> {};

TEST_P(QmpSpecialMark, TakesTheMarkSettingsThatFitAndKeepsThePagesInsideTheBlock) {
    const MarkPagesCase& c = GetParam();
    bench::SchemeBench b(219);
    SetQmp(b, {{0, 99, 90}});
    for (const auto& [name, value] : c.settings) b.setting(name, value);
    ASSERT_TRUE(b.build());
    EXPECT_TRUE(b.host().errors().empty());
    EXPECT_EQ(b.scheme()->BB_QueryStyle(), BBMARK_PAGECHECK);
    EXPECT_EQ(b.scheme()->BB_MarkGetNumPages(3), c.pages);
    EXPECT_THAT(b.host().eventLog(), ::testing::Contains(c.locationLine));
    EXPECT_THAT(b.host().eventLog(), ::testing::Contains(c.pageLine));
    for (int i = 0; i < c.pages; ++i) {
        std::vector<u16> expect(2048, 0), mask(2048, 0);
        int page = -1;
        EXPECT_EQ(b.scheme()->BB_MarkQueryPage(i, 3, page, expect.data(), mask.data()), 1);
        EXPECT_EQ(page, c.first + i);
        EXPECT_LT(page, 64);
        for (u32 w = 0; w < 2048; ++w) {
            const bool marked = w >= c.location && w < u32{c.location} + c.length;
            EXPECT_EQ(mask[w], marked ? 0xFF00 : 0xFFFF) << w;
            EXPECT_EQ(expect[w], 0xFFFF) << w;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QmpSpecialMark,
    ::testing::Values(
        MarkPagesCase{"Defaults", {}, 0, 2, 0, 1,
                      "BB location in Main Area: #0(byte or word, depends on device, 0 based), takes #1 bytes\n",
                      "In page #0 to #1, (0 based) of each block\n"},
        MarkPagesCase{"LastTwoPages", {{"BBM location Page within Block", 62}, {"BBM location Pages", 2}}, 62, 2, 0, 1,
                      "BB location in Main Area: #0(byte or word, depends on device, 0 based), takes #1 bytes\n",
                      "In page #62 to #63, (0 based) of each block\n"},
        MarkPagesCase{"LastPageDefaultRunCut", {{"BBM location Page within Block", 63}}, 63, 1, 0, 1,
                      "BB location in Main Area: #0(byte or word, depends on device, 0 based), takes #1 bytes\n",
                      "In page #63 to #63, (0 based) of each block\n"},
        MarkPagesCase{"PagePastTheBlockIgnored", {{"BBM location Page within Block", 64}}, 0, 2, 0, 1,
                      "BB location in Main Area: #0(byte or word, depends on device, 0 based), takes #1 bytes\n",
                      "In page #0 to #1, (0 based) of each block\n"},
        MarkPagesCase{"TooManyPagesIgnored", {{"BBM location Page within Block", 60}, {"BBM location Pages", 5}}, 60,
                      2, 0, 1, "BB location in Main Area: #0(byte or word, depends on device, 0 based), takes #1 bytes\n",
                      "In page #60 to #61, (0 based) of each block\n"},
        MarkPagesCase{"LocationAndLength", {{"BBM location in Main Area", 100}, {"BBM bytes in Main Area", 4}}, 0, 2,
                      100, 4,
                      "BB location in Main Area: #100(byte or word, depends on device, 0 based), takes #4 bytes\n",
                      "In page #0 to #1, (0 based) of each block\n"},
        MarkPagesCase{"LocationPastThePageIgnored", {{"BBM location in Main Area", 2048}}, 0, 2, 0, 1,
                      "BB location in Main Area: #0(byte or word, depends on device, 0 based), takes #1 bytes\n",
                      "In page #0 to #1, (0 based) of each block\n"},
        MarkPagesCase{"LengthPastThePageIgnored", {{"BBM location in Main Area", 2040}, {"BBM bytes in Main Area", 9}},
                      0, 2, 2040, 1,
                      "BB location in Main Area: #2040(byte or word, depends on device, 0 based), takes #1 bytes\n",
                      "In page #0 to #1, (0 based) of each block\n"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(QmpSpecialMark, SixteenBitMarksCompareWholeWordsAndTheOddByteAlone) {
    bench::Geometry g;
    g.width = 16;
    g.main_words = 1024;
    g.spare_words = 32;
    bench::SchemeBench b(219, g);
    SetQmp(b, {{0, 99, 90}});
    b.setting("BBM location in Main Area", 10).setting("BBM bytes in Main Area", 3);
    ASSERT_TRUE(b.build());
    std::vector<u16> expect(1024, 0), mask(1024, 0);
    int page = -1;
    b.scheme()->BB_MarkQueryPage(0, 0, page, expect.data(), mask.data());
    for (u32 w = 0; w < 1024; ++w) {
        const u16 want = w == 10 ? 0x0000 : w == 11 ? 0xFF00 : 0xFFFF;
        EXPECT_EQ(mask[w], want) << w;  // every word of the main area, the second half included
    }
}

TEST(QmpSpecialMark, TheSocketsThatDifferAreMarkedBadAndHandedToTheEngine) {
    bench::SchemeBench b(219);
    SetQmp(b, {{0, 99, 90}});
    b.setting("BBM location in Main Area", 4).setting("BBM bytes in Main Area", 2);
    ASSERT_TRUE(b.build());
    EXPECT_EQ(b.scheme()->BB_InitialHandleBBMark(), 1);
    std::vector<u16> result(2048, 0);
    result[5] = 0x05;   // sockets 0 and 2 differ in the second examined byte
    result[3] = 0x08;   // outside the mark: ignored
    EXPECT_EQ(b.scheme()->BB_MarkAnalyzePageResult(0, 7, result.data()), 5u);
    std::vector<u16> clean(2048, 0);
    EXPECT_EQ(b.scheme()->BB_MarkAnalyzePageResult(1, 7, clean.data()), 0u);
    std::vector<u8> info(1024, 0xEE);
    EXPECT_TRUE(b.scheme()->BB_GetBadBlockInfo(info.data()));
    for (u32 blk = 0; blk < 1024; ++blk) EXPECT_EQ(info[blk], blk == 7 ? 0x05 : 0x00) << blk;
}

}  // namespace
