// "Mixed style Multiple Partition": the partition settings and their styles,
// the no-padding shift, the partition lookup, the top-down skip, the table
// block's swap, the table pages (map, signature, version, Reed-Solomon check
// bytes) and their read-back, the bad block limits, the refused settings, and
// the scheme end to end through nandprog on four sockets, reprogrammed from
// its own dumps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include "Rs1024Reference.h"
#include "mpf/BBMgr_MixedStyleMPF.h"
#include "mpf_test_util.h"

namespace {

using namespace mpftest;
using ::testing::HasSubstr;

constexpr u32 kPage = 2112;
constexpr const char* kFile = "..\\BBMgr_MixedStyleMPF";

/// One partition's settings; the optional ones are left out when not given.
struct Spec {
    u32 start, end, length;
    std::optional<u32> style = {}, attribute = {}, maxBB = {};
};

void SetParts(bench::SchemeBench& b, const std::vector<Spec>& parts) {
    for (u32 j = 0; j < parts.size(); ++j) {
        const std::string n = "QMP Partition " + std::to_string(j + 1) + " ";
        const Spec& p = parts[j];
        b.setting(n + "Start", p.start).setting(n + "End", p.end).setting(n + "Length", p.length);
        if (p.style) b.setting(n + "Style", *p.style);
        if (p.attribute) b.setting(n + "Attribute", *p.attribute);
        if (p.maxBB) b.setting(n + "maxBB", *p.maxBB);
    }
}

BBMgr_MixedStyleMPF* Mixed(bench::SchemeBench& b) { return static_cast<BBMgr_MixedStyleMPF*>(b.scheme()); }

/// Skip from block 0 up, a style 0 partition, and the table partition on top
/// (style 2, no padding, at most 20 bad blocks): the table block is image block 1023.
const std::vector<Spec> kLayout = {{0, 99, 90}, {100, 199, 50, 0}, {1016, 1023, 4, {}, 0x00140082}};

/// The table page that socket `bad` gets from the image page `image`, built here.
std::vector<u8> TablePage(std::vector<u8> image, const std::set<u32>& bad, bool main) {
    for (u32 v = 0; v < 4; ++v) {
        u8* unit = image.data() + 528 * v;
        std::fill(unit, unit + 512, 0xFF);
        for (u32 b : bad)
            if (b >= 2048 * v && b < 2048 * (v + 1)) unit[(b - 2048 * v) / 4] &= static_cast<u8>(~(3u << (2 * (b % 4))));
        if (v == 0) std::copy_n(main ? "Bbt0" : "1tbB", 4, unit + 514);
        if (v == 1) unit[512] = 0x01;
        const auto check = rs1024ref::CheckBytes(unit);
        std::copy(check.begin(), check.end(), unit + 518);
    }
    return image;
}

/// The model of the top-down skip: candidate e on the (top - e)-th good block
/// counted down from `top`, none when the partition runs out (below `bottom`).
std::optional<u32> TopDown(const std::set<u32>& bad, u32 bottom, u32 top, u32 e) {
    u32 k = top - e;
    for (u32 b = top + 1; b-- > bottom;) {
        if (bad.count(b)) continue;
        if (k-- == 0) return b;
    }
    return std::nullopt;
}

// --- settings ---------------------------------------------------------------------------------

struct SettingCase {
    const char* name;
    Spec spec;
    u32 style;
    bool noPadding;
    u32 limit;
};

class MixedSettings : public ::testing::TestWithParam<SettingCase> {};

TEST_P(MixedSettings, StyleNoPaddingAndLimitFollowTheSettings) {
    bench::SchemeBench b(156);
    SetParts(b, {{0, 9, 5}, GetParam().spec});
    ASSERT_TRUE(b.build());
    EXPECT_TRUE(b.host().errors().empty());
    const auto& t = Mixed(b)->partitions();
    EXPECT_EQ(t.style[1], GetParam().style);
    EXPECT_EQ(t.noPadding[1], GetParam().noPadding);
    EXPECT_EQ(t.maxBB[1], GetParam().limit);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MixedSettings,
    ::testing::Values(
        SettingCase{"AttributeGivesStyleTwoNoPaddingAndLimit20", {1016, 1023, 4, {}, 0x00140082}, 2, true, 20},
        SettingCase{"NothingGivesSkipAndTheReserve", {100, 199, 60}, 1, false, 40},
        SettingCase{"StyleThreeInPlaceAllowsTwoOfFour", {100, 103, 4, 3}, 3, false, 2},
        SettingCase{"StyleZeroAllowsAllButOne", {100, 199, 60, 0}, 0, false, 99},
        SettingCase{"StyleSettingWinsTheAttributeKeepsTheLimit", {100, 199, 60, 3, 0x00070082}, 3, false, 7},
        SettingCase{"MaxBBWins", {100, 199, 60, {}, 0x00140082, 5}, 2, true, 5},
        SettingCase{"AttributeLowByteFFMeansSkip", {100, 199, 60, {}, 0xFFFF00FF}, 1, false, 40}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(MixedStyleMpf, StyleThreeSelectsEachOfItsBlocksAndTheLastIsTheTableBlock) {
    bench::SchemeBench b(156);
    SetParts(b, {{0, 99, 100}, {100, 103, 4, 3}});
    bbmgr_platform::RecentDebugWritesClear();
    ASSERT_TRUE(b.build());
    const std::string text = DebugText();
    for (u32 blk = 100; blk <= 103; ++blk)
        EXPECT_THAT(text, HasSubstr("Found BBMAP block, setting program flag for block #" + std::to_string(blk)));
    EXPECT_EQ(Mixed(b)->TableBlock(), 103u);
    EXPECT_EQ(b.scheme()->BB_QueryStyle(), BBMARK_TABLE);
    EXPECT_EQ(b.scheme()->BB_TableGetNumPages(), 4);
    EXPECT_TRUE(b.scheme()->BBMDisturbBlankCheck());  // style 3 leaves bad blocks' pages out
    EXPECT_TRUE(b.host().eventLogContains("BB Mark Location = #49, m_bbmarkmask = 0xFF00"));
}

// --- the no-padding shift and the partition lookup ------------------------------------------------

TEST(MixedStyleMpf, NoPaddingLowersTheLaterPartitionsInTheImageAndTheLookupFollows) {
    // Partition 1 leaves its 50-block reserve out of the image: partition 2's data
    // are image blocks 50 to 109, partition 3's table blocks image blocks 257 to 259.
    bench::SchemeBench b(156);
    SetParts(b, {{0, 99, 50, {}, 0x00050081}, {100, 199, 60}, {300, 309, 3, 2}});
    b.badBlocks(1, {100, 308});
    ASSERT_TRUE(b.build());
    BBMgr_MixedStyleMPF* m = Mixed(b);
    EXPECT_EQ(m->partitions().datafile[1], 50u);
    EXPECT_EQ(m->partitions().datafile[2], 250u);
    EXPECT_TRUE(b.host().eventLogContains("Partition#0: start = 0x0, end = 0x63, length = 0x32, (datafile start = #0) "
                                          "NO PADDING style = 0x1, maxBB = #5 [IN BLOCK]"));
    EXPECT_TRUE(b.host().eventLogContains("(datafile start = #50) style = 0x1, maxBB = #40 [IN BLOCK]"));
    const std::map<u32, u32> lookup = {{0, 0},     {49, 0},    {50, 1},    {109, 1},   {110, 16},
                                       {256, 16},  {257, 2},   {259, 2},   {260, 16},  {1023, 16}};
    for (const auto& [blk, part] : lookup) EXPECT_EQ(m->FindPartition(blk), part) << "image block " << blk;
    // Blocks in no partition are out of the program selection; the table blocks in.
    for (u32 blk = 0; blk < 1024; ++blk)
        ASSERT_EQ(b.host().selected(1, blk), m->FindPartition(blk) != 16) << blk;
    EXPECT_EQ(m->TableBlock(), 259u);
    ASSERT_EQ(b.powerUp(), 0);
    b.host().setCurOp(HostOp::ERASE);
    EXPECT_EQ(Translate(b.scheme(), 50), (std::vector<u32>{100, 101, 100, 100}));
    EXPECT_EQ(Translate(b.scheme(), 109), (std::vector<u32>{159, 160, 159, 159}));
    EXPECT_EQ(Translate(b.scheme(), 259), (std::vector<u32>{309, 309, 309, 309}));
    EXPECT_EQ(Translate(b.scheme(), 258), (std::vector<u32>{308, 307, 308, 308}));
    EXPECT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
}

// --- the top-down skip ---------------------------------------------------------------------------------

TEST(MixedStyleMpf, TheTablePartitionLandsOnItsGoodBlocksFromTheTopDown) {
    const std::vector<std::set<u32>> bad = {{}, {1023}, {1022, 1020}, {1023, 1022, 1021, 1020}};
    bench::SchemeBench b(156);
    SetParts(b, kLayout);
    for (unsigned s = 0; s < 4; ++s) b.badBlocks(s, {bad[s].begin(), bad[s].end()});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    b.host().setCurOp(HostOp::ERASE);
    for (u32 e = 1020; e <= 1023; ++e) {
        const std::vector<u32> got = Translate(b.scheme(), e);
        for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(got[s], TopDown(bad[s], 1016, 1023, e).value()) << s << " " << e;
    }
    EXPECT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();

    // Below block 0 there is nothing: unmapped, and error 40 on an active socket.
    bench::SchemeBench low(156);
    SetParts(low, {{0, 1, 2, 2}});
    low.badBlocks(0, {0, 1});
    low.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    ASSERT_TRUE(low.build());
    low.powerUp();
    low.host().clearErrors();
    u32 phys[4] = {0, 0, 0, 0};
    Mixed(low)->Skip_Rev(1, phys, 1);
    EXPECT_EQ(phys[0], kNone);
    EXPECT_EQ(phys[1], 1u);
    EXPECT_EQ(low.host().errorCodes(), (std::vector<u32>{40}));
}

// --- the swap of block 0 and the table block ---------------------------------------------------------

struct OpCase {
    u32 op;
    bool swapped;
};

TEST(MixedStyleMpf, Block0AndTheTableBlockChangeTurnsOnlyInTheProgramAndVerifyOperations) {
    bench::SchemeBench b(156);
    SetParts(b, kLayout);
    b.badBlocks(1, {0}).badBlocks(2, {1023});
    ASSERT_TRUE(b.build());
    ASSERT_TRUE(Mixed(b)->Swaps());
    ASSERT_EQ(b.powerUp(), 0);
    const std::vector<u32> at0 = {0, 1, 0, 0}, atTable = {1023, 1023, 1022, 1023};
    // A failure report's verify and read codes (5, 6) are no host operation.
    for (const OpCase& c : {OpCase{HostOp::PROGRAM, true}, OpCase{HostOp::VERIFY, true},
                            OpCase{HostOp::BLANKCHECK, false}, OpCase{HostOp::ERASE, false},
                            OpCase{AlgorithmTypes::VERIFY, false}, OpCase{AlgorithmTypes::READ, false},
                            OpCase{HostOp::READ, false}}) {
        SCOPED_TRACE(::testing::Message() << "operation " << c.op);
        b.host().setCurOp(c.op);
        EXPECT_EQ(Translate(b.scheme(), 0), c.swapped ? atTable : at0);
        EXPECT_EQ(Translate(b.scheme(), 1023), c.swapped ? at0 : atTable);
    }
    // While programming, block 0's turn carries the table block's pages (the
    // table in page 0), the table block's turn block 0's pages, each in its place.
    EXPECT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    for (u32 page : {1u, 63u}) {
        EXPECT_EQ(b.pageBytes(0, 1023, page), b.imagePage(1023, page));
        EXPECT_EQ(b.pageBytes(1, 1, page), b.imagePage(0, page));
        EXPECT_EQ(b.pageBytes(2, 1022, page), b.imagePage(1023, page));
    }
    EXPECT_EQ(b.pageBytes(0, 0, 0), b.imagePage(0, 0));
    EXPECT_EQ(b.placed(0).at(1023ull * 64).log_blk, 0u);  // programmed first
    EXPECT_EQ(b.placed(0).at(0).log_blk, 1023u);
}

struct SwapCase {
    const char* name;
    std::vector<Spec> parts;
    bool deselect0;
    bool shortImage;
};

class MixedNoSwap : public ::testing::TestWithParam<SwapCase> {};

TEST_P(MixedNoSwap, TheBlocksKeepTheirTurnsAndTheTableIsStillWritten) {
    bench::SchemeBench b(156);
    SetParts(b, GetParam().parts);
    if (GetParam().deselect0) b.host().select(1, 0, false);
    if (GetParam().shortImage) b.host().setImage(std::vector<u8>(std::size_t(2) * 64 * kPage, 0x5A));
    ASSERT_TRUE(b.build());
    EXPECT_FALSE(Mixed(b)->Swaps());
    ASSERT_EQ(b.powerUp(), 0);
    if (GetParam().shortImage) return;
    b.program();
    EXPECT_TRUE(b.ok()) << b.report();
    EXPECT_EQ(b.placed(0).at(1023ull * 64).log_blk, 1023u);
    EXPECT_EQ(b.pageBytes(0, 1023, 0), TablePage(b.imagePage(1023, 0), {}, true));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MixedNoSwap,
    ::testing::Values(SwapCase{"Block0Deselected", kLayout, true, false},
                      SwapCase{"Block0InNoPartition", {{1, 99, 90}, {1016, 1023, 4, 2}}, false, false},
                      SwapCase{"TableBlockPastTheImage", kLayout, false, true}),
    [](const auto& p) { return std::string(p.param.name); });

// --- table pages ----------------------------------------------------------------------------------------

TEST(MixedStyleMpf, TablePagesCarryTheMapSignatureVersionAndCheckBytes) {
    bench::SchemeBench b(156);
    SetParts(b, kLayout);
    b.badBlocks(0, {5, 6}).badBlocks(3, {1023});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    const std::vector<u8> main = b.pageBytes(0, 1023, 0);
    ASSERT_EQ(main.size(), kPage);
    EXPECT_EQ(main[1], 0xC3);
    EXPECT_EQ(std::count(main.begin(), main.begin() + 512, u8{0xFF}), 511);
    EXPECT_EQ(std::string(main.begin() + 514, main.begin() + 518), "Bbt0");
    EXPECT_EQ(main[1040], 0x01);
    EXPECT_EQ(main, TablePage(b.imagePage(1023, 0), {5, 6}, true));
    for (u32 e = 1020; e <= 1022; ++e)
        EXPECT_EQ(b.pageBytes(0, e, 0), TablePage(b.imagePage(e, 0), {5, 6}, false)) << e;
    // Socket 3's main table lies on 1022, the candidate of the device's last block.
    EXPECT_EQ(b.pageBytes(3, 1022, 0), TablePage(b.imagePage(1023, 0), {1023}, true));
    EXPECT_EQ(b.pageBytes(3, 1021, 0), TablePage(b.imagePage(1022, 0), {1023}, false));
    EXPECT_EQ(b.pageBytes(0, 1023, 1), b.imagePage(1023, 1));  // only page 0 carries the table
}

// --- read-back ------------------------------------------------------------------------------------------

struct ReadBackCase {
    const char* name;
    /// Physical block -> the table it carries (bad blocks, main?), on socket 0; other sockets intact, none bad.
    std::vector<std::pair<u32, std::set<u32>>> copies;
    int brokenCheckAt;  ///< copy index with one check bit flipped (-1: none), + 100: every check byte off
    bool taken;
    std::set<u32> bad;
    const char* text;
};

class MixedReadBack : public ::testing::TestWithParam<ReadBackCase> {};

TEST_P(MixedReadBack, IntactPagesGiveTheirBadBlocksBrokenOnesNothing) {
    const ReadBackCase& c = GetParam();
    bench::SchemeBench b(156);
    SetParts(b, kLayout);
    b.devices([&](unsigned s, u32 blk, u32 page) -> std::vector<u8> {
        if (page != 0) return {};
        if (s != 0) return blk == 1023 ? TablePage(std::vector<u8>(kPage, 0xFF), {}, true) : std::vector<u8>{};
        for (std::size_t k = 0; k < c.copies.size(); ++k) {
            if (c.copies[k].first != blk) continue;
            std::vector<u8> p = TablePage(std::vector<u8>(kPage, 0x33), c.copies[k].second, blk == 1023);
            // One flipped check bit is corrected; every check byte off is beyond any correction.
            if (static_cast<int>(k) == c.brokenCheckAt) p[520] ^= 0x10;
            if (static_cast<int>(k) + 100 == c.brokenCheckAt)
                for (u32 j = 518; j < 528; ++j) p[j] ^= 0xFF;
            return p;
        }
        return {};
    });
    b.badBlocks(0, {777});  // the factory marks, read only when no table is taken
    bbmgr_platform::RecentDebugWritesClear();
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    EXPECT_EQ(Mixed(b)->ValidTablePage(0), c.taken ? 0 : -1);
    EXPECT_EQ(BadIn(b.badBlockMap(), 0), c.taken ? c.bad : std::set<u32>{777});
    if (c.text != nullptr) {
        EXPECT_THAT(DebugText(), HasSubstr(c.text));
    }
    for (unsigned s = 1; s < 4; ++s) EXPECT_TRUE(BadIn(b.badBlockMap(), s).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MixedReadBack,
    ::testing::Values(
        ReadBackCase{"Intact", {{1023, {5, 6, 1000}}}, -1, true, {5, 6, 1000}, nullptr},
        ReadBackCase{"ErasedPages", {}, -1, false, {}, "BB_TableAnalyzeResult signature check error"},
        ReadBackCase{"OneCheckBitIsCorrected", {{1023, {5, 6}}}, 0, true, {5, 6}, nullptr},
        ReadBackCase{"CheckBytesOff", {{1023, {5, 6}}}, 100, false, {}, "BB_TableAnalyzeResult ECC check error"},
        ReadBackCase{"BrokenCopyAddsNothing", {{1023, {5}}, {1022, {9}}}, 101, true, {5},
                     "BB_TableAnalyzeResult ECC check error"},
        ReadBackCase{"TwoCopiesCombine", {{1023, {5}}, {1021, {9, 1017}}}, -1, true, {5, 9, 1017}, nullptr}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(MixedStyleMpf, TheTablesWrittenAreReadBackAsTheSameBadBlocks) {
    const std::vector<std::vector<u32>> bad = {{5, 6}, {0, 1023}, {150, 1018}, {99, 1022, 1021}};
    std::map<std::pair<unsigned, u32>, std::vector<u8>> written;  // (socket, block) -> page 0
    {
        bench::SchemeBench b(156);
        SetParts(b, kLayout);
        for (unsigned s = 0; s < 4; ++s) b.badBlocks(s, bad[s]);
        ASSERT_TRUE(b.build());
        ASSERT_EQ(b.powerUp(), 0);
        ASSERT_TRUE(b.program());
        EXPECT_TRUE(b.ok()) << b.report();
        for (unsigned s = 0; s < 4; ++s)
            for (u32 blk = 1016; blk < 1024; ++blk) written[{s, blk}] = b.pageBytes(s, blk, 0);
    }
    bench::SchemeBench again(156);
    SetParts(again, kLayout);
    for (unsigned s = 0; s < 4; ++s) again.badBlocks(s, bad[s]);
    again.devices([&](unsigned s, u32 blk, u32 page) {
        // A bad block reads back anything but a table.
        const bool isBad = std::count(bad[s].begin(), bad[s].end(), blk) != 0;
        return page == 0 && !isBad && written.count({s, blk}) ? written[{s, blk}] : std::vector<u8>(kPage, 0x00);
    });
    ASSERT_TRUE(again.build());
    ASSERT_EQ(again.powerUp(), 0);
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_EQ(Mixed(again)->ValidTablePage(s), 0) << s;
        EXPECT_EQ(BadIn(again.badBlockMap(), s), std::set<u32>(bad[s].begin(), bad[s].end())) << s;
    }
}

// --- style 0, limits, the blank check's answer --------------------------------------------------------------

TEST(MixedStyleMpf, StyleZeroLeavesABadBlocksPagesOutOnItsSocketOnly) {
    bench::SchemeBench b(156);
    SetParts(b, {{0, 99, 100, 0}});
    b.badBlocks(1, {7}).tolerateBadBlocks();  // the translation keeps the block; its pages are left out
    ASSERT_TRUE(b.build());
    EXPECT_TRUE(b.scheme()->BBMDisturbBlankCheck());
    EXPECT_EQ(b.scheme()->BB_QueryStyle(), BBMARK_DEFAULT);
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    EXPECT_EQ(b.translations().at(7), (std::array<u32, 4>{7, 7, 7, 7}));
    for (u32 page = 0; page < 64; ++page) {
        EXPECT_TRUE(b.pageBytes(1, 7, page).empty()) << page;
        for (unsigned s : {0u, 2u, 3u}) EXPECT_EQ(b.pageBytes(s, 7, page), b.imagePage(7, page));
    }
    EXPECT_EQ(b.pageBytes(1, 8, 0), b.imagePage(8, 0));
}

TEST(MixedStyleMpf, TheBlankCheckAnswerBelongsToEachObject) {
    // Decided at the first call and kept by the object, not by the module: a
    // later scheme object with other styles decides anew.
    for (const auto& [parts, disturb] : {std::pair{std::vector<Spec>{{0, 99, 90, 0}}, true},
                                         std::pair{std::vector<Spec>{{0, 99, 90}}, false},
                                         std::pair{std::vector<Spec>{{0, 99, 90, 3}}, true}}) {
        bench::SchemeBench b(156);
        SetParts(b, parts);
        ASSERT_TRUE(b.build());
        EXPECT_EQ(b.scheme()->BBMDisturbBlankCheck(), disturb);
        EXPECT_EQ(b.scheme()->BBMDisturbBlankCheck(), disturb);
    }
}

struct LimitCase {
    const char* name;
    Spec part;
    u32 badCount;
    const char* text;  ///< null: the socket passes
};

class MixedLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(MixedLimits, ASocketAboveItsPartitionsLimitFails) {
    for (const bool answer : {true, false}) {
        SCOPED_TRACE(answer ? "host goes on" : "host stops");
        bench::SchemeBench b(156);
        SetParts(b, {GetParam().part});
        std::vector<u32> bad;
        for (u32 k = 0; k < GetParam().badCount; ++k) bad.push_back(2 * k + 1);
        b.badBlocks(2, bad);
        b.host().setReportAnswer(answer);
        ASSERT_TRUE(b.build());
        const int result = b.powerUp();
        if (GetParam().text == nullptr) {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(b.host().failReports().empty());
            continue;
        }
        EXPECT_EQ(result, answer ? 0 : 1);
        EXPECT_TRUE(b.host().eventLogContains(GetParam().text));
        ASSERT_EQ(b.host().failReports().size(), 1u);
        EXPECT_EQ(b.host().failReports()[0].op, AlgorithmTypes::BADBLOCK);
        EXPECT_EQ(b.host().failReports()[0].mask, 0x4);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MixedLimits,
    ::testing::Values(
        LimitCase{"SkipAtItsReserve", {0, 99, 90}, 10, nullptr},
        LimitCase{"SkipAboveItsReserve", {0, 99, 90}, 11,
                  "There are too many bad blocks(11) in partition#0 on DUT2, only #10 BB allowed"},
        LimitCase{"AttributeLimit", {0, 99, 50, {}, 0x00030001}, 4,
                  "There are too many bad blocks(4) in partition#0 on DUT2, only #3 BB allowed"},
        // A limit above the reserve would push the data out of the partition.
        LimitCase{"MaxBBAboveTheReserve", {0, 99, 90, {}, {}, 30}, 11,
                  "There are too many bad blocks(11) in partition#0 on DUT2, only #10 BB allowed"},
        LimitCase{"StyleZeroTakesItsLimitAboveTheReserve", {0, 99, 90, 0, {}, 30}, 15, nullptr}),
    [](const auto& p) { return std::string(p.param.name); });

// --- refused settings ---------------------------------------------------------------------------------------

struct RefusedCase {
    const char* name;
    std::vector<Spec> parts;
    const char* text;
};

class MixedRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(MixedRefused, IsRefusedAtInitializeAndNothingIsSelected) {
    for (const auto mode : {bench::BenchHost::ErrorMode::Return, bench::BenchHost::ErrorMode::Throw}) {
        bench::SchemeBench b(156);
        SetParts(b, GetParam().parts);
        b.host().setErrorMode(mode);
        b.build();
        ASSERT_FALSE(b.host().errors().empty());
        EXPECT_EQ(b.host().errors()[0].code, 553u);
        EXPECT_EQ(b.host().errors()[0].file, kFile);
        EXPECT_THAT(b.host().errors()[0].text.value_or(""), HasSubstr(GetParam().text));
        for (u32 blk = 0; blk < 1024; ++blk) ASSERT_FALSE(b.host().selected(1, blk)) << blk;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MixedRefused,
    ::testing::Values(
        RefusedCase{"EndAtTheDeviceCount", {{0, 1024, 10}}, "Partition End Address exceeds device size."},
        RefusedCase{"EndMissing", {{0, kNone, 10}}, "QMP Partition 1 End is missing"},
        RefusedCase{"StartAfterEnd", {{0, 9, 5}, {50, 40, 1}}, "Partition Start Address is invalid value. Partition 2 starts at block 50, after its end 40"},
        RefusedCase{"LengthAboveSize", {{0, 9, 11}}, "Partition Length is invalid value. Partition 1 holds 11 blocks of data in 10 blocks"},
        RefusedCase{"StyleFour", {{0, 9, 5, 4}}, "QMP Partition 1 style 0x4 is not supported"},
        RefusedCase{"Overlap", {{0, 99, 50}, {90, 199, 50}}, "QMP Partition 2 (blocks 90 to 199) overlaps QMP Partition 1"},
        // A table partition without padding below another: both would take image blocks 50 to 99.
        RefusedCase{"ImageBlocksOverlap", {{0, 99, 50, {}, 0x00140082}, {100, 199, 90}},
                    "QMP Partition 2 takes image blocks 50 to 139"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(MixedStyleMpf, WithoutHostMemoryTheErrorsAreRaisedAndNoTablePageIsWritten) {
    bench::SchemeBench b(156);
    SetParts(b, kLayout);
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    b.host().failAlloc(true);
    b.build();
    b.host().failAlloc(false);
    EXPECT_EQ(b.host().errorCodes(), (std::vector<u32>{553, 32}));
    EXPECT_FALSE(Mixed(b)->Swaps());
    EXPECT_FALSE(b.scheme()->BB_GetBadBlockInfo(nullptr));
    b.powerUp();
    b.program();
    EXPECT_TRUE(b.pageBytes(0, 1023, 0).empty());
    EXPECT_EQ(b.pageBytes(0, 1023, 1), b.imagePage(1023, 1));
}

// --- end to end -----------------------------------------------------------------------------------------------

namespace fs = std::filesystem;

/// Skip from 0 (image 0..89), style 0 without padding (image 100..139 in place on
/// 100..139), skip (image 140..189 on 200 up) and the table partition (image 962
/// and 963 on the top good blocks of 1016..1023).
const std::vector<std::pair<std::string, u32>> kE2eSettings = {
    {"QMP Partition 1 Start", 0},     {"QMP Partition 1 End", 99},    {"QMP Partition 1 Length", 90},
    {"QMP Partition 2 Start", 100},   {"QMP Partition 2 End", 199},   {"QMP Partition 2 Length", 40},
    {"QMP Partition 2 Attribute", 0x00640080},
    {"QMP Partition 3 Start", 200},   {"QMP Partition 3 End", 299},   {"QMP Partition 3 Length", 50},
    {"QMP Partition 4 Start", 1016},  {"QMP Partition 4 End", 1023},  {"QMP Partition 4 Length", 2},
    {"QMP Partition 4 Attribute", 0x00140082}};

/// Each socket's dump against the model: the data of every partition where its
/// style puts them (a style 0 block that is bad holds nothing), page 0 of the
/// table blocks the socket's table, everything else erased.
void ExpectMixedDump(const fs::path& file, const std::vector<u8>& image, const std::set<u32>& bad) {
    std::ifstream f(file, std::ios::binary);
    const std::vector<u8> dump{std::istreambuf_iterator<char>(f), {}};
    const std::size_t block = std::size_t(64) * kPage;
    ASSERT_EQ(dump.size(), 1024 * block);
    std::vector<int> want(1024, -1);
    std::vector<int> table(1024, -1);  // 1: main, 0: mirror
    const auto skipUp = [&](u32 first, u32 imageFirst, u32 count) {
        for (u32 phys = first, k = 0; k < count; ++phys)
            if (!bad.count(phys)) want[phys] = static_cast<int>(imageFirst + k++);
    };
    skipUp(0, 0, 90);
    for (u32 k = 0; k < 40; ++k) want[100 + k] = static_cast<int>(100 + k);
    skipUp(200, 140, 50);
    for (u32 e = 1022; e <= 1023; ++e) {
        const u32 phys = TopDown(bad, 1016, 1023, e).value();
        want[phys] = static_cast<int>(e - 60);
        table[phys] = e == 1023 ? 1 : 0;
    }
    for (u32 phys = 0; phys < 1024; ++phys) {
        if (bad.count(phys)) continue;
        const u8* got = dump.data() + phys * block;
        if (want[phys] < 0) {
            ASSERT_TRUE(std::all_of(got, got + block, [](u8 v) { return v == 0xFF; })) << "block " << phys;
            continue;
        }
        const u8* src = image.data() + std::size_t(want[phys]) * block;
        if (table[phys] >= 0) {
            const std::vector<u8> page = TablePage({src, src + kPage}, bad, table[phys] == 1);
            ASSERT_TRUE(std::equal(page.begin(), page.end(), got)) << "table page on block " << phys;
            ASSERT_TRUE(std::equal(got + kPage, got + block, src + kPage)) << phys;
        } else {
            ASSERT_TRUE(std::equal(got, got + block, src)) << "block " << phys << " image " << want[phys];
        }
    }
}

TEST(MixedStyleMpfEndToEnd, FourSocketsPlaceEachStyleAndReprogramFromTheirOwnTables) {
    const std::vector<std::vector<u32>> bad = {{}, {5, 120, 1023}, {1, 210, 211, 1022}, {99, 150, 299, 1016}};
    nandprog::Job job;
    job.generateBlocks = 1024;
    job.seed = 15;
    job.ops = nandprog::allOps();
    job.ops.erase(std::remove(job.ops.begin(), job.ops.end(), nandprog::Op::Read), job.ops.end());
    job.sockets = 0x0F;
    for (unsigned s = 0; s < 4; ++s) job.bad[s] = bad[s];
    job.set("Bad block handling type", "156");
    job.set("bad block detection", "2");  // fresh devices: no table, the engine scans the marks
    for (const auto& [name, value] : kE2eSettings) job.set(name, std::to_string(value));
    const std::vector<u8> image = nandprog::generateImage(*job.generateBlocks, job.seed);
    const fs::path first = fs::temp_directory_path() / ("mixed_mpf_1_" + std::to_string(::getpid()));
    const fs::path second = fs::temp_directory_path() / ("mixed_mpf_2_" + std::to_string(::getpid()));
    std::string log;
    const nandprog::JobOutcome a = RunTo(job, first, &log);
    ASSERT_EQ(nandprog::exitCode(a), 0) << log;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "first job, socket " << s);
        EXPECT_EQ(a.sockets[s].badFound, bad[s]);
        ExpectMixedDump(first / ("socket" + std::to_string(s) + ".bin"), image, {bad[s].begin(), bad[s].end()});
    }
    nandprog::Job again = job;
    again.bad.clear();  // the devices come from the dumps: their tables give the bad blocks
    again.loadDir = first.string();
    const nandprog::JobOutcome b = RunTo(again, second, &log);
    ASSERT_EQ(nandprog::exitCode(b), 0) << log;
    EXPECT_THAT(log, ::testing::Not(HasSubstr("Use BBMARK_DEFAULT BB mark style")));
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "second job, socket " << s);
        EXPECT_EQ(b.sockets[s].badFound, bad[s]);
        ExpectMixedDump(second / ("socket" + std::to_string(s) + ".bin"), image, {bad[s].begin(), bad[s].end()});
    }
    fs::remove_all(first);
    fs::remove_all(second);
}

}  // namespace
