// The HiFFS layouts: "MTK_MTD_MP" (214, the TD map blocks at the bottom of the
// reserve area). Sectors byte for byte against the test's model, the
// replacements from the top, the reserve left out of programming, the limits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "HiffsEcc.h"
#include "SchemeBench.h"
#include "hiffs_model.h"

namespace {

using bench::u32;
using bench::u8;
using hiffsmodel::Le32;
using hiffsmodel::Sector;
using hiffsmodel::Td;
using hiffsmodel::TdModel;
namespace adi {
using hiffsmodel::adi::Adi;
using hiffsmodel::adi::MapPage;
using hiffsmodel::adi::Model;
using hiffsmodel::adi::RefMakeEcc;
}  // namespace adi
using ::testing::HasSubstr;

using hiffsmodel::kPage;

struct Td214 {
    bench::SchemeBench b;
    int powerUp = -1;
    Td214(const std::vector<std::vector<u32>>& bad, u32 allowed = 24) : b(214, Geo(allowed)) {
        for (unsigned s = 0; s < bad.size(); ++s) b.badBlocks(s, bad[s]);
    }
    static bench::Geometry Geo(u32 allowed) {
        bench::Geometry g;
        g.blk_bad_max = allowed;
        return g;
    }
    bool run() {
        if (!b.build()) return false;
        powerUp = b.powerUp();
        return b.program();
    }
};

TEST(TdHiffs, CleanDeviceMapBlocksAtTheBottomOfTheReserveAndTheReserveLeftOut) {
    Td214 t({});
    ASSERT_TRUE(t.run());
    ASSERT_EQ(t.powerUp, 0);
    EXPECT_TRUE(t.b.ok()) << t.b.report();
    EXPECT_EQ(t.b.scheme()->NumBlocksProgGet(), 1024u);
    EXPECT_TRUE(t.b.host().eventLogContains("The two sectors(#999, #998) of sector table are reserved"));
    const TdModel m = Td(1024, 24, {});
    EXPECT_EQ(m.entries[0], 0x00FFFFFCu);
    EXPECT_EQ(m.entries[25], 0x00FFFFFFu);
    EXPECT_EQ(m.entries[26], 0xFFFFFFFFu);
    const std::vector<u8> s2 = t.b.pageBytes(0, 998, 0), s1 = t.b.pageBytes(0, 999, 0);
    EXPECT_EQ(s2, Sector(m.entries, 1));
    EXPECT_EQ(s1, Sector(m.entries, 0));
    EXPECT_EQ(Le32(s1, 508) + 1, Le32(s2, 508));
    // The other pages of the map blocks are the image's.
    EXPECT_EQ(t.b.pageBytes(0, 998, 1), t.b.imagePage(998, 1));
    t.b.expectMap(1, {{0, 0}, {997, 997}, {998, 998}, {999, 999}});
    for (u32 blk = 1000; blk < 1024; ++blk) EXPECT_FALSE(t.b.host().selected(1, blk)) << blk;
    EXPECT_TRUE(t.b.host().eventLogContains("blocks #998 to #1023 are the reserve area and are not programmed"));
    EXPECT_TRUE(t.b.ok()) << t.b.report();
}

struct TdCase {
    const char* name;
    std::vector<u32> bad;
    std::map<u32, u32> entries;  ///< from the layout's documented examples
};
class TdHiffsPlacement : public ::testing::TestWithParam<TdCase> {};

TEST_P(TdHiffsPlacement, SectorsAndTranslationFollowTheModel) {
    const TdCase& c = GetParam();
    Td214 t({{}, c.bad});
    ASSERT_TRUE(t.run());
    ASSERT_EQ(t.powerUp, 0);
    EXPECT_TRUE(t.b.ok()) << t.b.report();
    const std::set<u32> bad(c.bad.begin(), c.bad.end());
    const TdModel m = Td(1024, 24, bad);
    for (const auto& [k, v] : c.entries) EXPECT_EQ(m.entries[k], v) << k;
    EXPECT_EQ(t.b.pageBytes(1, m.map2, 0), Sector(m.entries, 1));
    EXPECT_EQ(t.b.pageBytes(1, m.map1, 0), Sector(m.entries, 0));
    std::map<u32, u32> want{{998, m.map2}, {999, m.map1}};
    for (const auto& [b, r] : m.rep) want[b] = r;
    t.b.expectMap(1, want);
    t.b.expectMap(0, {{998, 998}, {999, 999}});
    EXPECT_TRUE(t.b.ok()) << t.b.report();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TdHiffsPlacement,
    ::testing::Values(TdCase{"LowestReserveBlockBad", {998}, {{0, 0x00FFFFF9u}, {1, 0x00FFFFFCu}, {2, 0x00FFFFFCu}}},
                      TdCase{"TwoUserBadBlocks", {10, 11}, {{25, 0x0000000Au}, {24, 0x0000000Bu}}},
                      TdCase{"UserAndTopBad", {10, 1023}, {{25, 0x00FFFFF9u}, {24, 0x0000000Au}}},
                      TdCase{"RunsOfBadReserveBlocks", {3, 4, 500, 1000, 1021, 1022, 1023}, {}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(TdHiffs, AllowedBadBlocksAbove118AreRefused) {
    for (const auto mode : {bench::BenchHost::ErrorMode::Return, bench::BenchHost::ErrorMode::Throw}) {
        Td214 t({}, 119);
        t.b.host().setErrorMode(mode);
        t.b.build();
        ASSERT_THAT(t.b.host().errorCodes(), ::testing::ElementsAre(553u));
        EXPECT_EQ(t.b.host().errors()[0].text.value_or(""), "Too many bad block allowed");
        EXPECT_TRUE(t.b.host().eventLogContains("ERROR: ONLY 118 bad blocks at maximum supported!, but currently "
                                                "m_blk_bad_max = #119\n"));
        EXPECT_EQ(t.b.scheme()->NumBlocksProgGet(), 0u);
    }
    Td214 ok({{}, {5}}, 118);
    ASSERT_TRUE(ok.run());
    EXPECT_TRUE(ok.b.host().errorCodes().empty());
    const TdModel m = Td(1024, 118, {5});
    EXPECT_EQ(ok.b.pageBytes(1, m.map2, 0), Sector(m.entries, 1));
    EXPECT_TRUE(ok.b.ok()) << ok.b.report();
}

// --- ADI With HiFFS System -----------------------------------------------------------------------------------

namespace adi {

struct Adi163 {
    bench::SchemeBench b;
    int powerUp = -1;
    Adi163(const std::vector<std::vector<u32>>& bad, u32 boot = 4, u32 version = 0, bench::Geometry g = Geo())
        : b(163, g) {
        b.setting("HiFFS Version", version);
        b.setting("BootCode SizeBlock", boot);
        for (unsigned s = 0; s < bad.size(); ++s) b.badBlocks(s, bad[s]);
    }
    static bench::Geometry Geo() {
        bench::Geometry g;
        g.blk_bad_max = 24;
        return g;
    }
    bool run() {
        if (!b.build()) return false;
        powerUp = b.powerUp();
        return b.program();
    }
};

}  // namespace adi

TEST(AdiHiffs, MakeEccMatchesItsDefinitionOnBothBusWidths) {
    std::vector<u8> zero(512, 0), ff(512, 0xFF);
    EXPECT_EQ(adi::RefMakeEcc(zero.data(), 1), (std::vector<u8>{0xFF, 0xFF, 0xFF}));
    for (unsigned width : {1u, 2u}) {
        u8 out[3];
        MakeECC(zero.data(), out, width);
        EXPECT_EQ(std::vector<u8>(out, out + 3), (std::vector<u8>{0xFF, 0xFF, 0xFF}));
        MakeECC(ff.data(), out, width);
        EXPECT_EQ(std::vector<u8>(out, out + 3), (std::vector<u8>{0xFF, 0xFF, 0xFF}));
        std::vector<u8> d(512);
        for (u32 seed = 1; seed < 40; ++seed) {
            for (u32 i = 0; i < 512; ++i) d[i] = static_cast<u8>((i * 131 + seed * 977) ^ (i >> 3) * seed);
            MakeECC(d.data(), out, width);
            EXPECT_EQ(std::vector<u8>(out, out + 3), adi::RefMakeEcc(d.data(), width)) << seed;
        }
        // One bit: address 0 clears every pos[k] pair's first bit.
        std::vector<u8> one(512, 0);
        one[0] = 1;
        MakeECC(one.data(), out, width);
        EXPECT_EQ(std::vector<u8>(out, out + 3), adi::RefMakeEcc(one.data(), width));
    }
    u8 check[3];
    const u8 spare[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    ECC_SpareGen(spare, check);
    EXPECT_EQ(std::vector<u8>(check, check + 3), (std::vector<u8>{0xFF, 0xFF, 0x00}));
    const u8 zeros[6] = {0, 0, 0, 0, 0, 0};
    ECC_SpareGen(zeros, check);
    EXPECT_EQ(check[2], 48);
}

TEST(AdiHiffs, CleanDeviceBootAreaMapBlocksAndOneMapPageEach) {
    adi::Adi163 t({});
    ASSERT_TRUE(t.run());
    ASSERT_EQ(t.powerUp, 0);
    EXPECT_TRUE(t.b.ok()) << t.b.report();
    EXPECT_EQ(t.b.scheme()->NumBlocksProgGet(), 1000u);
    for (u32 blk = 4; blk < 8; ++blk) EXPECT_FALSE(t.b.host().selected(1, blk)) << blk;
    const adi::Model m = adi::Adi(1024, 24, 2, {});
    EXPECT_EQ(m.mapBlocks, (std::vector<u32>{998, 999}));
    EXPECT_EQ(t.b.pageBytes(0, 998, 0), adi::MapPage(m, 0, 0, 2));
    EXPECT_EQ(t.b.pageBytes(0, 999, 0), adi::MapPage(m, 1, 0, 2));
    EXPECT_EQ(t.b.pageBytes(0, 999, 1), std::vector<u8>(kPage, 0xFF));
    t.b.expectMap(2, {{0, 0}, {3, 3}, {8, 8}, {997, 997}, {998, 998}, {999, 999}});
    EXPECT_TRUE(t.b.ok()) << t.b.report();
}

struct AdiCase {
    const char* name;
    std::vector<u32> bad;
    std::map<u32, u32> spot;  ///< translations from the layout's documented examples
};
class AdiHiffsPlacement : public ::testing::TestWithParam<AdiCase> {};

TEST_P(AdiHiffsPlacement, BootMapReplacementsAndMapPagesFollowTheModel) {
    const AdiCase& c = GetParam();
    adi::Adi163 t({{}, c.bad});
    ASSERT_TRUE(t.run());
    ASSERT_EQ(t.powerUp, 0);
    EXPECT_TRUE(t.b.host().failReports().empty());
    const std::set<u32> bad(c.bad.begin(), c.bad.end());
    const adi::Model m = adi::Adi(1024, 24, 2, bad);
    std::map<u32, u32> want{{998, m.mapBlocks[0]}, {999, m.mapBlocks[1]}};
    for (u32 log = 0; log < 4; ++log) want[log] = m.boot[log];
    for (const auto& [b, r] : m.rep) want[b] = r;
    for (const auto& [log, phys] : c.spot) EXPECT_EQ(want.at(log), phys) << log;
    t.b.expectMap(1, want);
    EXPECT_EQ(t.b.pageBytes(1, m.mapBlocks[0], 0), adi::MapPage(m, 0, 0, 2));
    EXPECT_EQ(t.b.pageBytes(1, m.mapBlocks[1], 0), adi::MapPage(m, 1, 0, 2));
    EXPECT_TRUE(t.b.ok()) << t.b.report();
}

INSTANTIATE_TEST_SUITE_P(Cases, AdiHiffsPlacement,
                         ::testing::Values(AdiCase{"BootBadBlock", {2}, {{0, 0}, {1, 1}, {2, 3}, {3, 4}}},
                                           AdiCase{"FourBootBadBlocks", {1, 3, 5, 7}, {{1, 2}, {3, 6}}},
                                           AdiCase{"UserBadBlock", {20}, {{20, 1023}}},
                                           AdiCase{"UserAndTopBad", {20, 1023}, {{20, 1022}}},
                                           AdiCase{"MapBlockBad", {998, 30, 1000}, {{998, 999}, {999, 1001}, {30, 1023}}}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(AdiHiffs, AFifthBootBadBlockFailsTheSocket) {
    adi::Adi163 t({{}, {}, {1, 2, 3, 5, 7}});
    ASSERT_TRUE(t.run());
    EXPECT_TRUE(t.b.host().eventLogContains(
        "There are too many bad blocks in boot partition on the device need:4 blocks of padding on DUT2 \n"));
    const auto reports = t.b.host().failReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].mask, 0x04);
    EXPECT_TRUE(t.b.placed(2).empty());
    EXPECT_TRUE(t.b.ok()) << t.b.report();
}

TEST(AdiHiffs, ManyEntriesTakeSeveralMapPagesWithTheirSequences) {
    bench::Geometry g;
    g.blk_bad_max = 200;
    adi::Adi163 t({{}, {40}}, 4, 3, g);
    ASSERT_TRUE(t.run());
    ASSERT_EQ(t.powerUp, 0);
    const adi::Model m = adi::Adi(1024, 200, 3, {40});
    ASSERT_EQ(m.entries.size(), 203u);
    for (u32 copy = 0; copy < 3; ++copy)
        for (u32 page = 0; page < 2; ++page)
            EXPECT_EQ(t.b.pageBytes(1, m.mapBlocks[copy], page), adi::MapPage(m, copy, page, 3)) << copy << page;
    EXPECT_EQ(Le32(t.b.pageBytes(1, m.mapBlocks[2], 1), 4), 5u);
    EXPECT_EQ(t.b.pageBytes(1, m.mapBlocks[0], 2), std::vector<u8>(kPage, 0xFF));
    EXPECT_TRUE(t.b.ok()) << t.b.report();
}

TEST(AdiHiffs, OnA16BitDeviceTheMapPageIsPairSwappedWhenTheImageIsNot) {
    bench::Geometry g;
    g.blk_bad_max = 24;
    g.width = 16;
    g.main_words = 1024;
    g.spare_words = 32;
    adi::Adi163 t({}, 4, 0, g);
    ASSERT_TRUE(t.run());
    std::vector<u8> want = adi::MapPage(adi::Adi(1024, 24, 2, {}), 0, 0, 2);
    const std::vector<u8> code = adi::RefMakeEcc(want.data(), 2);
    std::copy(code.begin(), code.end(), want.begin() + 2048 + 8);
    const bool exchanged = !t.b.api().HostFlagGet(8);
    if (exchanged)
        for (u32 i = 0; i < want.size(); i += 2) std::swap(want[i], want[i + 1]);
    EXPECT_EQ(t.b.pageBytes(0, 998, 0), want);
}

TEST(AdiHiffs, BootCodeLargerThanTheBootAreaIsRefused) {
    for (const auto mode : {bench::BenchHost::ErrorMode::Return, bench::BenchHost::ErrorMode::Throw}) {
        adi::Adi163 t({}, 9);
        t.b.host().setErrorMode(mode);
        t.b.build();
        ASSERT_THAT(t.b.host().errorCodes(), ::testing::ElementsAre(553u));
        EXPECT_THAT(t.b.host().errors()[0].text.value_or(""), HasSubstr("BootCode SizeBlock"));
        EXPECT_EQ(t.b.scheme()->NumBlocksProgGet(), 0u);
    }
}

}  // namespace
