// The SG bad block table pages on their own: the header and map bytes of both
// copies, the codes in the spare areas against the Hamming codec, and the
// bounds of the buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Hamming256.h"
#include "SgBbtPage.h"
#include "TestSeed.h"

namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;

constexpr u32 kMain = 2048, kSpare = 64, kPage = kMain + kSpare;

/// The codec's 16-bit code of the 256 bytes at unit (it stores the value big-endian).
unsigned Codec(const u8* unit) {
    std::vector<std::uint32_t> words(64);
    std::memcpy(words.data(), unit, 256);
    std::uint32_t out = 0;
    NAND_m_Ecc1Calculate(words.data(), &out, 256);
    u8 b[4];
    std::memcpy(b, &out, 4);
    return (b[0] << 8) | b[1];
}

/// Every code of a page against the codec: unit u's low byte at spare 2u, high at 2u + 1.
void ExpectCodes(const u8* page, u32 main = kMain) {
    for (u32 u = 0; u < 8; ++u) {
        const unsigned code = Codec(page + u * main / 8);
        EXPECT_EQ(page[main + 2 * u], code & 0xFF) << "unit " << u;
        EXPECT_EQ(page[main + 2 * u + 1], code >> 8) << "unit " << u;
    }
}

std::vector<u8> Built(const std::vector<u32>& bad, u32 count) {
    std::vector<u8> area(4 * kPage, 0x5A);
    const sg_bbt::SGBbtPage t(area.data(), kMain, kSpare);
    t.Begin(count);
    for (u32 b : bad) t.MarkBad(b);
    t.Finish();
    return area;
}

TEST(SgBbtPage, HeaderAndMapBytesOfBothCopies) {
    const std::vector<u8> area = Built({5, 1023}, 2);
    for (u32 copy = 0; copy < 2; ++copy) {
        SCOPED_TRACE(copy == 0 ? "main" : "mirror");
        const u8* header = &area[2 * copy * kPage];
        const std::vector<u8> want = {'B', 'B', 'T', 0, 0, 0, 0, 0, static_cast<u8>(copy), 0, 0, 0,
                                      0,   2,   0,   0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(std::vector<u8>(header, header + 31), want);
        for (u32 i = 31; i < kMain; ++i) ASSERT_EQ(header[i], 0xFF) << "header byte " << i;
        const u8* map = header + kPage;
        for (u32 i = 0; i < kMain; ++i) {
            const u8 expect = i == 1 ? 0xF3 : i == 255 ? 0x3F : 0xFF;  // block 5: bits 2-3; 1023: bits 6-7
            ASSERT_EQ(map[i], expect) << "map byte " << i;
        }
        for (const u8* page : {header, map}) {
            ExpectCodes(page);
            for (u32 i = kMain + 16; i < kPage; ++i) ASSERT_EQ(page[i], 0xFF) << "spare byte " << i - kMain;
        }
    }
    EXPECT_TRUE(std::equal(&area[kPage], &area[2 * kPage], &area[3 * kPage])) << "the mirror's map is the main one's";
}

TEST(SgBbtPage, ANewTableListsNoBlockAndTheResetStateIsZerosThenErased) {
    std::vector<u8> area = Built({}, 0);
    for (u32 copy = 0; copy < 2; ++copy) {
        EXPECT_EQ(area[2 * copy * kPage + 8], copy);
        EXPECT_EQ(area[2 * copy * kPage + 16], 0);
        const u8* map = &area[(2 * copy + 1) * kPage];
        EXPECT_TRUE(std::all_of(map, map + kMain, [](u8 v) { return v == 0xFF; }));
    }
    sg_bbt::SGBbtPage(area.data(), kMain, kSpare).Reset();
    for (u32 i = 0; i < area.size(); ++i) {
        const bool zero = i < 31 || (i >= 2 * kPage && i < 2 * kPage + 31);
        ASSERT_EQ(area[i], zero ? 0x00 : 0xFF) << i;
    }
}

TEST(SgBbtPage, CodesOfAnyPageAgainstTheCodec) {
    const unsigned seed = nandtest::TestSeed();
    std::mt19937 rng(seed);
    std::vector<u8> area(4 * kPage);
    for (u8& v : area) v = static_cast<u8>(rng());
    const std::vector<u8> before = area;
    const sg_bbt::SGBbtPage t(area.data(), kMain, kSpare);
    for (u32 q = 0; q < 4; ++q) {
        t.WriteCodes(q);
        const u8* page = &area[q * kPage];
        ExpectCodes(page);
        // Main bytes and spare bytes 16 on stay as they were.
        EXPECT_TRUE(std::equal(page, page + kMain, &before[q * kPage]));
        EXPECT_TRUE(std::equal(page + kMain + 16, page + kPage, &before[q * kPage + kMain + 16]));
    }
}

TEST(SgBbtPage, WritesNothingOutsideItsPages) {
    // A listed block past the map page is counted but not entered.
    std::vector<u8> area(4 * kPage + 8, 0x77);
    const sg_bbt::SGBbtPage t(area.data(), kMain, kSpare);
    t.Begin(1);
    t.MarkBad(4 * kMain);
    t.Finish();
    EXPECT_EQ(area[16], 1);
    EXPECT_TRUE(std::all_of(&area[kPage], &area[kPage] + kMain, [](u8 v) { return v == 0xFF; }));
    for (u32 i = 4 * kPage; i < area.size(); ++i) EXPECT_EQ(area[i], 0x77);

    // A layout the codes do not fit (units below 256 bytes, or no room for the codes) writes nothing.
    struct Layout {
        u32 main, spare;
    };
    for (const Layout l : {Layout{512, 16}, Layout{2048, 8}}) {
        EXPECT_FALSE(sg_bbt::SGBbtPage::Supported(l.main, l.spare));
        std::vector<u8> small(4 * (l.main + l.spare), 0x77);
        const sg_bbt::SGBbtPage s(small.data(), l.main, l.spare);
        s.Begin(0);
        s.MarkBad(1);
        s.Finish();
        EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](u8 v) { return v == 0x77; })) << l.main;
    }
    EXPECT_TRUE(sg_bbt::SGBbtPage::Supported(4096, 128));
}

}  // namespace
