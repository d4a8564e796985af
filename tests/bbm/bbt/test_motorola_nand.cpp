// "Motorola NAND" (174): data blocks in place with replacements from the
// reserve above them, five table blocks top-down on each socket's highest good
// blocks, the two-bit table and the 16-bit map with their codes and markers,
// the special mark pattern and the refusals, against a model of the pages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "../mpf/mpf_test_util.h"
#include "HammingWord16.h"
#include "bbt/BBMgr_Motorola_NAND.h"
#include "bbt_ii_test_util.h"

namespace {

using namespace bbt2test;

const char* const kMarkers[5] = {"fN0i", "bB0t", "t1Bb", "bB0m", "m1Bb"};

struct Model {
    bench::Geometry g;
    std::set<u32> bad;
    u32 M() const { return g.main_words * g.width / 8; }
    u32 F() const { return g.pageBytes(); }
    u32 x() const { return g.dev_blocks - g.blk_bad_max; }
    u32 poolStart() const { return g.dev_blocks - g.blk_bad_max - 5; }
    /// Replacement of each listed data block: the (j + 1)-th good block from the pool start.
    std::map<u32, u32> Replacements() const {
        std::map<u32, u32> r;
        u32 j = 0;
        for (u32 b : bad) {
            if (b <= poolStart() - 1) {
                u32 count = 0;
                for (u32 c = poolStart();; ++c)
                    if (!bad.count(c) && count++ == j) {
                        r[b] = c;
                        break;
                    }
            }
            ++j;
        }
        return r;
    }
    /// Main areas of the table (k 0..2) or the map (k 3, 4) pages.
    std::vector<Page> Main(bool map, u32 pages) const {
        std::vector<Page> out(pages, Page(M(), 0xFF));
        const bool wide = g.width == 16;
        if (!map) {
            for (u32 b : bad) {
                Page& p = out[b / (4 * M())];
                if (wide) {
                    const u32 w = (b / 8) % (M() / 2), bit = 2 * (b % 8);
                    u8& v = bit >= 8 ? p[2 * w] : p[2 * w + 1];
                    v = static_cast<u8>(v & ~(3u << (bit % 8)));
                } else {
                    p[(b / 4) % M()] = static_cast<u8>(p[(b / 4) % M()] & ~(3u << (2 * (b % 4))));
                }
            }
        } else {
            for (const auto& [b, r] : Replacements()) {
                Page& p = out[b / (M() / 2)];
                const u32 off = r - poolStart(), at = (2 * b) % M();
                p[at] = static_cast<u8>(wide ? off >> 8 : off);
                p[at + 1] = static_cast<u8>(wide ? off : off >> 8);
            }
        }
        return out;
    }
    /// A programmed table page: main, spare 0xFF, codes from byte 40, marker on page 0.
    Page Full(const Page& main, u32 page, u32 k) const {
        Page p(main);
        p.resize(F(), 0xFF);
        const u32 chunks = M() / 512;
        for (u32 i = 0; i < chunks; ++i) {
            u8 c[3];
            hamming_word16::Code3Byte(p.data() + 512 * i, c, g.width / 8);
            for (u32 e = 0; e < 3; ++e) {
                const u32 at = g.width == 16 ? 40 + 6 * (i / 2) + ((3 * (i % 2) + e) ^ 1u) : 40 + 3 * i + e;
                p[M() + at] = c[e];
            }
        }
        if (page == 0) {
            p[M() + 1] = 0x00;
            std::memcpy(&p[F() - 4], kMarkers[k], 4);
        }
        return p;
    }
};

void ExpectTables(bench::SchemeBench& b, unsigned s, const Model& m, u32 mapPages, u32 bbtPages) {
    SCOPED_TRACE(::testing::Message() << "socket " << s);
    const std::vector<Page> bbt = m.Main(false, bbtPages), bbm = m.Main(true, mapPages);
    for (u32 k = 0; k < 5; ++k) {
        const u32 phys = TopDownModel(m.bad, m.g.dev_blocks - 1, k);
        b.expectMap(s, {{m.x() - 5 + k, phys}});
        const std::vector<Page>& t = k < 3 ? bbt : bbm;
        for (u32 p = 0; p < m.g.pages_per_blk; ++p) {
            const Page want = p < t.size() ? m.Full(t[p], p, k) : Page(m.F(), 0xFF);
            ASSERT_EQ(b.pageBytes(s, phys, p), want) << "table block " << k << " page " << p;
        }
    }
}

TEST(MotorolaNand, ReplacementsTablesMarkersAndCodes) {
    bench::SchemeBench b(174);
    const std::vector<std::set<u32>> bad = {{}, {7, 999, 1022}, {5, 6, 1000, 1003}, {998, 1019}};
    for (unsigned s = 0; s < 4; ++s) b.badBlocks(s, {bad[s].begin(), bad[s].end()});
    ASSERT_TRUE(b.build());
    auto* sch = static_cast<BBMgr_Motorola_NAND*>(b.scheme());
    EXPECT_EQ(sch->TablePages(), 1u);
    EXPECT_EQ(sch->MapPages(), 2u);
    EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 1004u);
    ASSERT_EQ(b.powerUp(), 0);
    for (u32 blk = 999; blk < 1004; ++blk) EXPECT_TRUE(b.host().selected(1, blk)) << blk;
    for (u32 blk = 1004; blk < 1024; ++blk) {
        EXPECT_FALSE(b.host().selected(1, blk)) << blk;
        EXPECT_TRUE(b.host().selected(0, blk)) << blk;
    }
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    for (unsigned s = 0; s < 4; ++s) {
        const Model m{b.geometry(), bad[s]};
        ExpectTables(b, s, m, 2, 1);
        for (const auto& [blk, rep] : m.Replacements()) b.expectMap(s, {{blk, rep}});
        b.expectMap(s, {{0, 0}, {500, 500}, {998, bad[s].count(998) ? m.Replacements().at(998) : 998}});
    }
    // Socket 1: 7 goes to 1000 (999 is bad), map entry 1 at bytes 14 and 15 of the map on 1019 (1022 is bad).
    b.expectMap(1, {{7, 1000}});
    EXPECT_EQ(b.pageBytes(1, 1019, 0)[14], 0x01);
    EXPECT_EQ(b.pageBytes(1, 1019, 0)[15], 0x00);
    EXPECT_EQ(b.pageBytes(1, 1023, 0)[1], 0x3F);  // block 7 in the table: byte 1, bits 6 and 7
    // Socket 0: the tables on 1023 .. 1019, the map all 0xFF but codes and markers.
    EXPECT_EQ(b.pageBytes(0, 1019, 0), Model({b.geometry(), {}}).Full(Page(2048, 0xFF), 0, 4));
    EXPECT_TRUE(b.ok()) << b.report();
}

