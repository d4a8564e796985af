// "Datalight FlashFX Pro 3.0" (76): the reserve area at the top of the device,
// each socket's map copies and replacements, the map page byte for byte, the
// 16-bit page and mark pattern, the sockets that do not fit and the devices
// the layout cannot serve.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "SchemeBench.h"
#include "flashfx_model.h"
#include "ftl/BBMgrDatalight_v3.h"

namespace {

using bench::u16;
using bench::u32;
using bench::u8;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

constexpr u32 kMain = 2048, kSpare = 64, kPage = kMain + kSpare;

std::vector<u8> Slice(const std::vector<u8>& v, u32 from, u32 n) {
    if (v.size() < from + n) return {};
    return {v.begin() + from, v.begin() + from + n};
}

/// The 3.0 map page of this device for the model map of `bad`.
std::vector<u8> ModelPage(const fxmodel::Fx3Map& m, u32 copy, u32 D = 1024, u32 R = 24) {
    const fxmodel::Fx3Header h{D - R, 0x8011, 0x0800, R};
    return fxmodel::Fx3Page(h, copy, m.entries, kMain, kSpare);
}

std::vector<u8> Erased() { return std::vector<u8>(kPage, 0xFF); }

struct Built {
    bench::SchemeBench b;
    int powerUp = -1;
    bool programmed = false;
    Built(u32 id, const std::vector<std::vector<u32>>& bad, bench::Geometry g = {}) : b(id, g) {
        for (unsigned s = 0; s < bad.size(); ++s) b.badBlocks(s, bad[s]);
    }
    bool run() {
        if (!b.build()) return false;
        powerUp = b.powerUp();
        programmed = b.program();
        return programmed;
    }
};

// --- the layout on this device -------------------------------------------------------------------

TEST(FlashFX30, CleanDeviceReservesTheTop24BlocksAndWritesBothCopiesAtTheTop) {
    Built t(76, {});
    ASSERT_TRUE(t.run());
    ASSERT_EQ(t.powerUp, 0);
    EXPECT_TRUE(t.b.ok()) << t.b.report();
    BadBlockMgr* s = t.b.scheme();
    EXPECT_EQ(s->m_blk_bad_max, 24u);
    EXPECT_EQ(s->NumBlocksProgGet(), 1002u);
    EXPECT_EQ(s->NumBlocksReadGet(), 1000u);
    EXPECT_TRUE(t.b.host().eventLogContains("Max user data size = 135168000 bytes"));

    const std::vector<u8> head0 = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C, 0xE8, 0x03, 0x00, 0x80, 0x11, 0x80,
                                   0x00, 0x00, 0xE8, 0x03, 0x00, 0x80, 0x11, 0x80, 0x00, 0x08, 0xFF, 0xFF, 0x18, 0x80,
                                   0x18, 0x80, 0xFF, 0xFF};
    std::vector<u8> head1 = head0;
    head1[14] = head1[15] = 0xFF;
    for (unsigned k = 0; k < 4; ++k) {
        SCOPED_TRACE(::testing::Message() << "socket " << k);
        const std::vector<u8> c0 = t.b.pageBytes(k, 1022, 0), c1 = t.b.pageBytes(k, 1023, 0);
        EXPECT_THAT(Slice(c0, 0, 32), ElementsAreArray(head0));
        EXPECT_THAT(Slice(c1, 0, 32), ElementsAreArray(head1));
        // Entries 0 and 1 (blocks 1023 and 1022) hold the copies; the rest of the page is FF.
        std::vector<u8> rest(kPage - 32, 0xFF);
        for (unsigned i = 0; i < 8; ++i) rest[i] = (i % 4 == 3) ? 0x7F : 0xFF;
        EXPECT_EQ(Slice(c0, 32, kPage - 32), rest);
        EXPECT_EQ(Slice(c1, 32, kPage - 32), rest);
        for (u32 page = 1; page < 64; ++page) {
            EXPECT_EQ(t.b.pageBytes(k, 1022, page), Erased()) << page;
            EXPECT_EQ(t.b.pageBytes(k, 1023, page), Erased()) << page;
        }
    }
    t.b.expectMap(0, {{0, 0}, {999, 999}, {1000, 1022}, {1001, 1023}});
    EXPECT_TRUE(t.b.ok()) << t.b.report();
}

