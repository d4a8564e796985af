// "Samsung GBBM2" (33): the three-block control area in the scheme test bench,
// on 512-byte 8-bit pages, 512-word and 1024-word 16-bit pages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "rba/BBMgr_GBBM2.h"
#include "xsr_test_util.h"

namespace {

using namespace xsrtest;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

constexpr u32 kId = 33;

xsr::XsrScheme* Xsr(bench::SchemeBench& b) { return dynamic_cast<xsr::XsrScheme*>(b.scheme()); }

/// The documented example: 1024 blocks, RBA 1000 + 24, UBA 0, unlocked from 100,
/// bad blocks 50, 120, 1010 and 1023 on socket 0.
struct ExampleBench {
    explicit ExampleBench(bench::Geometry g = Small8()) : b(kId, g) {
        SetArea(b, Area{});
        b.badBlocks(0, {50, 120, 1010, 1023});
    }
    bench::SchemeBench b;
};

TEST(Gbbm2, ThePartsExampleControlBlocksReplacementsAndMapPagesByteForByte) {
    ExampleBench e;
    bench::SchemeBench& b = e.b;
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    // Image blocks from block 0, the bad ones on their replacements; control blocks after them.
    b.expectMap(0, {{0, 0}, {49, 49}, {50, 1021}, {51, 51}, {120, 1002}, {999, 999},
                    {1000, 1000}, {1001, 1001}, {1002, 1022}});
    b.expectMap(1, {{50, 50}, {1000, 1000}, {1001, 1001}, {1002, 1023}});
    EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 1003u);
    EXPECT_EQ(b.scheme()->NumBlocksReadGet(), 1000u);

    const u32 ppb = 32;
    // UPCB 1: the unlocked header naming UPCB 2, with page address 1000 x 32.
    Bytes upcb = Cat({PcbHeader("ULOCKPCH", 1001), Ff(492)});
    const Bytes upcbPage = Cat({upcb, SmallSpare(upcb, 0, 1000 * ppb)});
    Bytes umap = MapPart({{120, 1002}}, 1000);
    EXPECT_THAT(umap, ElementsAreArray(Bytes{0xFE, 0xFC, 0x01, 0x00, 0x78, 0x00, 0x02, 0x00}));
    umap.resize(512, 0xFF);
    const Bytes umapPage = Cat({umap, SmallSpare(umap, 3, 1000 * ppb + 2)});
    Bytes lpcb = Cat({PcbHeader("LOCKPCHD", 1022), Ff(492)});
    const Bytes lpcbPage = Cat({lpcb, SmallSpare(lpcb, 2, 1023 * ppb)});
    Bytes lmap = MapPart({{50, 1021}}, 1000);
    EXPECT_THAT(lmap, ElementsAreArray(Bytes{0xFE, 0xFC, 0x01, 0x00, 0x32, 0x00, 0x15, 0x00}));
    lmap.resize(512, 0xFF);
    const Bytes lmapPage = Cat({lmap, SmallSpare(lmap, 4, 0)});
    for (u32 p = 0; p < ppb; ++p) {
        SCOPED_TRACE(::testing::Message() << "page " << p);
        EXPECT_EQ(b.pageBytes(0, 1000, p), p < 2 ? upcbPage : p < 4 ? Ff(528) : umapPage);
        EXPECT_EQ(b.pageBytes(0, 1001, p), Ff(528));
        if (p == 2 || p == 3) {
            // The LPCB's pages 2 and 3 are the image's own, of the LPCB's logical block.
            ASSERT_TRUE(b.placed(0).at(1022ull * ppb + p).from_image);
            EXPECT_EQ(b.pageBytes(0, 1022, p), b.imagePage(1002, p));
        } else {
            EXPECT_EQ(b.pageBytes(0, 1022, p), p < 2 ? lpcbPage : lmapPage);
        }
    }
    // A bad block in the RBA keeps its number and is in no map; one at the top moves the LPCB.
    auto* x = Xsr(b);
    EXPECT_EQ(x->ControlBlock(0, 2), 1022u);
    EXPECT_EQ(x->ControlBlock(1, 2), 1023u);
    // Socket 1 (no bad blocks): both maps hold only their header.
    EXPECT_EQ(Slice(b.pageBytes(1, 1000, 4), 0, 512), Cat({MapPart({}, 1000), Ff(508)}));
    EXPECT_EQ(Slice(b.pageBytes(1, 1023, 4), 0, 512), Cat({MapPart({}, 1000), Ff(508)}));
    EXPECT_EQ(Slice(b.pageBytes(1, 1023, 0), 0, 20), PcbHeader("LOCKPCHD", 1023));
}

