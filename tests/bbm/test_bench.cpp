// The scheme test bench itself: the hand-over order, what it records, and that
// its checks catch a broken scheme.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SchemeBench.h"
#include "TestScheme.h"

namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;

// TestScheme keeps its configuration and its call record in static state, so both are cleared
// before and after each test. A test sets TestScheme::config() before it builds the bench, then
// runs build(), powerUp() and program() in that order, and reads the outcome from violations(),
// ok() and the recorded calls.
class BenchTest : public ::testing::Test {
protected:
    void SetUp() override { TestScheme::reset(); }
    void TearDown() override { TestScheme::reset(); }
    // Looks for a fragment in the recorded violations. One match is enough, so a test can name the
    // part of the message it cares about and leave the rest open.
    static bool Mentions(const bench::SchemeBench& b, const std::string& what) {
        return std::any_of(b.violations().begin(), b.violations().end(),
                           [&](const std::string& v) { return v.find(what) != std::string::npos; });
    }
    /// Small geometry: the walk over the whole device is quick.
    static bench::Geometry Small() {
        // 64 blocks of 4 pages with 4 blocks held back for bad ones leave 64 - 4 = 60 logical
        // blocks, 0 to 59, under the default translation. Several tests below rely on these
        // numbers.
        bench::Geometry g;
        g.dev_blocks = 64;
        g.img_blocks = 64;
        g.pages_per_blk = 4;
        g.main_words = 512;
        g.spare_words = 16;
        g.blk_bad_max = 4;
        return g;
    }
};

// Pins the exact sequence of calls the scheme sees from construction to the end of the power-up. A
// scheme may depend on this order, so a change in the bench that moves a call fails here.
TEST_F(BenchTest, HandOverInTheEnginesOrder) {
    bench::SchemeBench b(TestScheme::kUniqueId, Small());
    // Socket 0's blocks are given out of order, yet the reports below come in ascending block
    // order.
    b.badBlocks(0, {9, 3}).badBlocks(2, {9});
    ASSERT_TRUE(b.build());
    EXPECT_EQ(b.powerUp(), 0);
    // ReportBadBlock takes a socket mask and a block, and comes once per block, not once per
    // socket. Block 3 is bad on socket 0 only, giving mask 1; block 9 is bad on sockets 0 and 2,
    // giving 1 | 4 = 5.
    const std::vector<std::string> expected = {
        "ctor()",           "GetBadBlockMarkOffset()", "Initialize()",        "NewImageDataNotify()",
        "GetBlocksToMarkBad()", "NewDevicesNotify()",  "ReportBadBlock(1,3)", "ReportBadBlock(5,9)",
        "ReportBackBadBlock()", "PostBadBlockInfo()",  "BadBlocksReadNotify()"};
    EXPECT_EQ(TestScheme::calls(), expected);
    // The map holds the same mask per block: bits 0 and 2 for block 9.
    EXPECT_EQ(b.badBlockMap()[9], 0x05u);
}

TEST_F(BenchTest, InactiveSocketsHaveNoBadBlocks) {
    bench::SchemeBench b(TestScheme::kUniqueId, Small());
    // Mask 0x2 leaves only socket 1 active, so socket 0's bad block 3 must vanish from the
    // hand-over.
    b.badBlocks(0, {3}).badBlocks(1, {5}).activeMask(0x2);
    ASSERT_TRUE(b.build());
    EXPECT_EQ(b.powerUp(), 0);
    // Only block 5 is reported, with mask 2 for socket 1.
    EXPECT_EQ(TestScheme::callsOf("ReportBadBlock"), std::vector<std::string>{"ReportBadBlock(2,5)"});
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.placed(0).empty());
    EXPECT_FALSE(b.placed(1).empty());
    EXPECT_TRUE(b.ok()) << b.report();
}

// The scheme itself can ask for blocks to be marked bad. Blocks 20 and 21 on socket 1 are named
// only in the scheme's configuration, never through badBlocks(), and must still come back as
// reports.
TEST_F(BenchTest, BlocksTheSchemeAsksToMarkJoinTheMap) {
    TestScheme::config().markBadMode = 1;
    TestScheme::config().markBlocks[1] = {20, 21};
    TestScheme::config().markPageCnt = 2;
    TestScheme::config().markPage = {0x00, 0x00};
    bench::SchemeBench b(TestScheme::kUniqueId, Small());
    ASSERT_TRUE(b.build());
    EXPECT_EQ(b.powerUp(), 0);
    EXPECT_EQ(b.markBadMode(), 1);
    EXPECT_EQ(b.markList(1), (std::vector<u32>{20, 21}));
    // Both reports carry mask 2, the bit of socket 1, just as if the blocks had been found bad on
    // the device.
    EXPECT_EQ(TestScheme::callsOf("ReportBadBlock"),
              (std::vector<std::string>{"ReportBadBlock(2,20)", "ReportBadBlock(2,21)"}));
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
}

