// Scheme None: block for block, whatever the bad blocks are.
#include <gtest/gtest.h>

#include "BBMgr_None.h"
#include "SchemeBench.h"

namespace {

using u32 = std::uint32_t;

TEST(SchemeNone, PlacesBlockForBlock) {
    bench::SchemeBench b(0);
    // This scheme writes to bad blocks as to any other, so the bench is told to accept that; ok()
    // below has to hold although blocks 3 and 7 of socket 1 get programmed.
    b.badBlocks(1, {3, 7}).badBlocks(3, {0}).tolerateBadBlocks();
    ASSERT_TRUE(b.build());
    ASSERT_NE(dynamic_cast<BBMgr_None*>(b.scheme()), nullptr);
    EXPECT_EQ(b.powerUp(), 0);  // none of the base checks runs, not even block 0
    EXPECT_TRUE(b.host().failReports().empty());
    // The log numbers sockets as 4 minus the index, so index 1 is Skt3 and index 3 is Skt1. The
    // number in angle brackets is the count of bad blocks.
    EXPECT_TRUE(b.host().eventLogContains("Skt3 bad blocks= < 2> 3, 7,"));
    EXPECT_TRUE(b.host().eventLogContains("Skt1 bad blocks= < 1> 0,"));
    ASSERT_TRUE(b.program());
    for (unsigned s = 0; s < 4; ++s) b.expectMap(s, {{0, 0}, {3, 3}, {7, 7}, {1023, 1023}});
    // All 1024 blocks of 64 pages are placed; no block is held back for bad ones.
    EXPECT_EQ(b.placed(1).size(), 1024u * 64u);
    b.expectPage(1, 3, 5, b.imagePage(3, 5));
    EXPECT_TRUE(b.ok()) << b.report();
    EXPECT_TRUE(b.host().errors().empty());
}

// Both counts follow the image, not the device: an image of 1000 blocks on a device of 1024 gives
// 1000.
TEST(SchemeNone, BlockCounts) {
    struct {
        u32 img, dev, prog, read;
    } cases[] = {{1024, 1024, 1024, 1024}, {1000, 1024, 1000, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.img);
        bench::Geometry g;
        g.img_blocks = c.img;
        g.dev_blocks = c.dev;
        bench::SchemeBench b(0, g);
        ASSERT_TRUE(b.build());
        EXPECT_EQ(b.scheme()->NumBlocksProgGet(), c.prog);
        EXPECT_EQ(b.scheme()->NumBlocksReadGet(), c.read);
    }
}

TEST(SchemeNone, MarkOffsetSetting) {
    struct Case {
        const char* name;
        std::optional<u32> value;
        u32 mainWords;
        u32 offset;
        bool error;
    };
    const Case cases[] = {
        {"missing", std::nullopt, 2048, 0, false}, {"0", 0, 2048, 0, false},   {"2", 2, 2048, 0, false},
        {"1 on 2048 words", 1, 2048, 48, false},   {"1 on 512 words", 1, 512, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bench::Geometry g;
        g.main_words = c.mainWords;
        // Keeps the spare area in proportion: 64 words for 2048, 16 for 512.
        g.spare_words = c.mainWords / 32;
        bench::SchemeBench b(0, g);
        // The error case needs a host that records the error and returns. The object then still
        // exists, and its offset of 0 can be checked.
        b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
        // An empty value leaves the setting out altogether, which is a different case from setting
        // it to 0.
        if (c.value) b.setting("Bad Block Marker Offset", *c.value);
        ASSERT_TRUE(b.build());
        EXPECT_EQ(b.scheme()->GetBadBlockMarkOffset(), c.offset);
        if (c.error) {
            ASSERT_EQ(b.host().errors().size(), 1u);
            EXPECT_EQ(b.host().errors()[0].code, 553u);
            EXPECT_EQ(b.host().errors()[0].line, 108u);
            EXPECT_EQ(b.host().errors()[0].file, "..\\BBMgr_None");
            EXPECT_EQ(b.host().errors()[0].text, "Invalid setting for \"BB Marker Offset\"");
        } else {
            EXPECT_TRUE(b.host().errors().empty());
        }
    }
}

}  // namespace
