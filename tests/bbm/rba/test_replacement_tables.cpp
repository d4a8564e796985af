// The replacement-table schemes on the scheme test bench: "HYUNDAI" (218),
// "RBALGE25" (275), "RBALGE22" (280), "RBALGE14" (277) and "BCM Rererved
// Style" (193). Table pages, copies and blank pages byte for byte against the
// independent model (rtable_test_util.h), the replacements, the failures of a
// socket whose reserve or table room runs out, and the refusals.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "BBMgrImagePage.h"
#include "Hamming512.h"
#include "SchemeBench.h"
#include "rba/ReplacementTable.h"
#include "rtable_test_util.h"

namespace {

using namespace rtabletest;
using bench::Geometry;
using bench::SchemeBench;

rtable::Scheme* Rt(SchemeBench& b) { return static_cast<rtable::Scheme*>(b.scheme()); }

Geometry Blocks(u32 blocks, u32 badMax = 20, u32 imgBlocks = 0) {
    Geometry g;
    g.dev_blocks = blocks;
    g.img_blocks = imgBlocks == 0 ? blocks : imgBlocks;
    g.blk_bad_max = badMax;
    return g;
}

/// Runs build, power-up and program; the bench's own checks must hold.
void RunJob(SchemeBench& b) {
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
}

/// The scheme's translation of a logical block on socket s (also of blocks the walk leaves out).
u32 Phys(SchemeBench& b, u32 log, unsigned s) {
    u32 phys[4];
    b.scheme()->BlockNumTranslate(log, phys);
    return phys[s];
}

bool Failed(SchemeBench& b, unsigned s) {
    for (const auto& r : b.host().failReports())
        if (r.mask == (1u << s) && r.op == AlgorithmTypes::READ) return true;
    return false;
}

std::set<u32> Set(const std::vector<u32>& v) { return {v.begin(), v.end()}; }

// --- HYUNDAI ----------------------------------------------------------------------------

const Rule kHyundai1024 = {1021, 1003, 1003, true, 0};

TEST(Hyundai, CalculateEccVectors) {
    struct Case {
        u32 at;
        u8 value;
        std::array<u8, 3> want;
    };
    const Case cases[] = {{0, 0x00, {0xFF, 0xFF, 0xFF}}, {0, 0x01, {0xAA, 0xAA, 0xAA}}, {511, 0x80, {0x55, 0x55, 0x55}}};
    for (const Case& c : cases) {
        std::vector<u8> d(512, 0);
        d[c.at] = c.value;
        std::array<u8, 3> got{};
        EccGen_S(d.data(), got.data());
        EXPECT_EQ(got, c.want) << c.at;
        EXPECT_EQ(Hamming(d.data()), c.want) << "reference";
    }
}

TEST(Hyundai, TablePagesByteForByte) {
    SchemeBench b(218);
    const std::vector<std::vector<u32>> bad = {{300}, {5, 300}, {5, 1021}, {}};
    for (unsigned s = 0; s < 4; ++s) b.badBlocks(s, bad[s]);
    RunJob(b);
    EXPECT_TRUE(b.host().failReports().empty());
    EXPECT_TRUE(b.host().eventLogContains("Device Total Blocks=1024, Reserved Area Blocks = 20"));
    EXPECT_TRUE(b.host().eventLogContains("User Block Start=0"));
    for (u32 blk = 1002; blk < 1024; ++blk) EXPECT_EQ(b.host().selected(1, blk), blk >= 1022) << blk;
    const Page first = b.pageBytes(0, 1022, 0);
    const std::vector<u8> head = {0x81, 0x7E, 0x01, 0x00, 0x2C, 0x01, 0xFD, 0x03, 0xFF};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), first.begin()));
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        const Page want = HyundaiPage(Replace(Set(bad[s]), kHyundai1024), 1022);
        EXPECT_EQ(b.pageBytes(s, 1022, 0), want);
        EXPECT_EQ(b.pageBytes(s, 1023, 0), want);
        EXPECT_EQ(b.pageBytes(s, 1023, 1), b.imagePage(1023, 1)) << "other pages: the image's";
        EXPECT_EQ(b.pageBytes(s, 1022, 63), b.imagePage(1022, 63));
    }
    b.expectMap(1, {{5, 1021}, {300, 1020}, {6, 6}});
    b.expectMap(2, {{5, 1020}});
    EXPECT_EQ(Rt(b)->badBlkCnt(2), 2u);
    // Socket 2: {5, 1020} then {1021, 0}.
    const std::vector<u8> entries = {0x05, 0x00, 0xFC, 0x03, 0xFD, 0x03, 0x00, 0x00};
    const Page p2 = b.pageBytes(2, 1022, 0);
    EXPECT_TRUE(std::equal(entries.begin(), entries.end(), p2.begin() + 4));
    // No bad blocks: 81 7E 00 00, 0xFF to the end, the code of 512 bytes of 0xFF.
    const Page p3 = b.pageBytes(3, 1022, 0);
    EXPECT_EQ(p3[3], 0x00);
    EXPECT_TRUE(std::all_of(p3.begin() + 4, p3.begin() + kMain, [](u8 v) { return v == 0xFF; }));
    const std::vector<u8> ff(512, 0xFF);
    const auto code = Hamming(ff.data());
    EXPECT_TRUE(std::equal(code.begin(), code.end(), p3.begin() + kMain + 6));
    EXPECT_TRUE(b.ok()) << b.report();
}