TEST_F(BenchTest, AGoodSchemePassesAndIsRecorded) {
    // The test scheme's default translation skips each socket's bad blocks.
    bench::SchemeBench b(TestScheme::kUniqueId, Small());
    b.badBlocks(0, {1, 2}).badBlocks(3, {5});
    ASSERT_TRUE(b.build());
    EXPECT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    // With 1 and 2 bad, logical 1 moves to 3 and the shift of two stays for the rest, so the last
    // logical block, 59, lands on 61.
    b.expectMap(0, {{0, 0}, {1, 3}, {2, 4}, {59, 61}});
    // Each socket shifts on its own: block 5 is bad here, so 4 stays and 5 moves to 6, while
    // socket 1 below keeps 5 on 5.
    b.expectMap(3, {{4, 4}, {5, 6}});
    b.expectMap(1, {{5, 5}});
    // The place is given as socket, physical block and page, the content as logical block and
    // page. Physical block 3 holds logical block 1, so its page 2 must hold image page (1, 2).
    b.expectPage(0, 3, 2, b.imagePage(1, 2));
    EXPECT_TRUE(b.ok()) << b.report();
    // One entry per programmed page: 60 logical blocks of 4 pages.
    EXPECT_EQ(b.placed(0).size(), 60u * 4u);
    EXPECT_EQ(b.pageBytes(0, 3, 2), b.imagePage(1, 2));
    EXPECT_TRUE(b.pageBytes(0, 1, 0).empty());  // nothing on the bad block
    // An expectation that does not hold is reported.
    b.expectMap(0, {{1, 1}});
    // Two bytes can never equal a whole page, so this expectation is bound to fail, and ok() turns
    // false after a pass that had been clean so far.
    b.expectPage(0, 0, 0, {0x12, 0x34});
    EXPECT_FALSE(b.ok());
    EXPECT_TRUE(Mentions(b, "logical 1: physical 3, expected 1"));
    EXPECT_TRUE(Mentions(b, "page bytes differ"));
}

TEST_F(BenchTest, PerSocketPagesAndDeselectedBlocks) {
    // Page 0 of logical block 0 carries per-socket data; socket 2 gets none.
    static std::vector<u8> pages[4];
    // A full page is 528 bytes, main and spare area together, filled with 0xA0 to 0xA3 by socket.
    // The vectors are static, so the lambda can use them without a capture and the pointers it
    // hands out stay valid during program().
    for (int s = 0; s < 4; ++s) pages[s].assign(528, static_cast<u8>(0xA0 + s));
    TestScheme::config().pageData = [](TestScheme& self, u32 blk, u32 page, BadBlockMgr::DATA_MODE_E& mode,
                                       u8** data, ImagePageInfo& info) {
        // The qualified call runs the base version directly instead of dispatching to the override
        // again. It fills in the normal image page first, and the lines after it change only the
        // pages under test.
        self.BadBlockMgr::PageDataGet(blk, page, mode, data, info);
        if (blk == 0 && page == 0) {
            // In this mode data[] is read as one pointer per socket. The null for socket 2 means
            // that nothing is programmed there.
            mode = BadBlockMgr::DATA_MODE_SET;
            for (int s = 0; s < 4; ++s) data[s] = s == 2 ? nullptr : pages[s].data();
        }
        if (blk == 1 && page == 1) data[0] = nullptr;  // a page left out
    };
    bench::SchemeBench b(TestScheme::kUniqueId, Small());
    // Takes logical block 4 out of the selection for programming; the checks below expect it to be
    // neither translated nor written.
    b.host().select(SECTOR_SEL_PROGRAM, 4, false);
    b.windowBlocks(3);
    ASSERT_TRUE(b.build());
    EXPECT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    b.expectPage(3, 0, 0, pages[3]);
    EXPECT_TRUE(b.pageBytes(2, 0, 0).empty());
    EXPECT_TRUE(b.pageBytes(0, 1, 1).empty());
    // The scheme was not even asked to translate the deselected block. Block 5 after it is still
    // programmed in its usual place.
    EXPECT_EQ(b.translations().count(4), 0u);
    EXPECT_TRUE(b.pageBytes(0, 4, 0).empty());
    EXPECT_EQ(b.pageBytes(0, 5, 3), b.imagePage(5, 3));
    EXPECT_TRUE(b.ok()) << b.report();
}

TEST_F(BenchTest, CatchesTwoLogicalBlocksOnOnePhysicalBlock) {
    TestScheme::config().translate = [](TestScheme&, u32 log, u32* phys) {
        // Logical 7 goes to physical 6, which logical 6 already holds. This breaks two rules at
        // once: two blocks share one place, and the pages there are programmed a second time.
        for (int s = 0; s < 4; ++s) phys[s] = log == 7 ? 6 : log;
    };
    bench::SchemeBench b(TestScheme::kUniqueId, Small());
    ASSERT_TRUE(b.build());
    EXPECT_EQ(b.powerUp(), 0);
    b.program();
    EXPECT_FALSE(b.ok());
    EXPECT_TRUE(Mentions(b, "two logical blocks on one physical block: socket 0 logical 7 -> physical 6"))
        << b.report();
    EXPECT_TRUE(Mentions(b, "page programmed twice")) << b.report();
}

