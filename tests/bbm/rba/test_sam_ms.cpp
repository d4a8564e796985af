// "Samsung Windows CE style" through the scheme test bench on a 16-bit
// geometry: the BBFI example, entry positions across the pages' spare words,
// the table pages' spare codes, the one-page shift of the image (the window's
// last page fetched from the host), and the refusals; refused on this device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "SchemeBench.h"

namespace {

using bench::u32;
using bench::u8;
using ::testing::Contains;

constexpr u32 kSam = 16;

/// 1024 blocks, 32 pages of 256 + 16 words on a 16-bit bus, 20 reserved.
bench::Geometry Wide(u32 mainWords = 256, u32 pages = 32) {
    bench::Geometry g;
    g.main_words = mainWords;
    g.spare_words = 16;
    g.pages_per_blk = pages;
    g.width = 16;
    return g;
}

/// make_ecc_512 bit by bit: byte i counts as byte i XOR 3; ecc[0] bit k = LPk,
/// ecc[1] bit k = LP(8 + k), ecc[2] = CP5..CP0 LP17 LP16.
std::vector<u8> MakeEcc512(const u8* d) {
    unsigned lp = 0, cp = 0;
    for (unsigned i = 0; i < 512; ++i) {
        const u8 b = d[i ^ 3u];
        for (unsigned bit = 0; bit < 8; ++bit) {
            if (((b >> bit) & 1u) == 0) continue;
            for (unsigned k = 0; k < 9; ++k) lp ^= 1u << (2 * k + ((i >> k) & 1u));
            for (unsigned j = 0; j < 3; ++j) cp ^= 1u << (2 * j + ((bit >> j) & 1u));
        }
    }
    return {static_cast<u8>(lp), static_cast<u8>(lp >> 8), static_cast<u8>((cp << 2) | ((lp >> 16) & 3u))};
}

/// The model's entry of `block` in the socket's table pages (page = table page).
std::pair<u32, u32> EntryAt(u32 block, u32 words) {
    const u32 index = 1 + block;  // counted over the main areas only
    return {index / words, 2 * (index % words)};
}

TEST(SamMS, TheBbfiExampleAndEntriesAcrossPages) {
    const std::set<u32> bad = {3, 300, 1023};
    bench::SchemeBench b(kSam, Wide());
    b.imagePageShift(1);
    b.badBlocks(1, {bad.begin(), bad.end()});
    ASSERT_TRUE(b.build());
    EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 1004u);
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    // Socket 1: table block 1022; 3 -> 1021, 300 -> 1020, 1023 -> 1019; count 4.
    b.expectMap(1, {{1003, 1022}, {3, 1021}, {300, 1020}, {4, 4}});
    b.expectMap(0, {{1003, 1023}});
    const std::vector<u8> t0 = b.pageBytes(1, 1022, 1);
    EXPECT_EQ(std::vector<u8>(t0.begin(), t0.begin() + 10),
              (std::vector<u8>{0x04, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFD, 0x03}));
    // 300's entry is word 301: table page 1, word 45 of its main area (the
    // spare words of page 0 skipped); 1023's is word 1024: page 4, word 0.
    for (const auto& [blk, to] : std::map<u32, u32>{{300, 1020}, {1023, 1019}}) {
        const auto [page, at] = EntryAt(blk, 256);
        const std::vector<u8> p = b.pageBytes(1, 1022, 1 + page);
        EXPECT_EQ(p[at], static_cast<u8>(to)) << blk;
        EXPECT_EQ(p[at + 1], static_cast<u8>(to >> 8)) << blk;
    }
    // Filled pages: the image's first spare area with the page's code in bytes
    // 8-10; the last table page (one entry of 256) keeps an erased spare.
    const std::vector<u8> first = b.imagePage(0, 0);
    for (u32 page = 1; page <= 5; ++page) {
        const std::vector<u8> p = b.pageBytes(1, 1022, page);
        std::vector<u8> spare(first.begin() + 512, first.end());
        if (page == 5) {
            spare.assign(32, 0xFF);
        } else {
            const std::vector<u8> code = MakeEcc512(p.data());
            std::copy(code.begin(), code.end(), spare.begin() + 8);
        }
        EXPECT_EQ(std::vector<u8>(p.begin() + 512, p.end()), spare) << page;
    }
    EXPECT_EQ(b.pageBytes(1, 1022, 0), first);  // the image's first page in the table block
}

