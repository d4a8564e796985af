// The skip schemes that write a table block of their own: "Skip BBT" (247,
// the block map in logical block 0), "MTK Android Nand Writer 6516" (238, the
// mark pages and the bad block list in the device's last block) and
// "Skip_SG_BBT" (227, the SG table on the two highest good blocks), each
// through the scheme bench against an independent model of its pages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../mpf/mpf_test_util.h"
#include "bbt/BBMgr_MTK_Android_NAND_6516.h"
#include "bbt/BBMgr_Skip_BBT.h"
#include "bbt/BBMgr_Skip_SG_BBT.h"
#include "bbt_ii_test_util.h"

namespace {

using namespace bbt2test;

std::vector<u8> FailMasks(const bench::SchemeBench& b) {
    std::vector<u8> masks;
    for (const auto& f : const_cast<bench::SchemeBench&>(b).host().failReports()) masks.push_back(f.mask);
    return masks;
}

// --- "Skip BBT" -----------------------------------------------------------------------

/// The table pages of block 0 for a socket: entries below E - c, 16-bit big-endian.
std::vector<Page> SkipBbtModel(const std::set<u32>& bad, u32 entries, u32 perPage, u32 pageBytes, u32 pages) {
    std::vector<Page> out(pages, Page(pageBytes, 0xFF));
    const u32 below = entries - static_cast<u32>(bad.size());
    for (u32 i = 0; i < below; ++i) {
        const u32 v = SkipModel(bad, i);
        Page& p = out[i / perPage];
        p[2 * (i % perPage)] = static_cast<u8>(v >> 8);
        p[2 * (i % perPage) + 1] = static_cast<u8>(v);
    }
    return out;
}

TEST(SkipBbt, TheMapTableInBlockZeroSplitsOverItsPagesAndLeavesTheLastEntriesOut) {
    bench::Geometry g;
    g.dev_blocks = g.img_blocks = 2048;
    g.blk_bad_max = 40;
    bench::SchemeBench b(247, g);
    const std::vector<std::set<u32>> bad = {{}, {3, 1500}, {1, 2, 2040}, {700}};
    for (unsigned s = 0; s < 4; ++s) b.badBlocks(s, {bad[s].begin(), bad[s].end()});
    ASSERT_TRUE(b.build());
    auto* sch = static_cast<BBMgr_Skip_BBT*>(b.scheme());
    EXPECT_EQ(sch->MapEntries(), 2008u);
    EXPECT_EQ(sch->LastTablePage(), 1u);
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        const std::vector<Page> want = SkipBbtModel(bad[s], 2008, 1024, 2112, 64);
        for (u32 p = 0; p < 64; ++p) ASSERT_EQ(b.pageBytes(s, 0, p), want[p]) << "page " << p;
        b.expectMap(s, {{1, SkipModel(bad[s], 1)}, {1999, SkipModel(bad[s], 1999)}, {2007, SkipModel(bad[s], 2007)}});
        EXPECT_FALSE(b.placed(s).at(0).from_image);
    }
    // Socket 1: entries up to 2005 in page 1 (1024 + 981 = 2005 -> bytes 1962, 1963), then 0xFF.
    const Page p1 = b.pageBytes(1, 0, 1);
    EXPECT_EQ(p1[2 * 981], 0x07);
    EXPECT_EQ(p1[2 * 981 + 1], 0xD7);  // logical 2005 on physical 2007
    EXPECT_EQ(p1[2 * 982], 0xFF);
    EXPECT_TRUE(b.ok()) << b.report();
    EXPECT_TRUE(WindowUntouched(b.scheme(), g, 0));
}