TEST_F(BenchTest, CatchesAWriteToABadBlockAndPastTheDevice) {
    TestScheme::config().translate = [](TestScheme& self, u32 log, u32* phys) {
        for (int s = 0; s < 4; ++s) phys[s] = log;  // ignores the bad blocks
        // Logical 59 is the last one, and m_dev_blocks is 64, one past the last physical block,
        // 63.
        if (log == 59) phys[2] = self.m_dev_blocks;
    };
    bench::SchemeBench b(TestScheme::kUniqueId, Small());
    b.badBlocks(1, {8});
    ASSERT_TRUE(b.build());
    EXPECT_EQ(b.powerUp(), 0);
    b.program();
    EXPECT_TRUE(Mentions(b, "block on a bad block: socket 1 logical 8 -> physical 8")) << b.report();
    EXPECT_TRUE(Mentions(b, "block beyond the device: socket 2 logical 59 -> physical 64")) << b.report();
    // Exactly two entries: a misplaced block is reported once, not once for each of its 4 pages.
    EXPECT_EQ(b.violations().size(), 2u) << b.report();
}

TEST_F(BenchTest, CatchesAnImagePageOutOfPlace) {
    // Page 1 answers page 2's bytes: the image page lands where the translation does not say.
    TestScheme::config().pageData = [](TestScheme& self, u32 blk, u32 page, BadBlockMgr::DATA_MODE_E& mode,
                                       u8** data, ImagePageInfo& info) {
        // Asks the base for page 2 whenever page 1 of block 3 is wanted, so page 2's bytes are
        // placed twice and page 1's not at all.
        self.BadBlockMgr::PageDataGet(blk, page == 1 && blk == 3 ? 2 : page, mode, data, info);
    };
    bench::SchemeBench b(TestScheme::kUniqueId, Small());
    ASSERT_TRUE(b.build());
    EXPECT_EQ(b.powerUp(), 0);
    b.program();
    EXPECT_EQ(b.violations().size(), 4u) << b.report();  // once per socket
    // The offset belongs to the bytes found, not to the place they were put: block 3, page 2 is
    // image page 3 * 4 + 2 = 14, and 14 * 528 = 7392.
    EXPECT_TRUE(Mentions(b, "image page at offset 7392 placed on socket 0 logical 3 page 1 -> physical 3"))
        << b.report();
}

TEST_F(BenchTest, AnErrorEndsTheStep) {
    TestScheme::config().translate = [](TestScheme& self, u32 log, u32* phys) {
        // The bench host ends the operation inside ErrorThrow, so the loop below is not reached
        // for logical 2.
        if (log == 2) self.m_prog_api_p->ErrorThrow(40, 1, "..\\TestScheme", nullptr);
        for (int s = 0; s < 4; ++s) phys[s] = log;
    };
    bench::SchemeBench b(TestScheme::kUniqueId, Small());
    ASSERT_TRUE(b.build());
    EXPECT_EQ(b.powerUp(), 0);
    EXPECT_FALSE(b.program());
    EXPECT_EQ(b.host().errorCodes(), std::vector<u32>{40});
    // Only logical 0 and 1 finished their translation before the error.
    EXPECT_EQ(b.translations().size(), 2u);
}

TEST_F(BenchTest, TheFailingHandOver) {
    bench::SchemeBench b(TestScheme::kUniqueId, Small());
    b.badBlocks(2, {0});
    // The host answers no to the report about the bad block 0, and powerUp() hands back 1 instead
    // of 0.
    b.host().setReportAnswer(false);
    ASSERT_TRUE(b.build());
    EXPECT_EQ(b.powerUp(), 1);
    // The event log counts sockets down from 4: index 2 appears as Skt2, while index 1 would be
    // Skt3 and index 3 Skt1.
    EXPECT_TRUE(b.host().eventLogContains("Block 0 is bad on Skt2"));
}

TEST_F(BenchTest, OtherGeometries) {
    // A 16-bit small-page device with more blocks than this system's.
    bench::Geometry g;
    g.dev_blocks = 2048;
    g.img_blocks = 2048;
    g.pages_per_blk = 32;
    g.main_words = 256;
    g.spare_words = 8;
    g.width = 16;
    g.blk_bad_max = 40;
    bench::SchemeBench b(TestScheme::kUniqueId, g);
    b.badBlocks(0, {100, 2047});
    ASSERT_TRUE(b.build());
    // Page sizes are given in words but kept in bytes: (256 + 8) words of 2 bytes are 528 bytes.
    EXPECT_EQ(b.scheme()->m_page_sz_bytes, 528u);
    EXPECT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    // 2048 - 40 = 2008 logical blocks, so 2007 is the last. Only bad block 100 lies in its way,
    // which moves it to 2008; the bad block 2047 is never reached.
    b.expectMap(0, {{99, 99}, {100, 101}, {2007, 2008}});
    b.expectPage(0, 101, 31, b.imagePage(100, 31));
    EXPECT_TRUE(b.ok()) << b.report();
}

}  // namespace