TEST(Hyundai, RbaStartIsReplacedButNeverAReplacementAndTheReserveRunsOut) {
    // 20 bad blocks allowed; socket 0 has 19 below the RBA and block 1002:
    // the 19 usable blocks 1021..1003 go to the lowest 19, block 1002 (the
    // 20th, itself bad) gets none; socket 1 shows bad 1002 replaced by 1021.
    std::vector<u32> many;
    for (u32 k = 1; k <= 19; ++k) many.push_back(10 * k);
    many.push_back(1002);
    SchemeBench b(218);
    b.badBlocks(0, many).badBlocks(1, {1002});
    RunJob(b);
    const Replacements r = Replace(Set(many), kHyundai1024);
    EXPECT_TRUE(r.exhausted);
    EXPECT_EQ(b.pageBytes(0, 1022, 0), HyundaiPage(r, 1022));
    b.expectMap(0, {{10, 1021}, {190, 1003}});
    EXPECT_EQ(Phys(b, 1002, 0), rtable::kNoBlock);
    EXPECT_EQ(Phys(b, 1002, 1), 1021u);
    EXPECT_TRUE(Failed(b, 0));
    EXPECT_FALSE(Failed(b, 1));
    EXPECT_TRUE(b.host().eventLogContains("No replacement block for bad block 1002 on DUT4"));
    EXPECT_TRUE(b.ok()) << b.report();

    // A bad block below the RBA without a replacement never goes to block 0.
    std::vector<u32> low = many;
    low.back() = 600;
    SchemeBench c(218);
    c.badBlocks(2, low);
    RunJob(c);
    c.expectMap(2, {{600, rtable::kNoBlock}});
    EXPECT_TRUE(Failed(c, 2));
    EXPECT_TRUE(c.ok()) << c.report();
}

TEST(Hyundai, BadTableBlockFailsTheSocketAndGetsNoTable) {
    SchemeBench b(218);
    b.badBlocks(1, {1023});
    RunJob(b);
    EXPECT_TRUE(Failed(b, 1));
    EXPECT_TRUE(b.host().eventLogContains("Not enough blocks for bad block table area 1023 on DUT3"));
    b.expectMap(1, {{1023, rtable::kNoBlock}, {1022, 1022}});
    EXPECT_TRUE(b.pageBytes(1, 1023, 0).empty());
    EXPECT_FALSE(b.pageBytes(1, 1022, 0).empty());
    EXPECT_TRUE(b.ok()) << b.report();
}