TEST(Gbbm2, ABadBlockAtTheRbaStartMovesBothUpcbsAndOneBelowTheUbaIsALockedOne) {
    bench::SchemeBench b(kId, Small8());
    SetArea(b, Area{1000, 24, 10, 100});
    b.badBlocks(2, {3, 1000});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    // The image starts at the UBA; block 3 lies below it, is replaced from the top
    // and listed in the locked map; UPCB 1 and 2 move to 1001 and 1002.
    b.expectMap(2, {{0, 10}, {989, 999}, {990, 1001}, {991, 1002}, {992, 1023}});
    EXPECT_EQ(Slice(b.pageBytes(2, 1001, 0), 0, 20), PcbHeader("ULOCKPCH", 1002));
    EXPECT_EQ(Slice(b.pageBytes(2, 1023, 4), 0, 8), MapPart({{3, 1022}}, 1000));
    EXPECT_EQ(Slice(b.pageBytes(2, 1001, 4), 0, 4), MapPart({}, 1000));
}

// The map page holds 127 entries: exactly 127 fill it to byte 511, 128 fail the
// socket (its blocks and pages are left out) while the others go on.
TEST(Gbbm2, AMapOf127EntriesFillsThePageAnd128FailTheSocket) {
    bench::Geometry g = Small8();
    bench::SchemeBench b(kId, g);
    SetArea(b, Area{884, 140, 0, 100});
    std::vector<u32> bad127, bad128;
    for (u32 k = 0; k < 127; ++k) bad127.push_back(200 + k);
    bad128 = bad127;
    bad128.push_back(400);
    b.badBlocks(0, bad127).badBlocks(3, bad128);
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();

    const Bytes map = Slice(b.pageBytes(0, 884, 4), 0, 512);
    std::vector<std::pair<u32, u32>> want;
    for (u32 k = 0; k < 127; ++k) want.push_back({200 + k, 886 + k});
    EXPECT_EQ(map, MapPart(want, 884));
    EXPECT_EQ(map.size(), 512u);

    EXPECT_TRUE(Logged(b.host(), "Map table is too small for 128 blocks on DUT4 \n"));
    const auto reports = b.host().failReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].mask, 0x08);
    EXPECT_EQ(reports[0].op, AlgorithmTypes::READ);
    EXPECT_FALSE(Xsr(b)->Built(3));
    for (const auto& [log, phys] : b.translations()) EXPECT_EQ(phys[3], kNone) << log;
    EXPECT_TRUE(b.placed(3).empty());
}

TEST(Gbbm2, ARefusingHostAnswerMakesTheScanAnswerOne) {
    bench::SchemeBench b(kId, Small8());
    SetArea(b, Area{884, 140, 0, 100});
    std::vector<u32> bad;
    for (u32 k = 0; k < 128; ++k) bad.push_back(200 + k);
    b.badBlocks(1, bad);
    b.host().setReportAnswer(false);
    ASSERT_TRUE(b.build());
    EXPECT_EQ(b.powerUp(), 1);
}

// The RBA cannot run out while the bad blocks it takes stay within its size
// less the control blocks; the check still stands when the area shrinks under
// the scheme (here after Initialize).
TEST(Gbbm2, FrontiersThatMeetRaiseRbaTableOverflow) {
    for (const auto mode : {bench::BenchHost::ErrorMode::Throw, bench::BenchHost::ErrorMode::Return}) {
        bench::SchemeBench b(kId, Small8());
        b.host().setErrorMode(mode);
        SetArea(b, Area{1000, 24, 0, 100});
        b.badBlocks(0, {300, 301, 302, 303, 304});
        ASSERT_TRUE(b.build());
        Xsr(b)->m_usRBAStartNo = 1019;  // five blocks left: UPCBs 1019, 1020, LPCB 1023, three for five
        EXPECT_NE(b.powerUp(), 0);
        EXPECT_THAT(b.host().errorCodes(), ElementsAreArray({552u}));
        EXPECT_EQ(b.host().errors()[0].text.value_or(""), "RBA table overflow");
        EXPECT_FALSE(Xsr(b)->Built(0));
    }
}

struct LayoutCase {
    const char* name;
    Area area;
    u32 imgBlocks;
    const char* text;
};
class Gbbm2Layout : public ::testing::TestWithParam<LayoutCase> {};