TEST(FlashFX30, ABadLastBlockMovesThatSocketsCopiesDownAndIsLogged) {
    Built t(76, {{}, {1023}});
    ASSERT_TRUE(t.run());
    ASSERT_EQ(t.powerUp, 0);
    EXPECT_TRUE(t.b.ok()) << t.b.report();
    const fxmodel::Fx3Map m = fxmodel::Model30(1024, 24, {1023});
    ASSERT_EQ(m.entries[0], fxmodel::kBad);
    EXPECT_EQ(t.b.pageBytes(1, 1021, 0), ModelPage(m, 0));
    EXPECT_EQ(t.b.pageBytes(1, 1022, 0), ModelPage(m, 1));
    t.b.expectMap(1, {{1000, 1021}, {1001, 1022}});
    t.b.expectMap(0, {{1000, 1022}, {1001, 1023}});
    t.b.expectMap(3, {{1000, 1022}, {1001, 1023}});
    EXPECT_TRUE(t.b.ok()) << t.b.report();
    EXPECT_TRUE(t.b.host().eventLogContains("RBA area bad blocks - Skt:1 Index:0"));
    EXPECT_FALSE(t.b.host().eventLogContains("Skt:0 Index"));
}

TEST(FlashFX30, BadBlocksGoToTheTopOfTheReserveLowestFirstPerSocket) {
    Built t(76, {{}, {}, {5, 9}});
    ASSERT_TRUE(t.run());
    EXPECT_TRUE(t.b.ok()) << t.b.report();
    const std::vector<u8> page = t.b.pageBytes(2, 1022, 0);
    EXPECT_THAT(Slice(page, 32 + 8, 8), ElementsAre(0x05, 0x00, 0x00, 0x80, 0x09, 0x00, 0x00, 0x80));
    t.b.expectMap(2, {{4, 4}, {5, 1021}, {6, 6}, {9, 1020}, {10, 10}});
    t.b.expectMap(0, {{5, 5}, {9, 9}});
    EXPECT_TRUE(t.b.ok()) << t.b.report();
    // The replacement blocks carry the bad blocks' image pages.
    EXPECT_EQ(t.b.pageBytes(2, 1021, 7), t.b.imagePage(5, 7));
    EXPECT_EQ(t.b.pageBytes(2, 1020, 0), t.b.imagePage(9, 0));
}

struct MapCase {
    const char* name;
    std::vector<u32> bad;
};
class FlashFX30Map : public ::testing::TestWithParam<MapCase> {};

TEST_P(FlashFX30Map, EachSocketsPageAndTranslationFollowTheModel) {
    const MapCase& c = GetParam();
    Built t(76, {{}, c.bad});
    ASSERT_TRUE(t.run());
    ASSERT_EQ(t.powerUp, 0);
    EXPECT_TRUE(t.b.ok()) << t.b.report();
    const fxmodel::Fx3Map m = fxmodel::Model30(1024, 24, {c.bad.begin(), c.bad.end()});
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(t.b.pageBytes(1, m.firstCopy, 0), ModelPage(m, 0));
    EXPECT_EQ(t.b.pageBytes(1, m.firstCopy + 1, 0), ModelPage(m, 1));
    std::map<u32, u32> want{{1000, m.firstCopy}, {1001, m.firstCopy + 1}};
    for (const auto& [bad, rep] : m.rep) want[bad] = rep;
    t.b.expectMap(1, want);
    EXPECT_TRUE(t.b.ok()) << t.b.report();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlashFX30Map,
    ::testing::Values(MapCase{"ReserveBadAroundThePair", {3, 1020, 1022, 1023}},
                      MapCase{"PairBelowAlternatingBadBlocks", {1023, 1021, 1019}},
                      MapCase{"ReplacementsPassBadAndMapBlocks", {1, 2, 500, 1002, 1020, 1023}},
                      MapCase{"LowestReserveBlockBad", {7, 1000}},
                      MapCase{"TwentyTwoUserBlocksFillTheReserve",
                              {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}}),
    [](const auto& p) { return std::string(p.param.name); });