TEST(Hyundai, TableBlocksFollowTheDeviceSize) {
    SchemeBench b(218, Blocks(2048));
    b.badBlocks(0, {77});
    RunJob(b);
    EXPECT_TRUE(b.host().eventLogContains("Reserved Area Blocks = 40"));
    const Rule rule = {2045, 2007, 2007, true, 0};
    EXPECT_EQ(b.pageBytes(0, 2046, 0), HyundaiPage(Replace({77}, rule), 2046));
    EXPECT_EQ(b.pageBytes(0, 2047, 0), HyundaiPage(Replace({77}, rule), 2046));
    b.expectMap(0, {{77, 2045}});
}

// --- RBALGE25 and RBALGE22 -----------------------------------------------------------------

const Rule kLge25 = {2047, 1984, 1984, false, 1976};

TEST(RbaLge25, TablePageCopiesAndBlankPages) {
    SchemeBench b(275, Blocks(2048));
    const std::vector<std::vector<u32>> bad = {{10, 2047}, {}, {1976, 1983}, {3, 1980, 1990}};
    for (unsigned s = 0; s < 4; ++s) b.badBlocks(s, bad[s]);
    RunJob(b);
    EXPECT_TRUE(b.host().failReports().empty());
    EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 1978u);
    EXPECT_EQ(b.translations().rbegin()->first, 1977u) << "logical blocks 1978 on are never programmed";
    const std::vector<u8> head = {0x81, 0x92, 0xA5, 0xA7, 0, 0, 0, 2, 0, 0, 0x07, 0xFD,
                                  0,    0,    0,    0x0A, 0, 0, 0x07, 0xFE, 0};
    const Page p0 = b.pageBytes(0, 1976, 0);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), p0.begin()));
    const u32 copies[4][2] = {{1976, 1983}, {1976, 1983}, {1977, 1982}, {1976, 1983}};
    Page blank(kFull, 0x00);
    ChunkCodes(blank, Gf14Generator(), 0, 0);
    const std::vector<u8> zeroChunk = {0xEE, 0x94, 0x23, 0x4B, 0xA3, 0x78, 0x19};
    EXPECT_TRUE(std::equal(zeroChunk.begin(), zeroChunk.end(), blank.begin() + kMain + 9));
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        const Page want = Be32Page(Replace(Set(bad[s]), kLge25), 1984, Gf14Generator(), 0, 0);
        b.expectMap(s, {{1976, copies[s][0]}, {1977, copies[s][1]}});
        EXPECT_EQ(b.pageBytes(s, copies[s][0], 0), want);
        EXPECT_EQ(b.pageBytes(s, copies[s][1], 0), want);
        EXPECT_EQ(b.pageBytes(s, copies[s][0], 1), blank);
        EXPECT_EQ(b.pageBytes(s, copies[s][1], 63), blank);
    }
    // 1976 and 1983 are listed with replacements from the RBA.
    b.expectMap(2, {{1975, 1975}});
    const Page p2 = b.pageBytes(2, 1977, 0);
    const std::vector<u8> e2 = {0, 0, 0x07, 0xB8, 0, 0, 0x07, 0xFF, 0, 0, 0x07, 0xBF, 0, 0, 0x07, 0xFE};
    EXPECT_TRUE(std::equal(e2.begin(), e2.end(), p2.begin() + 12));
    b.expectMap(3, {{3, 2047}});
    EXPECT_EQ(Rt(b)->reDirectBlkIdx(1), 2047u);
    EXPECT_TRUE(b.ok()) << b.report();
}

