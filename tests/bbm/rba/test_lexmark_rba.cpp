// "Lexmark RBA style" through the scheme test bench: the example in its three
// word orders, the header and table pages with their check fields, the
// replacement chains, the read-back of its own, erased and foreign pages, and
// the refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "../../ecc/lexmark_reference.h"
#include "SchemeBench.h"

namespace {

using bench::u32;
using bench::u8;
using ::testing::ElementsAre;

constexpr u32 kLex = 222;
constexpr u32 kNone = 0xFFFFFFFFu;

bench::Geometry SmallPage() {
    bench::Geometry g;
    g.main_words = 512;
    g.spare_words = 16;
    g.pages_per_blk = 32;
    return g;
}

std::unique_ptr<bench::SchemeBench> Bench(bench::Geometry g = {}, u32 reserved = 16) {
    auto b = std::make_unique<bench::SchemeBench>(kLex, g);
    b->setting("Lex: Manufactory ID", 0xEC);
    b->setting("Lex: Device ID", 0x76);
    b->setting("Lex: Number of Reserved blocks", reserved);
    return b;
}

std::vector<u8> Bytes(const std::vector<u8>& p, std::size_t at, std::size_t n) {
    return {p.begin() + static_cast<long>(at), p.begin() + static_cast<long>(at + n)};
}

/// The check field the model expects for the sector at `sectorAt`.
std::vector<u8> CheckField(const std::vector<u8>& page, std::size_t sectorAt) {
    return lexref::CheckField(page.data() + sectorAt);
}

std::array<u32, 4> Translate(BadBlockMgr* m, u32 log) {
    std::array<u32, 4> p{};
    m->BlockNumTranslate(log, p.data());
    return p;
}

TEST(LexmarkRba, TheExampleInEachWordOrder) {
    struct Mode {
        std::optional<u32> value;
        std::vector<u8> first;  ///< the first table entry {1023, 100}
        std::vector<u8> words;  ///< bytes 72-75: 16,384 words per block
    };
    for (const Mode& m : {Mode{std::nullopt, {0xFF, 0x03, 0x64, 0x00}, {0x00, 0x40, 0x00, 0x00}},
                          Mode{1, {0x64, 0x00, 0xFF, 0x03}, {0x00, 0x00, 0x00, 0x40}},
                          Mode{0, {0x00, 0x64, 0x03, 0xFF}, {0x00, 0x00, 0x40, 0x00}}}) {
        SCOPED_TRACE(m.value.value_or(2));
        auto b = Bench(SmallPage());
        if (m.value) b->setting("Lex: Data Swap Mode", *m.value);
        b->badBlocks(0, {100, 1023});
        ASSERT_TRUE(b->build());
        EXPECT_EQ(b->scheme()->NumBlocksProgGet(), 1008u);
        EXPECT_FALSE(b->host().selected(1, 1008));
        ASSERT_EQ(b->powerUp(), 0);
        ASSERT_TRUE(b->program());
        EXPECT_TRUE(b->ok()) << b->report();
        EXPECT_EQ(Translate(b->scheme(), 100)[0], 1022u);  // 1023 is listed itself
        const std::vector<u8> t = b->pageBytes(0, 0, 30), h = b->pageBytes(0, 0, 0);
        EXPECT_EQ(Bytes(t, 0, 4), m.first);
        EXPECT_EQ(Bytes(h, 72, 4), m.words);
        if (!m.value) {
            EXPECT_EQ(Bytes(t, 0, 8), (std::vector<u8>{0xFF, 0x03, 0x64, 0x00, 0xFE, 0x03, 0xFF, 0x03}));
            EXPECT_EQ(Bytes(h, 68, 4), (std::vector<u8>{0xEC, 0x76, 0x00, 0x00}));
            EXPECT_EQ(Bytes(h, 76, 4), (std::vector<u8>{0x00, 0x00, 0x00, 0x01}));
            EXPECT_EQ(Bytes(h, 104, 4), (std::vector<u8>{20, 0, 0, 0}));
            EXPECT_EQ(Bytes(h, 108, 4), (std::vector<u8>{0x00, 0x3C, 0x00, 0x00}));
            EXPECT_EQ(Bytes(h, 132, 4), (std::vector<u8>{0x00, 0x02, 0x00, 0x00}));
        }
        // Everything else of both pages is the image's, the check fields recomputed.
        std::vector<u8> img = b->imagePage(0, 30);
        std::copy(t.begin(), t.begin() + 8, img.begin());
        std::fill(img.begin() + 8, img.begin() + 256, 0xFF);  // the empty slots
        std::vector<u8> g = CheckField(img, 0);
        std::copy(g.begin(), g.end(), img.begin() + 512);
        EXPECT_EQ(t, img);
        EXPECT_EQ(Bytes(h, 512, 16), CheckField(h, 0));
        EXPECT_EQ(b->pageBytes(1, 0, 1), b->imagePage(0, 1));
    }
}

TEST(LexmarkRba, LargePagesCarryTheTableInPage63AndItsFieldInTheThirdGroup) {
    auto b = Bench();
    b->badBlocks(2, {7, 1010});
    ASSERT_TRUE(b->build());
    ASSERT_EQ(b->powerUp(), 0);
    ASSERT_TRUE(b->program());
    EXPECT_TRUE(b->ok()) << b->report();
    b->expectMap(2, {{7, 1023}, {8, 8}});
    const std::vector<u8> t = b->pageBytes(2, 0, 63);
    EXPECT_EQ(Bytes(t, 1024, 8), (std::vector<u8>{0xFF, 0x03, 0x07, 0x00, 0xFE, 0x03, 0xF2, 0x03}));
    EXPECT_EQ(Bytes(t, 2048 + 32, 16), CheckField(t, 1024));
    const std::vector<u8> img = b->imagePage(0, 63);
    EXPECT_EQ(Bytes(t, 2048, 32), Bytes(img, 2048, 32));
    EXPECT_EQ(Bytes(t, 0, 1024), Bytes(img, 0, 1024));
    EXPECT_EQ(Bytes(t, 1024 + 12, 244), std::vector<u8>(244, 0xFF));
    EXPECT_EQ(Bytes(t, 1280, 768), Bytes(img, 1280, 768));
    EXPECT_EQ(Bytes(b->pageBytes(2, 0, 0), 108, 4), (std::vector<u8>{0x00, 0xFC, 0x01, 0x00}));
    // No bad blocks: the table page is the image page with 64 empty slots and its field over it.
    const std::vector<u8> p0 = b->pageBytes(0, 0, 63);
    std::vector<u8> want = img;
    std::fill(want.begin() + 1024, want.begin() + 1280, 0xFF);
    const std::vector<u8> g = CheckField(want, 1024);
    std::copy(g.begin(), g.end(), want.begin() + 2048 + 32);
    EXPECT_EQ(p0, want);
}

/// The bench's devices as a job left them: what each socket's pages received.
bench::SchemeBench::DeviceReader Programmed(const bench::SchemeBench& done) {
    return [&done](unsigned s, u32 blk, u32 page) { return done.pageBytes(s, blk, page); };
}

TEST(LexmarkRba, ItsOwnTablesComeBackAndErasedOrForeignPagesDoNot) {
    const std::vector<std::set<u32>> bad = {{}, {5, 300}, {9, 1015, 1023}, {40}};
    auto first = Bench();
    for (unsigned s = 0; s < 4; ++s) first->badBlocks(s, {bad[s].begin(), bad[s].end()});
    ASSERT_TRUE(first->build());
    ASSERT_EQ(first->powerUp(), 0);
    ASSERT_TRUE(first->program());

    auto again = Bench();
    again->devices(Programmed(*first));
    ASSERT_TRUE(again->build());
    ASSERT_EQ(again->powerUp(), 0);
    EXPECT_TRUE(again->scheme()->BB_GetBadBlockInfo(std::vector<u8>(1024).data()));
    for (unsigned s = 0; s < 4; ++s) {
        std::set<u32> got;
        for (u32 blk = 0; blk < 1024; ++blk)
            if ((again->badBlockMap()[blk] >> s) & 1u) got.insert(blk);
        EXPECT_EQ(got, bad[s]) << s;
    }

    // Erased pages: no table, the engine's mark scan decides.
    auto fresh = Bench();
    fresh->devices([](unsigned, u32, u32) { return std::vector<u8>(); });
    ASSERT_TRUE(fresh->build());
    ASSERT_EQ(fresh->powerUp(), 0);
    EXPECT_FALSE(fresh->scheme()->BB_GetBadBlockInfo(std::vector<u8>(1024).data()));

    // A page with a valid field that lists blocks past the device and a real one.
    std::vector<u8> foreign(2112, 0xFF);
    const u32 entries[] = {(5000u << 16) | 1, (0xFFFFu << 16) | 2, (12u << 16) | 1023, (1024u << 16) | 3};
    for (u32 i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) foreign[1024 + 4 * i + k] = static_cast<u8>(entries[i] >> (8 * k));
    const std::vector<u8> g = CheckField(foreign, 1024);
    std::copy(g.begin(), g.end(), foreign.begin() + 2048 + 32);
    auto other = Bench();
    other->devices([&](unsigned, u32 blk, u32 page) {
        return blk == 0 && page == 63 ? foreign : std::vector<u8>();
    });
    ASSERT_TRUE(other->build());
    ASSERT_EQ(other->powerUp(), 0);
    std::vector<u8> map(1024, 0);
    ASSERT_TRUE(other->scheme()->BB_GetBadBlockInfo(map.data()));
    for (u32 blk = 0; blk < 1024; ++blk) EXPECT_EQ(map[blk], blk == 12 ? 0x0F : 0) << blk;
    // The same page with one flipped bit is no table.
    foreign[1024 + 9] ^= 0x10;
    auto flipped = Bench();
    flipped->devices([&](unsigned, u32 blk, u32 page) {
        return blk == 0 && page == 63 ? foreign : std::vector<u8>();
    });
    ASSERT_TRUE(flipped->build());
    ASSERT_EQ(flipped->powerUp(), 0);
    EXPECT_FALSE(flipped->scheme()->BB_GetBadBlockInfo(map.data()));
}

TEST(LexmarkRba, AnInactiveSocketDoesNotStopTheReadBack) {
    auto b = Bench();
    b->activeMask(0x0B);
    ASSERT_TRUE(b->build());
    BadBlockMgr* m = b->scheme();
    std::vector<u8> page(2112, 0xFF);
    const std::vector<u8> g = CheckField(page, 1024);
    std::copy(g.begin(), g.end(), page.begin() + 2048 + 32);
    std::vector<std::uint16_t> words(2112);
    for (u32 i = 0; i < 2112; ++i) words[i] = page[i];
    std::uint16_t* pages[4] = {words.data(), words.data(), words.data(), words.data()};
    EXPECT_EQ(m->BB_InitialHandleBBMark(), 1);
    int blk = -1, pg = -1;
    EXPECT_EQ(m->BB_TableQueryPage(0, blk, pg), 1);
    EXPECT_EQ(blk, 0);
    EXPECT_EQ(pg, 63);
    EXPECT_EQ(m->BB_TableQueryPage(1, blk, pg), 0);
    EXPECT_EQ(m->BB_TableAnalyzeResult(0, pages), 1);
    std::vector<u8> map(1024, 1);
    EXPECT_TRUE(m->BB_GetBadBlockInfo(map.data()));
    EXPECT_TRUE(std::all_of(map.begin(), map.end(), [](u8 v) { return v == 0; }));
    EXPECT_FALSE(m->BB_GetBadBlockInfo(nullptr));
}

TEST(LexmarkRba, ChainsEndAndAnEndlessOneFailsTheSocket) {
    // A lower reserved area (its image blocks left out of the job): 18 and 19
    // send each other round: 18 is entry 0 (-> 19), 19 entry 1 (-> 18).
    auto b = Bench({}, 16);
    b->setting("Lex: Next Block of Reserved Area", 20);
    for (u32 blk = 4; blk < 20; ++blk) b->host().select(1, blk, false);
    b->badBlocks(1, {18, 19});
    b->badBlocks(2, {2, 19});  // 2 -> 19 (listed) -> 18
    ASSERT_TRUE(b->build());
    EXPECT_EQ(b->powerUp(), 0);
    EXPECT_TRUE(b->host().failReports().empty());  // 18 and 19 are not programmed
    EXPECT_EQ(Translate(b->scheme(), 2)[2], 18u);
    auto c = Bench({}, 16);
    c->setting("Lex: Next Block of Reserved Area", 20);
    for (u32 blk = 4; blk < 20; ++blk) c->host().select(1, blk, false);
    c->host().select(1, 18, true);
    c->badBlocks(1, {18, 19});
    EXPECT_FALSE(c->build());  // 18 is selected inside the reserved area
    EXPECT_EQ(c->host().errors().size(), 1u);
}

TEST(LexmarkRba, ErrorBitBudgets) {
    auto b = Bench();
    b->setting("Max Error Bits Per Block", 12);
    b->setting("No Error Bits Area: Start Block", 4);
    b->setting("No Error Bits Area: Num Blocks", 2);
    ASSERT_TRUE(b->build());
    BadBlockMgr* m = b->scheme();
    EXPECT_EQ(m->TotallyErrorBitsAllowedInBlock(100), 12u);
    EXPECT_THAT((std::vector<u32>{m->ErrorBitsAllowedPerSector(3), m->ErrorBitsAllowedPerSector(4),
                                  m->ErrorBitsAllowedPerSector(5), m->ErrorBitsAllowedPerSector(6)}),
                ElementsAre(kNone, 0u, 0u, kNone));
    EXPECT_THAT(b->host().eventLog(), ::testing::Contains("#2 Block(s) from #4 DO NOT allow error-bits\n"));
}

TEST(LexmarkRba, RefusalsAndGeometriesWithoutATable) {
    struct Case {
        const char* name;
        std::function<void(bench::SchemeBench&)> set;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"NoManufactoryId", [](bench::SchemeBench& b) { b.host().removeSetting("Lex: Manufactory ID"); },
         "Missed Special Feature 'Lex: Manufactory ID'"},
        {"NoReserved", [](bench::SchemeBench& b) { b.host().removeSetting("Lex: Number of Reserved blocks"); },
         "Missed Special Feature 'Lex: Number of Reserved blocks'"},
        {"OverRange", [](bench::SchemeBench& b) { b.setting("Lex: Number of Reserved blocks", 1025); },
         "the value of 'Lex: Number of Reserved blocks' is over range!"},
        {"MoreThanTheTable", [](bench::SchemeBench& b) { b.setting("Lex: Number of Reserved blocks", 65); },
         "'Lex: Number of Reserved blocks' (65) exceeds the table's 64 entries"},
        {"NextPastTheDevice", [](bench::SchemeBench& b) { b.setting("Lex: Next Block of Reserved Area", 1025); },
         "'Lex: Next Block of Reserved Area' (1025) leaves no room for 16 reserved blocks in the device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = Bench();
        b->host().setErrorMode(bench::BenchHost::ErrorMode::Return);
        c.set(*b);
        EXPECT_TRUE(b->build());
        ASSERT_EQ(b->host().errors().size(), 1u);
        EXPECT_EQ(b->host().errors()[0].code, 553u);
        EXPECT_EQ(b->host().errors()[0].text.value_or(""), c.text);
        EXPECT_EQ(b->scheme()->NumBlocksProgGet(), 0u);
    }
    // Every block reserved: accepted, nothing to program.
    bench::Geometry small;
    small.dev_blocks = 64;
    small.img_blocks = 64;
    auto all = Bench(small, 64);
    ASSERT_TRUE(all->build());
    EXPECT_EQ(all->scheme()->NumBlocksProgGet(), 0u);
    // A 4096-byte main area has no header or table page: block 0 is the image's.
    bench::Geometry big;
    big.main_words = 4096;
    big.spare_words = 128;
    auto b = Bench(big);
    b->badBlocks(0, {3});
    ASSERT_TRUE(b->build());
    int blk = -1, page = -1;
    EXPECT_EQ(b->scheme()->BB_TableQueryPage(0, blk, page), 0);
    ASSERT_EQ(b->powerUp(), 0);
    ASSERT_TRUE(b->program());
    EXPECT_EQ(b->pageBytes(0, 0, 0), b->imagePage(0, 0));
    EXPECT_EQ(b->pageBytes(0, 0, 63), b->imagePage(0, 63));
}

}  // namespace
