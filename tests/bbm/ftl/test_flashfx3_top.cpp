// The FlashFX 3.0 layouts placed by the walk from the top: "FlashFX Pro 3.0
// with MarvelECC" (142, the map pages with the 6-byte sector codes) and "TI
// X-Loader and FFX3.0" (141, two boot images with padding in front of a
// FlashFX partition with partition-relative map values). Pages and
// translations against the test's model; the sockets and devices the layouts
// cannot take.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "MonahansCodeReference.h"
#include "SchemeBench.h"
#include "flashfx_model.h"

namespace {

using bench::u32;
using bench::u8;
using ::testing::HasSubstr;

constexpr u32 kMain = 2048, kSpare = 64, kPage = kMain + kSpare;

struct Built {
    bench::SchemeBench b;
    int powerUp = -1;
    Built(u32 id, const std::vector<std::vector<u32>>& bad, bench::Geometry g = {},
          const std::map<std::string, u32>& settings = {})
        : b(id, g) {
        for (unsigned s = 0; s < bad.size(); ++s) b.badBlocks(s, bad[s]);
        for (const auto& [name, v] : settings) b.setting(name, v);
    }
    bool run() {
        if (!b.build()) return false;
        powerUp = b.powerUp();
        return b.program();
    }
};

/// The 6-byte codes of the four sectors at spare 40 + 6k, pairs swapped in the
/// buffer on a 16-bit device; the rest of the spare FF.
void PlaceCodes(std::vector<u8>& page, u32 width) {
    for (u32 k = 0; k < 4; ++k) {
        const std::vector<u8> c = monahansref::RefMonahans6(page.data() + 512 * k, width);
        for (u32 i = 0; i < 6; ++i) page[kMain + 40 + 6 * k + i] = c[width == 2 ? (i ^ 1u) : i];
    }
}

/// The 142 map page of copy `copy` for the model map.
std::vector<u8> MvPage(const fxmodel::Fx3Map& m, u32 copy, u32 width = 1) {
    std::vector<u8> p = fxmodel::Fx3Page({1000, 0x8011, 0x0800, 24}, copy, m.entries, kMain, kSpare);
    if (width == 2)
        for (u32 i = 0; i < kMain; i += 2) std::swap(p[i], p[i + 1]);
    PlaceCodes(p, width);
    return p;
}

// --- FlashFX Pro 3.0 with MarvelECC ---------------------------------------------------------------------

struct MvCase {
    const char* name;
    std::vector<u32> bad;
    u32 firstCopy;                 ///< from the layout's documented examples
    std::map<u32, u32> replaced;   ///< bad block -> replacement, from the layout's documented examples
};
class FlashFX30Marvell : public ::testing::TestWithParam<MvCase> {};

TEST_P(FlashFX30Marvell, MapPairFromTheTopReplacementsBelowItAndTheSectorCodes) {
    const MvCase& c = GetParam();
    Built t(142, {{}, c.bad});
    ASSERT_TRUE(t.run());
    ASSERT_EQ(t.powerUp, 0);
    EXPECT_TRUE(t.b.ok()) << t.b.report();
    const fxmodel::Fx3Map m = fxmodel::ModelTop(1024, 24, {c.bad.begin(), c.bad.end()});
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.firstCopy, c.firstCopy);
    for (const auto& [bad, rep] : c.replaced) EXPECT_EQ(m.rep.at(bad), rep) << bad;
    EXPECT_EQ(t.b.pageBytes(1, m.firstCopy, 0), MvPage(m, 0));
    EXPECT_EQ(t.b.pageBytes(1, m.firstCopy + 1, 0), MvPage(m, 1));
    EXPECT_EQ(t.b.pageBytes(1, m.firstCopy, 1), std::vector<u8>(kPage, 0xFF));
    std::map<u32, u32> want{{1000, m.firstCopy}, {1001, m.firstCopy + 1}};
    for (const auto& [bad, rep] : m.rep) want[bad] = rep;
    t.b.expectMap(1, want);
    t.b.expectMap(0, {{1000, 1022}, {1001, 1023}, {5, 5}});
    EXPECT_TRUE(t.b.ok()) << t.b.report();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlashFX30Marvell,
    ::testing::Values(MvCase{"Clean", {}, 1022, {}},
                      // D - 2 bad: the good top block is given up with it; the first candidate is D - 5.
                      MvCase{"SecondHighestBad", {3, 1022}, 1020, {{3, 1019}}},
                      MvCase{"FiveAndTheLastBad", {5, 1023}, 1021, {{5, 1020}}},
                      MvCase{"OnlyTheLastBad", {1023}, 1021, {}},
                      MvCase{"ReplacementsPassBadReserveBlocks", {1, 2, 700, 1015, 1018, 1021}, 1022,
                             {{1, 1020}, {2, 1019}, {700, 1017}}},
                      MvCase{"LowestReserveBlockBadIsMarked", {9, 1000}, 1022, {{9, 1021}}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(FlashFX30Marvell, OnA16BitDeviceTheMainAreaAndTheCodeBytesArePairSwapped) {
    bench::Geometry g;
    g.width = 16;
    g.main_words = 1024;
    g.spare_words = 32;
    Built t(142, {{}, {1022}}, g);
    ASSERT_TRUE(t.run());
    EXPECT_TRUE(t.b.ok()) << t.b.report();
    ASSERT_TRUE(t.b.scheme()->HasSpecialBBmark());
    EXPECT_EQ(t.b.pageBytes(0, 1022, 0), MvPage(fxmodel::ModelTop(1024, 24, {}), 0, 2));
    EXPECT_EQ(t.b.pageBytes(1, 1020, 0), MvPage(fxmodel::ModelTop(1024, 24, {1022}), 0, 2));
    EXPECT_EQ(t.b.pageBytes(1, 1021, 0), MvPage(fxmodel::ModelTop(1024, 24, {1022}), 1, 2));
}

TEST(FlashFX30Marvell, BlocksGivenUpForThePairCountAgainstTheReserve) {
    // 22 listed bad blocks pass the count check, but the pair gives up the
    // good top block: 2 + 2 + 21 blocks of a 24-block reserve.
    std::vector<u32> bad{1022};
    for (u32 b = 1; b <= 21; ++b) bad.push_back(b);
    Built t(142, {{}, bad, {}, {}});
    ASSERT_TRUE(t.run());
    EXPECT_EQ(t.powerUp, 0);
    EXPECT_FALSE(fxmodel::ModelTop(1024, 24, {bad.begin(), bad.end()}).ok);
    EXPECT_TRUE(t.b.host().eventLogContains("Reserved block array too small, need:25 blocks on DUT2 \n"));
    EXPECT_TRUE(t.b.placed(1).empty());
    EXPECT_FALSE(t.b.placed(0).empty());
    EXPECT_TRUE(t.b.host().errorCodes().empty());
    EXPECT_TRUE(t.b.ok()) << t.b.report();
    // One block fewer fits exactly.
    bad.pop_back();
    Built fits(142, {{}, bad});
    ASSERT_TRUE(fits.run());
    EXPECT_FALSE(fits.b.placed(1).empty());
    EXPECT_TRUE(fits.b.ok()) << fits.b.report();
}

TEST(FlashFX30Marvell, ASpareAreaThatCannotHoldTheCodesIsRefusedAtInitialize) {
    bench::Geometry g;
    g.main_words = 512;
    g.spare_words = 16;
    bench::SchemeBench b(142, g);
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    b.build();
    ASSERT_THAT(b.host().errorCodes(), ::testing::ElementsAre(553u));
    EXPECT_THAT(b.host().errors()[0].text.value_or(""), HasSubstr("cannot hold the 6-byte codes of 1 sectors"));
    ASSERT_NE(b.scheme(), nullptr);
    EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 0u);
}

// --- TI X-Loader and FFX3.0 -------------------------------------------------------------------------------

constexpr u32 kFs = 165, kR = 20;

/// The 141 map page: P = 859 blocks, R = 20, the block size 0x20000 cut to 16 bits.
std::vector<u8> TiPage(const fxmodel::Fx3Map& m, u32 copy, u32 fs = kFs) {
    const u32 p = 1024 - fs;
    return fxmodel::Fx3Page({p - (3 * p) / 128, 0x8000, 0x0800, (3 * p) / 128}, copy, m.entries, kMain, kSpare);
}

/// Socket s's expected translation of the front: each image's logical blocks
/// on the region's good blocks in order (the padding is not programmed).
std::map<u32, u32> FrontModel(const std::set<u32>& bad, u32 img1 = 0, u32 img2 = 53, u32 fs = kFs, u32 size1 = 52,
                              u32 size2 = 56) {
    std::map<u32, u32> m;
    const auto region = [&](u32 start, u32 size, u32 end) {
        u32 b = start;
        for (u32 log = start; log < end; ++log) {
            if (log >= start + size) break;
            while (bad.count(b)) ++b;
            m[log] = b++;
        }
    };
    region(img1, size1, img2);
    region(img2, size2, fs);
    return m;
}

TEST(TiXLoaderFFX3, DefaultsPlaceTheImagesAndAFileSystemMapWithPartitionValues) {
    Built t(141, {});
    ASSERT_TRUE(t.run());
    ASSERT_EQ(t.powerUp, 0);
    EXPECT_TRUE(t.b.ok()) << t.b.report();
    BadBlockMgr* s = t.b.scheme();
    EXPECT_EQ(s->NumBlocksProgGet(), 1006u);
    EXPECT_EQ(s->NumBlocksReadGet(), 1004u);
    for (const char* line : {"1st ptn, start at blk #0, total #52 blks\n", "2nd ptn, start at blk #53, total #56 blks\n",
                             "FFX ptn, start at blk #165\n"})
        EXPECT_TRUE(t.b.host().eventLogContains(line)) << line;
    // The padding is not programmed: 52 and 109..164.
    EXPECT_FALSE(t.b.host().selected(1, 52));
    EXPECT_TRUE(t.b.host().selected(1, 53));
    EXPECT_TRUE(t.b.host().selected(1, 108));
    for (u32 b = 109; b < 165; ++b) EXPECT_FALSE(t.b.host().selected(1, b)) << b;
    EXPECT_TRUE(t.b.host().selected(1, 165));

    const fxmodel::Fx3Map m = fxmodel::ModelTop(1024, kR, {}, kFs);
    const std::vector<u8> page = t.b.pageBytes(0, 1022, 0);
    // 839 blocks below the reserve with odd parity (0x347 has 6 bits), the
    // block size 0x20000 cut to 0 with its parity bit.
    const std::vector<u8> head = {0x47, 0x03, 0x00, 0x80, 0x00, 0x80, 0x00, 0x00};
    EXPECT_EQ(std::vector<u8>(page.begin() + 8, page.begin() + 16), head);
    EXPECT_EQ(page, TiPage(m, 0));
    EXPECT_EQ(t.b.pageBytes(3, 1023, 0), TiPage(m, 1));
    t.b.expectMap(2, {{0, 0}, {51, 51}, {53, 53}, {108, 108}, {165, 165}, {1003, 1003}, {1004, 1022}, {1005, 1023}});
    EXPECT_TRUE(t.b.ok()) << t.b.report();
}

struct TiCase {
    const char* name;
    std::vector<u32> bad;
    std::map<std::string, u32> settings;
    std::map<u32, u32> spot;  ///< translations from the layout's documented examples
};
class TiXLoaderFFX3Placement : public ::testing::TestWithParam<TiCase> {};

TEST_P(TiXLoaderFFX3Placement, ImagesSkipTheirBadBlocksAndTheFileSystemIsReplacedFromTheReserve) {
    const TiCase& c = GetParam();
    Built t(141, {{}, c.bad}, {}, c.settings);
    ASSERT_TRUE(t.run());
    ASSERT_EQ(t.powerUp, 0);
    EXPECT_TRUE(t.b.host().failReports().empty());
    EXPECT_TRUE(t.b.ok()) << t.b.report();
    const std::set<u32> bad(c.bad.begin(), c.bad.end());
    const u32 size2 = c.settings.count("TI Partition: 2nd Image Code Size (blocks)")
                          ? c.settings.at("TI Partition: 2nd Image Code Size (blocks)")
                          : 56;
    std::map<u32, u32> want = FrontModel(bad, 0, 53, kFs, 52, size2);
    const fxmodel::Fx3Map m = fxmodel::ModelTop(1024, kR, bad, kFs);
    ASSERT_TRUE(m.ok);
    for (const auto& [b, rep] : m.rep) want[b] = rep;
    want[1004] = m.firstCopy;
    want[1005] = m.firstCopy + 1;
    for (const auto& [log, phys] : c.spot) EXPECT_EQ(want.at(log), phys) << log;
    t.b.expectMap(1, want);
    EXPECT_EQ(t.b.pageBytes(1, m.firstCopy, 0), TiPage(m, 0));
    EXPECT_TRUE(t.b.ok()) << t.b.report();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TiXLoaderFFX3Placement,
    ::testing::Values(TiCase{"BadInImage1", {10}, {}, {{9, 9}, {10, 11}, {51, 52}, {53, 53}}},
                      TiCase{"BadInPaddingAndImage2", {52, 60}, {}, {{51, 51}, {59, 59}, {60, 61}, {108, 109}}},
                      // Half-open regions: block 53 is image 2's, not image 1's padding.
                      TiCase{"BadAtImage2Start", {10, 53}, {}, {{51, 52}, {53, 54}, {108, 109}}},
                      // Image 2's two padding blocks used up exactly; a bad block at the
                      // file system's start is the file system's and gets a replacement.
                      TiCase{"Image2PaddingExactlyUsed",
                             {60, 164, 165},
                             {{"TI Partition: 2nd Image Code Size (blocks)", 110}},
                             {{162, 163}, {165, 1021}}},
                      TiCase{"FileSystemBadBlocksAndBadReserve", {7, 300, 1022, 1017}, {}, {{300, 1019}}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(TiXLoaderFFX3, ReplacementEntriesArePartitionRelativeWithOddParity) {
    Built t(141, {{300}});
    ASSERT_TRUE(t.run());
    const std::vector<u8> page = t.b.pageBytes(0, 1022, 0);
    // Entry 2 (block 1021) stands for block 300: 135 = 0x87 has 4 bits, so bit 31 is set.
    EXPECT_EQ(std::vector<u8>(page.begin() + 40, page.begin() + 44), (std::vector<u8>{0x87, 0x00, 0x00, 0x80}));
}

struct TiSocketCase {
    const char* name;
    std::vector<u32> bad;
    std::map<std::string, u32> settings;
    const char* text;
};
class TiXLoaderFFX3Socket : public ::testing::TestWithParam<TiSocketCase> {};

TEST_P(TiXLoaderFFX3Socket, FailsThatSocketAloneWithItsText) {
    const TiSocketCase& c = GetParam();
    Built t(141, {{}, c.bad}, {}, c.settings);
    ASSERT_TRUE(t.run());
    EXPECT_EQ(t.powerUp, 0);
    EXPECT_TRUE(t.b.host().eventLogContains(c.text)) << c.text;
    const auto reports = t.b.host().failReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].mask, 0x02);
    EXPECT_TRUE(t.b.placed(1).empty());
    EXPECT_FALSE(t.b.placed(0).empty());
    EXPECT_TRUE(t.b.ok()) << t.b.report();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TiXLoaderFFX3Socket,
    ::testing::Values(
        TiSocketCase{"TwoBadInImage1", {10, 52}, {},
                     "There are too many bad blocks in Image 1 on the device need:1 blocks of padding on DUT3 \n"},
        TiSocketCase{"Image2PaddingOverrun",
                     {60, 100, 164},
                     {{"TI Partition: 2nd Image Code Size (blocks)", 110}},
                     "There are too many bad blocks in Image 2 on the device need:2 blocks of padding on DUT3 \n"},
        TiSocketCase{"BadInFrontOfImage1", {1}, {{"TI Parition: 1st Image Start Block", 2}, {"TI Partition: 1st Image Code Size (blocks)", 50}},
                     "There are bad blocks in front of Image 1 (before block 2)"},
        TiSocketCase{"MoreThanTheReserve",
                     {200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 214, 215, 216, 217, 218,
                      219, 220},
                     {},
                     "Found too many bad blocks: 21, on DUT3, max allowed is 20 \n"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(TiXLoaderFFX3, ARefusedSocketEndsTheJobWhenTheHostAnswersFalse) {
    Built t(141, {{10, 52}});
    t.b.host().setReportAnswer(false);
    ASSERT_TRUE(t.b.build());
    EXPECT_EQ(t.b.powerUp(), 1);
}

struct TiRefusal {
    const char* name;
    std::map<std::string, u32> settings;
    u32 blkBadMax;
    const char* text;
};
class TiXLoaderFFX3Refusal : public ::testing::TestWithParam<TiRefusal> {};

TEST_P(TiXLoaderFFX3Refusal, IsRaisedAtInitializeAndNothingIsProgrammed) {
    for (const auto mode : {bench::BenchHost::ErrorMode::Return, bench::BenchHost::ErrorMode::Throw}) {
        bench::Geometry g;
        g.blk_bad_max = GetParam().blkBadMax;
        bench::SchemeBench b(141, g);
        for (const auto& [name, v] : GetParam().settings) b.setting(name, v);
        b.host().setErrorMode(mode);
        b.build();
        ASSERT_THAT(b.host().errorCodes(), ::testing::ElementsAre(553u));
        EXPECT_THAT(b.host().errors()[0].text.value_or(""), HasSubstr(GetParam().text));
        ASSERT_NE(b.scheme(), nullptr);
        EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 0u);
        if (mode == bench::BenchHost::ErrorMode::Return) {
            EXPECT_EQ(b.powerUp(), 0);
            ASSERT_TRUE(b.program());
            EXPECT_TRUE(b.placed(0).empty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TiXLoaderFFX3Refusal,
    ::testing::Values(
        TiRefusal{"Order", {{"TI Partition: 2nd Image Start Block", 200}}, 20, "Image 1 followed by 2 then File System"},
        TiRefusal{"Image1LargerThanItsGap", {{"TI Partition: 1st Image Code Size (blocks)", 54}}, 20,
                  "Image 1 (54 blocks) does not fit the 53 blocks"},
        TiRefusal{"Image2LargerThanItsGap", {{"TI Partition: 2nd Image Code Size (blocks)", 113}}, 20,
                  "Image 2 (113 blocks) does not fit the 112 blocks"},
        TiRefusal{"FileSystemPastTheDevice",
                  {{"TI Partition: FS Image Start Block", 1024}},
                  20,
                  "lies past the device's 1024 blocks"},
        // The map would announce a reserve of 20 blocks, the engine's is 24.
        TiRefusal{"ReserveOtherThanAnnounced", {}, 24, "BB: max allowed is 24, but the file system partition of 859"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