TEST(RbaLge25, TheReserveHoldsEveryAllowedBadBlockAndAWindowWithoutCopiesFails) {
    // The candidates are the whole RBA and as many bad blocks are allowed: 60
    // of the 64 RBA blocks bad leave exactly the four that the four bad blocks
    // below need; one more is the framework's "too many".
    std::vector<u32> bad = {1, 2, 3, 4};
    for (u32 blk = 1988; blk < 2048; ++blk) bad.push_back(blk);
    std::vector<u32> more = bad;
    more.push_back(5);
    SchemeBench b(275, Blocks(2048, 80));
    b.badBlocks(0, bad).badBlocks(1, {1976, 1977, 1978, 1979, 1980, 1981, 1982}).badBlocks(2, more);
    RunJob(b);
    EXPECT_FALSE(Failed(b, 0));
    b.expectMap(0, {{1, 1987}, {4, 1984}});
    EXPECT_EQ(b.pageBytes(0, 1976, 0), Be32Page(Replace(Set(bad), kLge25), 1984, Gf14Generator(), 0, 0));
    EXPECT_TRUE(Failed(b, 2));
    EXPECT_EQ(Phys(b, 1, 2), rtable::kNoBlock);
    // Socket 1: no good block for the first copy in 1976..1982.
    EXPECT_TRUE(Failed(b, 1));
    EXPECT_TRUE(b.host().eventLogContains("Not enough blocks for bad block table area 1976 on DUT3"));
    b.expectMap(1, {{1976, rtable::kNoBlock}, {1977, rtable::kNoBlock}});
    EXPECT_TRUE(b.ok()) << b.report();
}

TEST(RbaLge22, CopiesAndRedirectOnTheLargerLayout) {
    SchemeBench b(280, Blocks(4096));
    b.badBlocks(1, {3952, 100});
    RunJob(b);
    EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 3954u);
    EXPECT_TRUE(b.host().eventLogContains("Reserved Area Blocks = 128"));
    b.expectMap(0, {{3952, 3952}, {3953, 3967}});
    b.expectMap(1, {{3952, 3953}, {3953, 3967}, {100, 4095}});
    EXPECT_EQ(Rt(b)->reDirectBlkIdx(0), 4095u);
    const Rule rule = {4095, 3968, 3968, false, 3952};
    EXPECT_EQ(b.pageBytes(1, 3953, 0), Be32Page(Replace({100, 3952}, rule), 3968, Gf14Generator(), 0, 0));
    EXPECT_EQ(b.pageBytes(0, 3967, 0), Be32Page(Replace({}, rule), 3968, Gf14Generator(), 0, 0));
    for (u32 blk = 3952; blk < 4096; ++blk) EXPECT_EQ(b.host().selected(1, blk), blk < 3954) << blk;
}

TEST(RbaLge, SmallDevicesAreRefusedBeforeAnythingIsProgrammed) {
    struct Case {
        u32 id, blocks;
    };
    const Case cases[] = {{275, 1024}, {275, 1984}, {280, 2048}, {280, 3968}, {277, 960}, {193, 512}};
    for (const Case& c : cases) {
        for (const bool returns : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.id << " on " << c.blocks << (returns ? " returning" : " throwing"));
            SchemeBench b(c.id, Blocks(c.blocks));
            if (returns) b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
            b.build();
            ASSERT_FALSE(b.host().errors().empty());
            EXPECT_EQ(b.host().errors()[0].code, 553u);
            EXPECT_EQ(b.host().errors()[0].text.value_or(""), "RBA area exceeds device size.");
            for (u32 blk = 0; blk < c.blocks; ++blk) ASSERT_FALSE(b.host().selected(1, blk)) << blk;
            if (returns && b.scheme() != nullptr) {
                EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 0u);
                u32 phys[4];
                b.scheme()->BlockNumTranslate(0, phys);
                EXPECT_EQ(phys[0], rtable::kNoBlock);
            }
        }
    }
}

// --- RBALGE14 ---------------------------------------------------------------------------