TEST(SkipBbt, SpecialEndAndAFullFirstPage) {
    bench::Geometry g;
    g.dev_blocks = g.img_blocks = 2048;
    bench::SchemeBench b(247, g);
    b.setting("Special partition end block", 1000);
    ASSERT_TRUE(b.build());
    for (u32 blk : {0u, 1u, 999u}) EXPECT_TRUE(b.host().selected(1, blk)) << blk;
    for (u32 blk : {1000u, 1500u, 2047u}) EXPECT_FALSE(b.host().selected(1, blk)) << blk;

    // E = 1024: page 0 holds every entry but the socket's last c, page 1 is 0xFF.
    bench::Geometry h;
    h.dev_blocks = h.img_blocks = 1044;
    bench::SchemeBench c(247, h);
    c.badBlocks(2, {10, 20});
    ASSERT_TRUE(c.build());
    ASSERT_EQ(c.powerUp(), 0);
    ASSERT_TRUE(c.program());
    EXPECT_TRUE(c.ok()) << c.report();
    EXPECT_EQ(c.pageBytes(0, 0, 0), SkipBbtModel({}, 1024, 1024, 2112, 1)[0]);
    EXPECT_EQ(c.pageBytes(2, 0, 0), SkipBbtModel({10, 20}, 1024, 1024, 2112, 1)[0]);
    EXPECT_EQ(c.pageBytes(2, 0, 1), Page(2112, 0xFF));
}

TEST(SkipBbt, AFailedAllocationRaisesAndLeavesBlockZeroOut) {
    bench::SchemeBench b(247);
    b.host().setErrorMode(sim::SimHost::ErrorMode::Return);
    b.host().failAlloc(true);
    ASSERT_TRUE(b.build());
    b.host().failAlloc(false);
    EXPECT_THAT(b.host().errorCodes(), ::testing::Contains(553u));
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    for (unsigned s = 0; s < 4; ++s) EXPECT_TRUE(b.pageBytes(s, 0, 0).empty());
}

// --- "MTK Android Nand Writer 6516" ---------------------------------------------------------

Page MarkPage(u32 main, u32 full, u32 markPos, bool wide) {
    Page p(full, 0xFF);
    const char* mark = "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!";
    for (u32 i = 0; i < 40; ++i) p[i] = static_cast<u8>(mark[i]);
    p[40] = 0x00;
    p[main + 2 * markPos] = 0x00;
    if (wide)
        for (u32 i = 0; i < 42; i += 2) std::swap(p[i], p[i + 1]);
    return p;
}

Page ListPage(const std::vector<u32>& bad, u32 full) {
    Page p(full, 0x00);
    for (std::size_t k = 0; k < bad.size(); ++k)
        for (u32 i = 0; i < 4; ++i) p[4 * k + i] = static_cast<u8>(bad[k] >> (8 * (3 - i)));
    return p;
}

TEST(Mtk6516, MarkPagesListPageAndTheTableBlockOnTheLastBlock) {
    bench::SchemeBench b(238);
    b.setting("BB: mark position", 0);
    const std::vector<std::vector<u32>> bad = {{}, {5, 700}, {}, {1, 2, 3}};
    b.badBlocks(1, bad[1]).badBlocks(3, bad[3]);
    ASSERT_TRUE(b.build());
    auto* sch = static_cast<BBMgr_MTK6516*>(b.scheme());
    EXPECT_EQ(sch->TableBlock(), 1004u);
    EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 1005u);
    EXPECT_TRUE(b.scheme()->NeedBBMStyleErase());
    EXPECT_TRUE(b.host().selected(1, 1004));
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    const Page mark = MarkPage(2048, 2112, 0, false);
    EXPECT_EQ(mark[2048], 0x00);
    for (unsigned s : {0u, 1u, 3u}) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        b.expectMap(s, {{1004, 1023}, {10, SkipModel({bad[s].begin(), bad[s].end()}, 10)}});
        for (u32 p = 0; p < 64; ++p) {
            const bool isMark = p == 0 || p == 1 || p == 60 || p == 62;
            const Page want = p == 63 ? ListPage(bad[s], 2112) : isMark ? mark : Page(2112, 0xFF);
            ASSERT_EQ(b.pageBytes(s, 1023, p), want) << "page " << p;
        }
    }
    const Page list = b.pageBytes(1, 1023, 63);
    EXPECT_EQ(std::vector<u8>(list.begin(), list.begin() + 9), (std::vector<u8>{0, 0, 0, 5, 0, 0, 2, 0xBC, 0}));
    EXPECT_TRUE(b.ok()) << b.report();
    EXPECT_TRUE(WindowUntouched(b.scheme(), b.geometry(), 1004));
    EXPECT_TRUE(WindowUntouched(b.scheme(), b.geometry(), 3));
}

