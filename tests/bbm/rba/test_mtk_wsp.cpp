// "WSP NAND Training" through the scheme test bench: the example's
// replacements, bit mask and bad block table, the table blocks' pages with
// their chunk codes against a bit-level model, and the size checks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "SchemeBench.h"

namespace {

using bench::u32;
using bench::u8;
using ::testing::Contains;

constexpr u32 kWsp = 148;

/// Bit by bit: the 11-bit parities over the bits whose index has bit k set
/// (first) or clear (second) of one 256-byte chunk.
std::pair<unsigned, unsigned> ChunkCode(const u8* chunk) {
    unsigned one = 0, zero = 0;
    for (unsigned i = 0; i < 2048; ++i) {
        if (((chunk[i / 8] >> (i % 8)) & 1u) == 0) continue;
        for (unsigned k = 0; k < 11; ++k) ((i >> k) & 1u ? one : zero) ^= 1u << k;
    }
    return {one, zero};
}

/// The model's table-block page on an 8-bit 2048 + 64 device: the image page
/// with `field` at `at`, then the chunk codes.
std::vector<u8> TablePage(std::vector<u8> page, u32 at, const std::vector<u8>& field) {
    std::copy(field.begin(), field.end(), page.begin() + at);
    for (unsigned c = 0; c < 8; ++c) {
        const auto [e1, e2] = ChunkCode(page.data() + 256 * c);
        const unsigned s = 2048 + 16 * (c / 2) + 8 + 4 * (c % 2);
        page[s] = static_cast<u8>(e1), page[s + 1] = static_cast<u8>(e1 >> 8);
        page[s + 2] = static_cast<u8>(e2), page[s + 3] = static_cast<u8>(e2 >> 8);
    }
    return page;
}

std::unique_ptr<bench::SchemeBench> Bench(u32 tableSize = 20, u32 maskSize = 128, bench::Geometry g = {}) {
    auto b = std::make_unique<bench::SchemeBench>(kWsp, g);
    b->setting("Bad Block Table Size", tableSize);
    b->setting("Bit Mask Table Size", maskSize);
    return b;
}

TEST(MtkWsp, TheExampleOnEverySocketsTableBlocks) {
    auto b = Bench();
    b->badBlocks(1, {7, 100, 1003});
    b->badBlocks(2, {1023});
    ASSERT_TRUE(b->build());
    EXPECT_FALSE(b->host().selected(1, 1002));
    EXPECT_FALSE(b->host().selected(1, 1021));
    EXPECT_TRUE(b->host().selected(1, 1022));
    EXPECT_TRUE(b->host().selected(1, 1001));
    ASSERT_EQ(b->powerUp(), 0);
    ASSERT_TRUE(b->program());
    EXPECT_TRUE(b->ok()) << b->report();
    b->expectMap(1, {{7, 1002}, {100, 1004}, {8, 8}, {1023, 1023}, {1022, 1022}});
    b->expectMap(2, {{1023, 1022}, {1022, 1021}});
    b->expectMap(0, {{1023, 1023}, {1022, 1022}});
    struct Socket {
        unsigned s;
        u32 top;  ///< table block of logical 1023
        u32 next;
        std::vector<u8> table;
        std::set<u32> cleared;
    };
    for (const Socket& k : {Socket{0, 1023, 1002, {}, {}}, Socket{1, 1023, 1005, {0x07, 0x00, 0x64, 0x00}, {7, 100}},
                            Socket{2, 1022, 1002, {}, {}}}) {
        SCOPED_TRACE(k.s);
        std::vector<u8> mask(128, 0xFF), table(20, 0xFF);
        for (u32 c : k.cleared) mask[c / 8] = static_cast<u8>(mask[c / 8] & ~(1u << (c % 8)));
        std::copy(k.table.begin(), k.table.end(), table.begin());
        for (u32 log : {1023u, 1022u}) {
            const u32 phys = log == 1023 ? k.top : k.top - 1;
            EXPECT_EQ(b->pageBytes(k.s, phys, 0),
                      TablePage(b->imagePage(log, 0), 12, {static_cast<u8>(k.next), static_cast<u8>(k.next >> 8)}));
            EXPECT_EQ(b->pageBytes(k.s, phys, 3), TablePage(b->imagePage(log, 3), 0, mask));
            EXPECT_EQ(b->pageBytes(k.s, phys, 4), TablePage(b->imagePage(log, 4), 0, table));
            for (u32 p : {1u, 2u, 5u, 63u}) EXPECT_EQ(b->pageBytes(k.s, phys, p), b->imagePage(log, p)) << p;
        }
    }
    // Socket 1: bit mask byte 0 = 0x7F, byte 12 = 0xEF.
    const std::vector<u8> p3 = b->pageBytes(1, 1023, 3);
    EXPECT_EQ(p3[0], 0x7F);
    EXPECT_EQ(p3[12], 0xEF);
    // Image pages of the table blocks other than 0, 3 and 4 go out once for all sockets.
    for (const auto& [at, placed] : b->placed(0)) {
        if (placed.log_blk == 1023 && placed.page == 1) {
            EXPECT_TRUE(placed.from_image);
        }
    }
}

TEST(MtkWsp, SixteenBitFieldsStandInDeviceWords) {
    bench::Geometry g;
    g.main_words = 1024;
    g.spare_words = 32;
    g.width = 16;
    auto b = Bench(20, 128, g);
    b->badBlocks(0, {7});
    ASSERT_TRUE(b->build());
    ASSERT_EQ(b->powerUp(), 0);
    ASSERT_TRUE(b->program());
    EXPECT_TRUE(b->ok()) << b->report();
    // The device words read as the 8-bit page: next free block 1003 at bytes 12-13.
    std::vector<u8> p0 = b->pageBytes(0, 1023, 0), p4 = b->pageBytes(0, 1023, 4);
    for (std::size_t i = 0; i + 1 < p0.size(); i += 2) std::swap(p0[i], p0[i + 1]);
    for (std::size_t i = 0; i + 1 < p4.size(); i += 2) std::swap(p4[i], p4[i + 1]);
    EXPECT_EQ(p0[12], 0xEB);
    EXPECT_EQ(p0[13], 0x03);
    EXPECT_EQ(std::vector<u8>(p4.begin(), p4.begin() + 4), (std::vector<u8>{0x07, 0x00, 0xFF, 0xFF}));
    const auto [e1, e2] = ChunkCode(p4.data());
    EXPECT_EQ(p4[2048 + 8] | (p4[2048 + 9] << 8), static_cast<int>(e1));
    EXPECT_EQ(p4[2048 + 10] | (p4[2048 + 11] << 8), static_cast<int>(e2));
}

TEST(MtkWsp, ABadBlockTableThatWouldOverflowFailsTheSocket) {
    auto b = Bench(20);
    std::vector<u32> eleven;
    for (u32 i = 0; i < 11; ++i) eleven.push_back(50 + i);
    b->badBlocks(3, eleven);
    ASSERT_TRUE(b->build());
    EXPECT_EQ(b->powerUp(), 0);
    EXPECT_THAT(b->host().eventLog(), Contains("Bad block Table overflow : 11 bad blocks on DUT4 \n"));
    ASSERT_EQ(b->host().failReports().size(), 1u);
    EXPECT_EQ(b->host().failReports()[0].mask, 0x08);
    b->activeMask(0x07);
    ASSERT_TRUE(b->program());
    EXPECT_TRUE(b->ok()) << b->report();
}

TEST(MtkWsp, SizeChecks) {
    bench::Geometry fourPages;
    fourPages.pages_per_blk = 4;
    bench::Geometry partImage;
    partImage.img_blocks = 512;
    struct Case {
        const char* name;
        std::optional<u32> table, mask;
        bench::Geometry g;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"NoTableSize", std::nullopt, 128, {}, "Missing parameter: Bad Block Table Size"},
        {"NoMaskSize", 20, std::nullopt, {}, "Missing parameter: Bit Mask Table Size"},
        {"TableSizeFillsTheDevice", 1022, 128, {},
         "'Bad Block Table Size' (1022) + 2 must stay below the device's 1024 blocks"},
        {"MaskTooSmall", 20, 125, {}, "'Bit Mask Table Size' (125) must lie from 126 (blocks below the RBA) to 2048 (one main area)"},
        {"MaskPastTheMainArea", 20, 2049, {}, "'Bit Mask Table Size' (2049) must lie from 126 (blocks below the RBA) to 2048 (one main area)"},
        {"TablePagesPastTheBlock", 20, 128, fourPages, "The bad block table of 20 bytes does not fit the table block's pages"},
        {"ImageShortOfTheDevice", 20, 128, partImage, "The image must cover the device's 1024 blocks (table blocks at its end), not 512"},
    };
    for (const Case& c : cases) {
        for (bool returning : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.name << (returning ? " returning" : " throwing"));
            bench::SchemeBench b(kWsp, c.g);
            if (returning) b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
            if (c.table) b.setting("Bad Block Table Size", *c.table);
            if (c.mask) b.setting("Bit Mask Table Size", *c.mask);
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
}

}  // namespace