TEST(SamMS, TheImageGoesOnePageEarlierAndTheWindowsLastPageComesFromTheHost) {
    for (u32 window : {1u, 4u}) {
        SCOPED_TRACE(window);
        bench::SchemeBench b(kSam, Wide());
        b.windowBlocks(window);
        b.imagePageShift(1);
        b.badBlocks(2, {2});
        ASSERT_TRUE(b.build());
        ASSERT_EQ(b.powerUp(), 0);
        ASSERT_TRUE(b.program());
        EXPECT_TRUE(b.ok()) << b.report();
        for (u32 log : {0u, 1u, 3u, 1002u}) {
            EXPECT_EQ(b.pageBytes(0, log, 0), b.imagePage(log, 1)) << log;
            EXPECT_EQ(b.pageBytes(0, log, 30), b.imagePage(log, 31)) << log;
            EXPECT_EQ(b.pageBytes(0, log, 31), b.imagePage(log + 1, 0)) << log;
        }
        EXPECT_EQ(b.pageBytes(2, 1022, 31), b.imagePage(3, 0));  // block 2 on its replacement
    }
}

TEST(SamMS, TooManyBadBlocksFailTheSocket) {
    std::vector<u32> bad;
    for (u32 i = 0; i < 10; ++i) bad.push_back(100 + i);
    for (u32 blk = 1010; blk < 1020; ++blk) bad.push_back(blk);  // 20 listed, ten of them candidates
    bench::SchemeBench b(kSam, Wide());
    b.imagePageShift(1);
    b.badBlocks(3, bad);
    ASSERT_TRUE(b.build());
    EXPECT_EQ(b.powerUp(), 0);
    EXPECT_THAT(b.host().eventLog(), Contains("Number of bad blocks exceeds maximum on dut1"));
    ASSERT_EQ(b.host().failReports().size(), 1u);
    EXPECT_EQ(b.host().failReports()[0].mask, 0x08);
    b.activeMask(0x07);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
}

TEST(SamMS, RefusedOnEightBitDevicesAndTablesThatDoNotFit) {
    struct Case {
        const char* name;
        bench::Geometry g;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"ThisDevice", {}, "Samsung Windows CE style serves 16-bit devices only (this device is 8-bit)"},
        {"FourPages", Wide(256, 4), "The table of 1024 blocks does not fit 3 pages of 256 words"},
    };
    for (const Case& c : cases) {
        for (bool returning : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.name << (returning ? " returning" : " throwing"));
            bench::SchemeBench b(kSam, c.g);
            if (returning) b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
            EXPECT_EQ(b.build(), returning);
            ASSERT_EQ(b.host().errors().size(), 1u);
            EXPECT_EQ(b.host().errors()[0].code, 553u);
            EXPECT_EQ(b.host().errors()[0].text.value_or(""), c.text);
            if (!returning) continue;
            EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 0u);
            EXPECT_EQ(b.powerUp(), 0);
            ASSERT_TRUE(b.program());
            EXPECT_TRUE(b.placed(0).empty());
        }
    }
    // A failed allocation is refused, and what was taken goes back (the host's leak check).
    for (unsigned nth = 1; nth <= 7; ++nth) {
        SCOPED_TRACE(nth);
        bench::SchemeBench b(kSam, Wide());
        b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
        b.host().failAllocNth(nth);
        EXPECT_TRUE(b.build());
        EXPECT_EQ(b.scheme()->NumBlocksProgGet(), b.host().errors().empty() ? 1004u : 0u);
    }
}

}  // namespace