// Each check with the text of the first that fails, before anything is built.
TEST_P(Gbbm2Layout, RefusesTheSettingsWithTheFirstFailingCheck) {
    const LayoutCase& c = GetParam();
    bench::Geometry g = Small8();
    g.img_blocks = c.imgBlocks;
    bench::SchemeBench b(kId, g);
    SetArea(b, c.area);
    EXPECT_FALSE(b.build());
    const auto e = b.host().errors();
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e[0].code, 553u);
    EXPECT_EQ(e[0].text.value_or(""), c.text);
    EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 0u);
    EXPECT_EQ(b.host().selectChanges().size(), 0u) << "nothing selected";
}

INSTANTIATE_TEST_SUITE_P(
    Checks, Gbbm2Layout,
    ::testing::Values(LayoutCase{"ImageBeyondTheDevice", Area{}, 1025, "Image blks exceed device blks"},
                      LayoutCase{"UbaBeyondTheDevice", Area{1000, 24, 1024, 1030}, 1024, "UBA area exceeds device size."},
                      LayoutCase{"RbaBeyondTheDevice", Area{1001, 24, 0, 100}, 1024, "RBA area exceeds device size."},
                      LayoutCase{"RbaNotAtTheEnd", Area{990, 24, 0, 100}, 1024, "RBA area is not at the end of the device"},
                      LayoutCase{"UbaInTheRba", Area{1000, 24, 1000, 1010}, 1024, "UBA start block is in RBA area."},
                      LayoutCase{"UnlockedBelowTheUba", Area{1000, 24, 20, 10}, 1024,
                                 "Start of second partition is below UBA start"},
                      LayoutCase{"UnlockedInTheRba", Area{1000, 24, 0, 1000}, 1024,
                                 "Start of second partition overlaps with RBA area"},
                      LayoutCase{"NoImageBlockLeft", Area{1000, 24, 0, 0}, 20,
                                 "Image blks (20) leave no image block beside the RBA (24) and the UBA start (0)"},
                      LayoutCase{"RbaWithoutRoomForTheControlBlocks", Area{1022, 2, 0, 100}, 1024,
                                 "RBA area of 2 blocks cannot hold the 3 control blocks"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Gbbm2, AReturningHostGetsEveryFailedCheckAndTheSchemeStaysUnusable) {
    bench::SchemeBench b(kId, Small8());
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    SetArea(b, Area{990, 24, 995, 10});  // not at the end, UBA in the RBA, unlocked below the UBA
    ASSERT_TRUE(b.build());
    EXPECT_THAT(b.host().errorCodes(), ElementsAreArray({553u, 553u, 553u}));
    EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 0u);
    EXPECT_EQ(b.powerUp(), 1);
    EXPECT_TRUE(b.program());
    EXPECT_TRUE(b.placed(0).empty());
}

TEST(Gbbm2, MissingSettingsAreRefusedWithTheirName) {
    for (const char* name : {"Unlocked area: Start block", "RBA area: Number of blocks", "RBA area: Start block",
                             "UBA area: Start block", "OS: Start block", "OS: Number of blocks"}) {
        SCOPED_TRACE(name);
        bench::SchemeBench b(kId, Small8());
        SetArea(b, Area{});
        b.host().removeSetting(name);
        EXPECT_FALSE(b.build());
        ASSERT_FALSE(b.host().errors().empty());
        EXPECT_EQ(b.host().errors()[0].text.value_or(""), std::string("Missing parameter: ") + name);
    }
}

TEST(Gbbm2, InitializeSelectsTheThreeControlBlocksForProgramAndErase) {
    bench::SchemeBench b(kId, Small8());
    SetArea(b, Area{1000, 24, 0, 100});
    b.host().select(1, 1001, false);
    ASSERT_TRUE(b.build());
    const auto changes = b.host().selectChanges();
    ASSERT_EQ(changes.size(), 6u);
    for (u32 k = 0; k < 3; ++k) {
        EXPECT_EQ(changes[2 * k].kind, 1u);
        EXPECT_EQ(changes[2 * k].block, 1000 + k);
        EXPECT_EQ(changes[2 * k + 1].kind, 0u);
        EXPECT_TRUE(changes[2 * k + 1].on);
    }
    EXPECT_TRUE(b.host().selected(1, 1001));
    EXPECT_EQ(b.host().commits(), 1u);
    EXPECT_TRUE(Logged(b.host(), "m_usRBAStartNo=1000, m_usRBABlkAmount=24"));
    EXPECT_TRUE(Logged(b.host(), "m_usUBAStartNo=0"));
    EXPECT_TRUE(Logged(b.host(), "m_UnlockedAreaStartBlk=100"));
}

struct GeometryCase {
    const char* name;
    u32 mainWords, spareWords;
    u8 width;
    u32 code;
    const char* text;
};
class Gbbm2Geometry : public ::testing::TestWithParam<GeometryCase> {};

// Geometries without control pages are refused at Initialize, before anything is programmed.
TEST_P(Gbbm2Geometry, IsRefusedAtInitialize) {
    const GeometryCase& c = GetParam();
    bench::Geometry g;
    g.main_words = c.mainWords;
    g.spare_words = c.spareWords;
    g.width = c.width;
    bench::SchemeBench b(kId, g);
    SetArea(b, Area{});
    EXPECT_FALSE(b.build());
    ASSERT_FALSE(b.host().errors().empty());
    EXPECT_EQ(b.host().errors()[0].code, c.code);
    EXPECT_EQ(b.host().errors()[0].text.value_or(""), c.text);
    EXPECT_TRUE(b.host().selectChanges().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Pages, Gbbm2Geometry,
    ::testing::Values(GeometryCase{"Words256", 256, 8, 8, 552, "Under development."},
                      GeometryCase{"Words2048ThisDevice", 2048, 64, 8, 552, "Under development."},
                      GeometryCase{"Words1024On8Bits", 1024, 32, 8, 553,
                                   "Control pages are not defined for 1024-word pages on a 8-bit bus"},
                      GeometryCase{"Words4096", 4096, 128, 8, 552, "Not defined spare area."},
                      GeometryCase{"SpareTooSmall", 512, 8, 8, 553,
                                   "Spare area of 8 bytes is too small for the control pages (16 needed)"}),
    [](const auto& p) { return std::string(p.param.name); });

// 16-bit pages: with host flag 8 false the whole page buffer is pair-swapped
// after its fields and spare are written; with it true the bytes stay.
TEST(Gbbm2, SixteenBitPagesFollowTheHostsByteOrder) {
    for (const bool flag : {false, true}) {
        SCOPED_TRACE(flag ? "flag 8 true" : "flag 8 false");
        bench::SchemeBench b(kId, Small16());
        b.host().setHostFlag(8, flag);
        SetArea(b, Area{});
        b.badBlocks(0, {120});
        ASSERT_TRUE(b.build());
        ASSERT_EQ(b.powerUp(), 0);
        ASSERT_TRUE(b.program());
        EXPECT_TRUE(b.ok()) << b.report();
        const Bytes upcb = b.pageBytes(0, 1000, 0), map = b.pageBytes(0, 1000, 4);
        ASSERT_EQ(upcb.size(), 1056u);
        const Bytes sig = flag ? Text("ULOCKPCH", 8) : Text("LUCOPKHC", 8);
        EXPECT_EQ(Slice(upcb, 0, 8), sig);
        const Bytes head = flag ? Bytes{0xFE, 0xFC, 0x01, 0x00, 0x78, 0x00, 0x02, 0x00}
                                : Bytes{0xFC, 0xFE, 0x00, 0x01, 0x00, 0x78, 0x00, 0x02};
        EXPECT_EQ(Slice(map, 0, 8), head);
        // The spare area of 512-word 16-bit pages is all 0xFF in this form.
        EXPECT_TRUE(AllFf(Slice(upcb, 1024, 32)));
        EXPECT_TRUE(AllFf(Slice(upcb, 20, 1004)));
    }
}

// 1024 words: four 512-byte sectors and 16-byte fields composed per socket.
TEST(Gbbm2, WordPagesComposeTheirSectorsFromTheHeaderMapAndImagePages) {
    bench::SchemeBench b(kId, Word1024());
    b.host().setHostFlag(8, true);
    SetArea(b, Area{});
    b.badBlocks(0, {50, 120}).badBlocks(1, {1000});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    const Bytes field = Cat({kLargeSpareHead, Ff(8)});
    // UPCB 1, page 0: header in S0 and S1, S2 and S3 blank.
    const Bytes header = Cat({PcbHeader("ULOCKPCH", 1001), Ff(492)});
    EXPECT_EQ(b.pageBytes(0, 1000, 0), Cat({header, header, Ff(1024), field, field, Ff(32)}));
    // Socket 1's UPCBs moved up: its header names its own UPCB 2.
    EXPECT_EQ(Slice(b.pageBytes(1, 1001, 0), 0, 20), PcbHeader("ULOCKPCH", 1002));
    // UPCB 1, page 1: the map in S0 and S1, its header alone in S2 and S3, every field the map's.
    Bytes map = MapPart({{120, 1002}}, 1000);
    map.resize(512, 0xFF);
    const Bytes head = Cat({MapPart({}, 1000), Ff(508)});
    EXPECT_EQ(b.pageBytes(0, 1000, 1), Cat({map, map, head, head, field, field, field, field}));
    // LPCB, page 0: the image page of its logical block beneath, header over S0 and S1.
    const Bytes image = b.imagePage(1002, 0);
    const Bytes lpcb = Cat({PcbHeader("LOCKPCHD", 1023), Ff(492)});
    EXPECT_EQ(b.pageBytes(0, 1023, 0),
              Cat({lpcb, lpcb, Slice(image, 1024, 1024), field, field, Slice(image, 2048 + 32, 32)}));
    Bytes lmap = MapPart({{50, 1022}}, 1000);
    lmap.resize(512, 0xFF);
    EXPECT_EQ(b.pageBytes(0, 1023, 1), Cat({lmap, lmap, head, head, field, field, field, field}));
    for (u32 p : {2u, 63u}) {
        EXPECT_EQ(b.pageBytes(0, 1000, p), Ff(2112));
        EXPECT_EQ(b.pageBytes(0, 1023, p), Ff(2112));
    }
    EXPECT_EQ(b.pageBytes(0, 1001, 0), Ff(2112));
}

// Sockets with different bad blocks get their own control blocks and maps in
// the same program pass (one page per socket).
TEST(Gbbm2, TwoSocketsWithDifferentBadBlocksInOnePass) {
    bench::SchemeBench b(kId, Small8());
    SetArea(b, Area{});
    b.badBlocks(0, {60, 500}).badBlocks(2, {1000, 1023, 70});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    b.expectMap(0, {{60, 1022}, {500, 1002}, {1000, 1000}, {1001, 1001}, {1002, 1023}});
    b.expectMap(2, {{70, 1021}, {1000, 1001}, {1001, 1002}, {1002, 1022}});
    EXPECT_TRUE(b.ok()) << b.report();
    EXPECT_EQ(Slice(b.pageBytes(0, 1023, 4), 0, 8), MapPart({{60, 1022}}, 1000));
    EXPECT_EQ(Slice(b.pageBytes(2, 1022, 4), 0, 8), MapPart({{70, 1021}}, 1000));
    EXPECT_EQ(Slice(b.pageBytes(2, 1001, 0), 0, 20), PcbHeader("ULOCKPCH", 1002));
    EXPECT_EQ(Slice(b.pageBytes(0, 1000, 0), 0, 20), PcbHeader("ULOCKPCH", 1001));
}

// The model of the replacement rules and the scheme agree on random bad blocks.
TEST(Gbbm2, ReplacementsFollowTheRulesOnRandomBadBlocks) {
    const unsigned seed = ecctest::TestSeed();
    std::mt19937 rng(seed);
    for (int round = 0; round < 6; ++round) {
        bench::SchemeBench b(kId, Small8());
        const Area area{980, 44, 5, 300};
        SetArea(b, area);
        std::set<u32> bad;
        std::uniform_int_distribution<u32> blk(1, 1023);
        while (bad.size() < 30) bad.insert(blk(rng));
        b.badBlocks(0, {bad.begin(), bad.end()});
        ASSERT_TRUE(b.build());
        ASSERT_EQ(b.powerUp(), 0) << "seed " << seed;
        ASSERT_TRUE(b.program());
        EXPECT_TRUE(b.ok()) << b.report() << " seed " << seed;
        const ModelLayout m = ModelRules(bad, 1024, area.rbaStart, area.unlocked, 2, 1);
        ASSERT_FALSE(m.overflow);
        auto* x = Xsr(b);
        EXPECT_EQ(x->ControlBlock(0, 0), m.up[0]);
        EXPECT_EQ(x->ControlBlock(0, 1), m.up[1]);
        EXPECT_EQ(x->ControlBlock(0, 2), m.down[0]);
        for (u32 log = 0; log < 975; ++log) {
            const u32 p = log + area.uba;
            const u32 want = bad.count(p) ? m.rep.at(p) : p;
            ASSERT_EQ(b.translations().at(log)[0], want) << "logical " << log << " seed " << seed;
        }
    }
}

}  // namespace