// --- sockets the map cannot take --------------------------------------------------------------------

std::vector<u32> Up(u32 first, u32 n) {
    std::vector<u32> v;
    for (u32 k = 0; k < n; ++k) v.push_back(first + k);
    return v;
}

TEST(FlashFX30, TwentyThreeBadBlocksFailThatSocketAloneAndTheOthersAreProgrammed) {
    Built t(76, {{3}, Up(1, 23), {}, {}});
    ASSERT_TRUE(t.run());
    EXPECT_EQ(t.powerUp, 0);
    EXPECT_TRUE(t.b.host().eventLogContains("Reserved block array too small, need:23 blocks on DUT2 \n"));
    const auto reports = t.b.host().failReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].mask, 0x02);
    EXPECT_EQ(reports[0].op, AlgorithmTypes::READ);
    EXPECT_TRUE(t.b.host().errorCodes().empty());
    // Socket 1 gets no block and no page; the others their own maps.
    EXPECT_TRUE(t.b.placed(1).empty());
    for (const auto& [log, phys] : t.b.translations()) EXPECT_EQ(phys[1], 0xFFFFFFFFu) << log;
    t.b.expectMap(0, {{3, 1021}, {1000, 1022}, {1001, 1023}});
    EXPECT_EQ(t.b.pageBytes(2, 1022, 0), ModelPage(fxmodel::Model30(1024, 24, {}), 0));
    EXPECT_TRUE(t.b.ok()) << t.b.report();
}

TEST(FlashFX30, ARefusedSocketEndsTheJobWhenTheHostAnswersFalse) {
    Built t(76, {{}, {}, {}, Up(1, 23)});
    t.b.host().setReportAnswer(false);
    ASSERT_TRUE(t.b.build());
    EXPECT_EQ(t.b.powerUp(), 1);
    EXPECT_TRUE(t.b.host().eventLogContains("need:23 blocks on DUT4"));
}

TEST(FlashFX30, NoTwoAdjacentGoodReserveBlocksFailTheSocket) {
    // Every second reserve block from the top bad: no pair among entries 0..22.
    std::vector<u32> bad;
    for (u32 b = 1023; b >= 1001; b -= 2) bad.push_back(b);
    Built t(76, {{}, bad});
    ASSERT_TRUE(t.run());
    EXPECT_EQ(t.powerUp, 0);
    EXPECT_TRUE(t.b.host().eventLogContains("No two adjacent good blocks for the block map"));
    EXPECT_TRUE(t.b.placed(1).empty());
    EXPECT_FALSE(t.b.placed(0).empty());
    EXPECT_TRUE(t.b.ok()) << t.b.report();
}

TEST(FlashFX30, WithoutHostMemoryForTheMapNoSocketIsBuilt) {
    for (const auto mode : {bench::BenchHost::ErrorMode::Return, bench::BenchHost::ErrorMode::Throw}) {
        Built t(76, {});
        t.b.host().setErrorMode(mode);
        ASSERT_TRUE(t.b.build());
        t.b.host().failAllocSize(504 * 4);
        const int r = t.b.powerUp();
        EXPECT_THAT(t.b.host().errorCodes(), ::testing::ElementsAre(553u));
        EXPECT_EQ(t.b.host().errors()[0].text.value_or(""), "Malloc is not successful.");
        if (mode == bench::BenchHost::ErrorMode::Return) {
            EXPECT_EQ(r, 1);
        }
        ASSERT_TRUE(t.b.program());
        for (unsigned s = 0; s < 4; ++s) EXPECT_TRUE(t.b.placed(s).empty()) << s;
    }
}