TEST(Mtk6516, ASocketWhoseImageReachesTheLastBlockFails) {
    // "BB: max allowed" 20: socket 2's 20 bad blocks bring its image's last
    // block (1003) up to 1023; socket 1's last block is listed (the mark its
    // own mark pages leave): its table goes there all the same.
    bench::SchemeBench b(238);
    b.tolerateBadBlocks();
    std::vector<u32> twenty;
    for (u32 i = 0; i < 20; ++i) twenty.push_back(100 + i);
    std::vector<u32> nineteen(twenty.begin(), twenty.end() - 1);
    b.badBlocks(1, {7, 1023}).badBlocks(2, twenty).badBlocks(3, nineteen);
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    EXPECT_THAT(FailMasks(b), ::testing::ElementsAre(0x4));
    EXPECT_TRUE(b.host().eventLogContains("The image reaches block 1023 of the bad block table on Skt2"));
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    EXPECT_EQ(mpftest::Translate(b.scheme(), 1004), (std::vector<u32>{1023, 1023, kNone, 1023}));
    EXPECT_EQ(mpftest::Translate(b.scheme(), 1003)[2], 1023u);
    EXPECT_EQ(b.pageBytes(1, 1023, 63), ListPage({7, 1023}, 2112));
    EXPECT_EQ(b.pageBytes(3, 1023, 63), ListPage(nineteen, 2112));
}

TEST(Mtk6516, SixteenBitMarkPageAndAMarkPositionPastThePage) {
    bench::Geometry g;
    g.width = 16;
    g.main_words = 1024;
    g.spare_words = 32;
    bench::SchemeBench b(238, g);
    b.setting("BB: mark position", 0x0FFFFFFF);  // reads as 24
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    const Page p = b.pageBytes(0, 1023, 0);
    EXPECT_EQ(p, MarkPage(2048, 2112, 24, true));
    EXPECT_EQ(p[0], 0x45);
    EXPECT_EQ(p[1], 0x52);
    EXPECT_EQ(p[40], 0xFF);
    EXPECT_EQ(p[41], 0x00);

    for (const bool returns : {true, false}) {
        bench::SchemeBench c(238);
        if (returns) c.host().setErrorMode(sim::SimHost::ErrorMode::Return);
        c.setting("BB: mark position", 32);  // byte 2048 + 64: past the page
        c.build();
        EXPECT_THAT(c.host().errorCodes(), ::testing::Contains(553u));
        for (u32 blk : {0u, 1004u}) EXPECT_FALSE(c.host().selected(1, blk)) << blk;
    }
}

// --- "Skip_SG_BBT" -------------------------------------------------------------------------