TEST(MotorolaNand, TheSpecialMarkPattern) {
    struct Case {
        u8 width;
        u32 valid, offset, masks;
        std::map<u32, u16> codes;  // every other code but the last: skip
    };
    const Case cases[] = {
        {8, 0, 0, 0, {{0, 3}}},
        {8, 1, 2, 0, {{0, 3}, {2, 3}}},
        {16, 0, 0, 0, {{0, 1}}},
        {16, 1, 4, 0, {{0, 1}, {4, 1}}},
        {16, 1, 4, 1, {{0, 3}, {4, 3}}},
        {16, 1, 4, 2, {{0, 5}, {4, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.width) << " " << c.valid << " " << c.offset << " " << c.masks);
        bench::Geometry g;
        g.width = c.width;
        if (c.width == 16) g.main_words = 1024, g.spare_words = 32;
        bench::SchemeBench b(174, g);
        b.setting("Special BB Mark Valid", c.valid).setting("Bad Block Marker Offset", c.offset);
        b.setting("Bad Block Mark Masks", c.masks);
        ASSERT_TRUE(b.build());
        ASSERT_TRUE(b.scheme()->HasSpecialBBmark());
        const u16* t = b.scheme()->GetSpecialBBmark();
        ASSERT_NE(t, nullptr);
        for (u32 i = 0; i < 63; ++i) EXPECT_EQ(t[i], c.codes.count(i) ? c.codes.at(i) : 0) << i;
        EXPECT_EQ(t[63], 0x000F);
    }
    // Small pages: word 5 carries the mark too.
    bench::Geometry small;
    small.main_words = 512;
    small.spare_words = 64;
    bench::SchemeBench b(174, small);
    ASSERT_TRUE(b.build());
    EXPECT_EQ(b.scheme()->GetSpecialBBmark()[5], 3);
}

TEST(MotorolaNand, MapPagesRoundUpAndSixteenBitTables) {
    // 512-byte pages (64 spare bytes), 1000 blocks: 2n / M = 3.9, four map pages.
    bench::Geometry g;
    g.dev_blocks = g.img_blocks = 1000;
    g.main_words = 512;
    g.spare_words = 64;
    bench::SchemeBench b(174, g);
    b.badBlocks(2, {900});
    ASSERT_TRUE(b.build());
    EXPECT_EQ(static_cast<BBMgr_Motorola_NAND*>(b.scheme())->MapPages(), 4u);
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    ExpectTables(b, 2, Model{g, {900}}, 4, 1);
    b.expectMap(2, {{900, 975}});
    EXPECT_EQ(b.pageBytes(2, 996, 3)[(2 * 900) % 512], 0x00);  // offset 0 in the pool

    bench::Geometry w;
    w.width = 16;
    w.main_words = 1024;
    w.spare_words = 32;
    bench::SchemeBench c(174, w);
    c.badBlocks(1, {13, 300});
    ASSERT_TRUE(c.build());
    ASSERT_EQ(c.powerUp(), 0);
    ASSERT_TRUE(c.program());
    EXPECT_TRUE(c.ok()) << c.report();
    ExpectTables(c, 1, Model{w, {13, 300}}, 2, 1);
    EXPECT_EQ(c.pageBytes(1, 1023, 0)[2], 0xF3);  // block 13: word 1, bits 10 and 11 (high byte first)
}

TEST(MotorolaNand, DevicesItCannotServeAreRefused) {
    struct Case {
        const char* what;
        bench::Geometry g;
        const char* text;
    };
    bench::Geometry big;
    big.dev_blocks = big.img_blocks = 8193;
    bench::Geometry shortImage;
    shortImage.img_blocks = 1000;
    bench::Geometry smallSpare;
    smallSpare.main_words = 512;
    smallSpare.spare_words = 16;
    const Case cases[] = {
        {"8193 blocks", big, "BBM table is larger than one block"},
        {"short image", shortImage, "The image must cover the device (1000 of 1024 blocks): the tables follow its last block"},
        {"16-byte spare", smallSpare,
         "The spare area (16 bytes) has no room for the table codes and the marker (at least 64 bytes)"},
    };
    for (const Case& c : cases) {
        for (const bool returns : {true, false}) {
            SCOPED_TRACE(::testing::Message() << c.what << (returns ? " returning" : " throwing"));
            bench::SchemeBench b(174, c.g);
            if (returns) b.host().setErrorMode(sim::SimHost::ErrorMode::Return);
            b.build();
            ASSERT_FALSE(b.host().errors().empty());
            EXPECT_EQ(b.host().errors()[0].code, 553u);
            EXPECT_EQ(b.host().errors()[0].text, c.text);
            EXPECT_FALSE(b.host().selected(1, 0));
        }
    }
    bench::Geometry max;
    max.dev_blocks = max.img_blocks = 8192;
    bench::SchemeBench b(174, max);
    ASSERT_TRUE(b.build());
    EXPECT_TRUE(b.host().errors().empty());
}

}  // namespace