// --- devices the layout cannot serve -------------------------------------------------------------------

struct RefusalCase {
    const char* name;
    bench::Geometry g;
    const char* text;
};
class FlashFX30Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(FlashFX30Refusal, IsRaisedAtInitializeAndNothingIsProgrammed) {
    for (const auto mode : {bench::BenchHost::ErrorMode::Return, bench::BenchHost::ErrorMode::Throw}) {
        bench::SchemeBench b(76, GetParam().g);
        b.host().setErrorMode(mode);
        b.build();
        ASSERT_THAT(b.host().errorCodes(), ::testing::Contains(553u));
        EXPECT_THAT(b.host().errors().back().text.value_or(""), HasSubstr(GetParam().text));
        ASSERT_NE(b.scheme(), nullptr);
        EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 0u);
        if (mode == bench::BenchHost::ErrorMode::Return) {
            EXPECT_EQ(b.powerUp(), 0);
            ASSERT_TRUE(b.program());
            EXPECT_TRUE(b.placed(0).empty());
        }
    }
}

bench::Geometry Geo(u32 blocks, u32 img, u32 main, u32 spare) {
    bench::Geometry g;
    g.dev_blocks = blocks;
    g.img_blocks = img;
    g.main_words = main;
    g.spare_words = spare;
    return g;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlashFX30Refusal,
    ::testing::Values(
        // 8192 blocks reserve 192, a 512-byte page's map describes 120.
        RefusalCase{"ReserveLargerThanTheMap", Geo(8192, 8192, 512, 16), "does not fit the block map"},
        RefusalCase{"ReserveTooSmallForThePair", Geo(64, 64, 2048, 64), "does not fit the block map"},
        RefusalCase{"ImageBeyondTheDevice", Geo(1024, 1100, 2048, 64), "Image blks exceed device blks"},
        RefusalCase{"ImageSmallerThanTheReserve", Geo(1024, 20, 2048, 64), "fewer than the 24 blocks"}),
    [](const auto& p) { return std::string(p.param.name); });

// --- 16-bit devices ------------------------------------------------------------------------------------------

TEST(FlashFX30, OnA16BitDeviceThePageIsPairSwappedAndTheMarkPatternComparesWordsZeroAndTwo) {
    bench::Geometry g;
    g.width = 16;
    g.main_words = 1024;
    g.spare_words = 32;
    Built t(76, {{}, {1023}}, g);
    ASSERT_TRUE(t.run());
    EXPECT_TRUE(t.b.ok()) << t.b.report();
    BadBlockMgr* s = t.b.scheme();
    ASSERT_TRUE(s->HasSpecialBBmark());
    const u16* mark = s->GetSpecialBBmark();
    ASSERT_NE(mark, nullptr);
    EXPECT_THAT(std::vector<u16>(mark, mark + 7), ElementsAre(3, 0, 3, 0, 0, 0, 0x000F));
    for (const auto& [socket, first, bad] : {std::tuple{0u, 1022u, std::set<u32>{}}, {1u, 1021u, {1023}}}) {
        std::vector<u8> want = ModelPage(fxmodel::Model30(1024, 24, bad), 0);
        for (u32 i = 0; i < kMain; i += 2) std::swap(want[i], want[i + 1]);
        EXPECT_EQ(t.b.pageBytes(socket, first, 0), want) << socket;
    }
    EXPECT_THAT(Slice(t.b.pageBytes(0, 1022, 0), 0, 8), ElementsAre(0xC0, 0xDB, 0x77, 0x95, 0x5C, 0x7A, 0x2C, 0xF7));
}

TEST(FlashFX30, AnEightBitDeviceHasNoMarkPattern) {
    Built t(76, {});
    ASSERT_TRUE(t.b.build());
    EXPECT_FALSE(t.b.scheme()->HasSpecialBBmark());
    EXPECT_EQ(t.b.scheme()->GetSpecialBBmark(), nullptr);
}

}  // namespace