TEST(RbaLge14, SectorTableLayoutAndTheUserAreaFromBlockOne) {
    SchemeBench b(277, Blocks(2048));
    b.badBlocks(1, {100});
    RunJob(b);
    EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 960u);
    EXPECT_TRUE(b.host().eventLogContains("Device Total Blocks=2048, Reserved Area Blocks = 1088"));
    EXPECT_TRUE(b.host().eventLogContains("User Block Start=1"));
    // No bad blocks: A6 A5 92 81, 0, FF 07 00 00 in sector 0's data part.
    const Page p0 = b.pageBytes(0, 0, 0);
    const std::vector<u8> head = {0xA6, 0xA5, 0x92, 0x81, 0, 0, 0, 0, 0xFF, 0x07, 0, 0, 0};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), p0.begin()));
    const Rule rule = {2047, 960, 960, false, 960};
    EXPECT_EQ(p0, SectorPage(Le32Stream(Replace({}, rule))));
    EXPECT_EQ(b.pageBytes(1, 0, 0), SectorPage(Le32Stream(Replace({100}, rule))));
    // The blank page: data 0x00, each sector's spare FF x 6 and the code of a zero sector.
    const Page blank = b.pageBytes(2, 0, 1);
    EXPECT_EQ(blank, SectorPage({}));
    const std::vector<u8> zeroSpare = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x83, 0x5D,
                                       0x1B, 0xFB, 0xF9, 0xE3, 0xC5, 0x0A, 0xD1, 0xCA};
    for (u32 i = 0; i < 4; ++i) EXPECT_TRUE(std::equal(zeroSpare.begin(), zeroSpare.end(), blank.begin() + 528 * i + 512));
    b.expectMap(1, {{99, 2047}, {98, 99}, {0, 1}, {959, 0}});
    b.expectMap(0, {{0, 1}, {958, 959}, {959, 0}});
    EXPECT_TRUE(b.ok()) << b.report();
}

TEST(RbaLge14, BadBlockZeroAndTheRequiredAreaAreTheSchemesOwnChecks) {
    SchemeBench b(277, Blocks(1024));
    b.setting("Required good block area: Start block", 0).setting("Required good block area: Number of blocks", 10);
    b.badBlocks(0, {0}).badBlocks(1, {4});
    RunJob(b);
    // Block 0 is no required-area failure but holds the table: its socket fails in the map step.
    EXPECT_TRUE(b.host().eventLogContains("0 block is bad block on DUT4"));
    EXPECT_FALSE(b.host().eventLogContains("Block 0 is bad"));
    EXPECT_TRUE(b.host().eventLogContains("Bad block in Required good block area on Skt3"));
    EXPECT_TRUE(Failed(b, 0));
    EXPECT_TRUE(Failed(b, 1));
    b.expectMap(0, {{959, rtable::kNoBlock}});
    EXPECT_TRUE(b.pageBytes(0, 0, 0).empty());
    EXPECT_TRUE(b.ok()) << b.report();
}

TEST(RbaLge14, TableOverflowFailsTheSocketAndTheReserveHoldsEveryAllowedBadBlock) {
    // 255 bad blocks: 12 + 8 x 255 bytes do not fit four 512-byte data parts.
    std::vector<u32> many;
    for (u32 k = 0; k < 255; ++k) many.push_back(2 + 3 * k);
    // The RBA's 64 blocks are the candidates: 62 of them bad leave 961 and 960
    // for the two bad blocks below (the most a socket may have).
    std::vector<u32> rba = {5, 6};
    for (u32 blk = 962; blk < 1024; ++blk) rba.push_back(blk);
    SchemeBench b(277, Blocks(2048, 300));
    b.badBlocks(0, many).badBlocks(1, {254 * 3});
    RunJob(b);
    EXPECT_TRUE(Failed(b, 0));
    EXPECT_TRUE(b.host().eventLogContains("Replacement table of 255 bad blocks does not fit the table page on DUT4"));
    EXPECT_TRUE(b.pageBytes(0, 0, 0).empty());
    EXPECT_FALSE(Failed(b, 1));

    SchemeBench c(277, Blocks(1024, 80));
    c.badBlocks(2, rba);
    RunJob(c);
    EXPECT_FALSE(Failed(c, 2));
    c.expectMap(2, {{4, 961}, {5, 960}});
    EXPECT_TRUE(c.ok()) << c.report();
}