TEST(SkipSgBbt, TablesOnTheTwoHighestGoodBlocksAndTheImageSkipping) {
    bench::SchemeBench b(227);
    const std::vector<std::set<u32>> bad = {{}, {1023}, {9}, {4, 500, 1022}};
    for (unsigned s = 0; s < 4; ++s) b.badBlocks(s, {bad[s].begin(), bad[s].end()});
    ASSERT_TRUE(b.build());
    EXPECT_EQ(b.scheme()->GetBadBlockMarkOffset(), 48u);
    EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 1024u);
    for (u32 blk = 1000; blk < 1024; ++blk)
        EXPECT_EQ(b.host().selected(1, blk), blk < 1004 || blk >= 1022) << blk;
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        const u32 main = TopDownModel(bad[s], 1023, 0), mirror = TopDownModel(bad[s], 1023, 1);
        const u32 n = static_cast<u32>(bad[s].size());
        b.expectMap(s, {{1023, main}, {1022, mirror}, {0, SkipModel(bad[s], 0)}, {1003, SkipModel(bad[s], 1003)}});
        EXPECT_EQ(mpftest::Translate(b.scheme(), 1010)[s], kNone);
        EXPECT_EQ(b.pageBytes(s, main, 0), mpftest::SgHeaderPage(0, n));
        EXPECT_EQ(b.pageBytes(s, main, 1), mpftest::SgMapPage(bad[s]));
        EXPECT_EQ(b.pageBytes(s, mirror, 0), mpftest::SgHeaderPage(1, n));
        EXPECT_EQ(b.pageBytes(s, mirror, 1), mpftest::SgMapPage(bad[s]));
        EXPECT_EQ(b.pageBytes(s, main, 2), b.imagePage(1023, 2));
    }
    EXPECT_EQ(b.pageBytes(1, 1022, 0)[16], 0x01);
    EXPECT_EQ(b.pageBytes(2, 1023, 1)[2], 0xF3);  // block 9: byte 2, bits 2 and 3
    EXPECT_TRUE(b.ok()) << b.report();
}

TEST(SkipSgBbt, AnImageReachingATableBlockFailsItsSocket) {
    // m = 20: 19 bad blocks below the top bring the image's last block onto
    // the mirror (1022), 20 onto the main copy too.
    bench::SchemeBench b(227);
    std::vector<u32> twenty;
    for (u32 i = 0; i < 20; ++i) twenty.push_back(50 + 2 * i);
    const std::vector<u32> nineteen(twenty.begin(), twenty.end() - 1);
    b.badBlocks(1, nineteen).badBlocks(2, twenty).badBlocks(3, {1000, 1023});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    EXPECT_THAT(FailMasks(b), ::testing::UnorderedElementsAre(0x2, 0x4));
    EXPECT_TRUE(b.host().eventLogContains("Not enough good blocks for the image and the BB tables on DUT3"));
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    EXPECT_EQ(mpftest::Translate(b.scheme(), 1003), (std::vector<u32>{1003, kNone, kNone, 1004}));
    EXPECT_EQ(mpftest::Translate(b.scheme(), 1002)[2], kNone);
    EXPECT_EQ(mpftest::Translate(b.scheme(), 1022), (std::vector<u32>{1022, 1022, 1022, 1021}));
    EXPECT_EQ(b.pageBytes(2, 1023, 0), mpftest::SgHeaderPage(0, 20));
}

TEST(SkipSgBbt, OtherGeometriesAndASmallWorkSpaceAreRefused) {
    bench::Geometry g;
    g.main_words = 4096;
    g.spare_words = 128;
    bench::SchemeBench b(227, g);
    b.host().setErrorMode(sim::SimHost::ErrorMode::Return);
    b.build();
    ASSERT_FALSE(b.host().errors().empty());
    EXPECT_EQ(b.host().errors()[0].code, 553u);
    EXPECT_EQ(b.host().errors()[0].text, "Not supported NAND GEOMETRY ");

    bench::SchemeBench c(227);
    c.host().setErrorMode(sim::SimHost::ErrorMode::Return);
    c.host().setWorkSpaceSize(0x8000);
    c.build();
    EXPECT_THAT(c.host().errorCodes(), ::testing::Contains(545u));
    EXPECT_FALSE(c.host().selected(1, 1023));
    ASSERT_EQ(c.powerUp(), 0);
    ASSERT_TRUE(c.program());
    EXPECT_TRUE(c.ok()) << c.report();
    EXPECT_TRUE(c.pageBytes(0, 1023, 0).empty());
}

}  // namespace