// --- BCM reserved style ------------------------------------------------------------------------

const Rule kBcm = {1023, 993, 961, true, 0};

Page BcmPage(const std::vector<u32>& bad) { return Be32Page(Replace(Set(bad), kBcm), 960, Gf13Generator(), 4, 4); }

TEST(RbaBcm, TablePagesCopiesAndReplacements) {
    // The job leaves the image blocks between the copies out, so that moved
    // copies take no image block's place.
    SchemeBench b(193);
    for (u32 blk = 961; blk < 991; ++blk) b.host().select(1, blk, false);
    const std::vector<std::vector<u32>> bad = {{}, {7, 1023}, {960, 12}, {991}};
    for (unsigned s = 0; s < 4; ++s) b.badBlocks(s, bad[s]);
    RunJob(b);
    EXPECT_TRUE(b.host().failReports().empty());
    EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 994u);
    for (u32 blk = 991; blk < 1024; ++blk) EXPECT_EQ(b.host().selected(1, blk), blk < 992) << blk;
    const std::vector<u8> head = {0x81, 0x92, 0xA5, 0xA7, 0, 0, 0, 0, 0, 0, 0x03, 0xFF, 0};
    const Page p0 = b.pageBytes(0, 960, 0);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), p0.begin()));
    const std::vector<u8> zeroChunk = {0x09, 0x2F, 0x23, 0xD9, 0x17, 0xCE, 0xF6};
    EXPECT_TRUE(std::equal(zeroChunk.begin(), zeroChunk.end(), p0.begin() + kMain + 16 + 9));
    const u32 copies[4][2] = {{960, 991}, {960, 991}, {961, 991}, {960, 990}};
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        b.expectMap(s, {{960, copies[s][0]}, {991, copies[s][1]}});
        EXPECT_EQ(b.pageBytes(s, copies[s][0], 0), BcmPage(bad[s]));
        EXPECT_EQ(b.pageBytes(s, copies[s][1], 0), BcmPage(bad[s]));
        EXPECT_EQ(b.pageBytes(s, copies[s][1], 5), b.imagePage(991, 5)) << "other pages: the image's";
    }
    // {7, 1022}, then 8 bytes 0x00 for 1023; dwBadBlkCnt 2.
    const Page p1 = b.pageBytes(1, 960, 0);
    const std::vector<u8> e1 = {0, 0, 0, 2, 0, 0, 0x03, 0xFD, 0, 0, 0, 7, 0, 0, 0x03, 0xFE, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(e1.begin(), e1.end(), p1.begin() + 4));
    b.expectMap(1, {{7, 1022}});
    EXPECT_TRUE(b.ok()) << b.report();
}

TEST(RbaBcm, ABlockBetweenTheCopiesWithoutAPlaceFailsTheSocket) {
    // The whole image: a bad 970 has no replacement, and a first copy moved to
    // 961 takes the image's block 961; a socket with every block of the
    // window bad has no copy at all.
    std::vector<u32> window;
    for (u32 blk = 960; blk < 992; ++blk) window.push_back(blk);
    SchemeBench b(193, Blocks(1024, 40));
    b.badBlocks(0, {970}).badBlocks(1, {960}).badBlocks(2, window);
    RunJob(b);
    EXPECT_TRUE(Failed(b, 0));
    EXPECT_TRUE(b.host().eventLogContains("No replacement block for bad block 970 on DUT4"));
    b.expectMap(0, {{970, rtable::kNoBlock}, {960, 960}, {991, 991}});
    EXPECT_TRUE(Failed(b, 1));
    EXPECT_TRUE(b.host().eventLogContains("Block 961 of the image has no block beside the table copy on DUT3"));
    b.expectMap(1, {{960, 961}, {961, rtable::kNoBlock}});
    EXPECT_TRUE(Failed(b, 2));
    EXPECT_TRUE(b.host().eventLogContains("Not enough blocks for bad block table area 960 on DUT2"));
    b.expectMap(2, {{960, rtable::kNoBlock}, {991, rtable::kNoBlock}});
    EXPECT_FALSE(Failed(b, 3));
    EXPECT_TRUE(b.ok()) << b.report();
}

TEST(RbaBcm, ExhaustedReserve) {
    // 28 of the 31 candidates bad: the fourth bad block below gets none.
    std::vector<u32> bad = {1, 2, 3, 4};
    for (u32 blk = 996; blk < 1024; ++blk) bad.push_back(blk);
    SchemeBench b(193, Blocks(1024, 40));
    b.badBlocks(3, bad);
    RunJob(b);
    EXPECT_TRUE(Failed(b, 3));
    b.expectMap(3, {{1, 995}, {3, 993}, {4, rtable::kNoBlock}});
    EXPECT_EQ(b.pageBytes(3, 960, 0), BcmPage(bad));
    EXPECT_TRUE(b.ok()) << b.report();
}

// --- the family -----------------------------------------------------------------------------

TEST(ReplacementTables, TooManyBadBlocksLeaveTheSocketWithoutBlocks) {
    for (const u32 id : {218u, 193u, 277u}) {
        SCOPED_TRACE(id);
        std::vector<u32> bad;
        for (u32 k = 0; k < 25; ++k) bad.push_back(20 + k);
        SchemeBench b(id, Blocks(1024, 20));
        b.badBlocks(2, bad);
        RunJob(b);
        EXPECT_TRUE(Failed(b, 2));
        EXPECT_EQ(b.translations().at(30)[2], rtable::kNoBlock);
        EXPECT_EQ(b.translations().at(30)[1], 30u + (id == 277));
    }
}

TEST(ReplacementTables, AFailedAllocationLeavesItsStepOut) {
    for (const u32 id : {218u, 275u, 277u, 193u}) {
        // The four block maps, the four table pages, the blank page.
        for (const unsigned nth : {1u, 4u, 5u, 8u, 9u}) {
            for (const bool returns : {false, true}) {
                SCOPED_TRACE(::testing::Message() << id << " allocation " << nth << (returns ? " returning" : " throwing"));
                SchemeBench b(id, Blocks(id == 275 ? 2048 : 1024));
                if (returns) b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
                b.host().failAllocNth(nth);
                b.badBlocks(0, {3});
                b.build();
                const bool raised = !b.host().errors().empty();
                EXPECT_TRUE(raised || (nth == 9 && (id == 218 || id == 193))) << "no ninth buffer without blank pages";
                if (raised) {
                    EXPECT_EQ(b.host().errors().back().code, 553u);
                }
                if (b.scheme() == nullptr) continue;
                b.powerUp();
                // Without its maps or tables a socket gets no block; the blank
                // page missing leaves the table blocks' other pages out.
                u32 phys[4];
                b.scheme()->BlockNumTranslate(3, phys);
                EXPECT_EQ(phys[0] == rtable::kNoBlock, nth < 9);
                BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_GANG;
                u8* data[4] = {};
                ImagePageInfo info{};
                if (id == 275 || id == 277) b.scheme()->PageDataGet(id == 275 ? 1977 : 959, 1, mode, data, info);
                if (nth == 9) {
                    EXPECT_EQ(data[0], nullptr);
                }
            }
        }
    }
}

}  // namespace
