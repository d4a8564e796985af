// The two-bit flash bad block map: the masks, the page forms of the table
// schemes and the bounded decode.
#include <gtest/gtest.h>

#include <algorithm>

#include <vector>

#include "FlashBbt.h"

namespace {

using flash_bbt::u32;
using flash_bbt::u8;

TEST(FlashBbtMap, EntersEachBlockInItsOwnPairAndDecodesThemBack) {
    struct Case {
        std::vector<u32> bad;
        u32 byte;
        u8 value;
    };
    const Case cases[] = {
        {{0}, 0, 0xFC}, {{1}, 0, 0xF3}, {{2}, 0, 0xCF}, {{3}, 0, 0x3F}, {{5, 6}, 1, 0xC3},
        {{5, 6, 7}, 1, 0x03}, {{8}, 2, 0xFC}, {{9}, 2, 0xF3}, {{1023}, 255, 0x3F},
    };
    for (const Case& c : cases) {
        std::vector<u8> page(300, 0xFF);
        for (u32 b : c.bad) EXPECT_TRUE(flash_bbt::MarkBad(page.data(), 300, b));
        for (u32 j = 0; j < 300; ++j) EXPECT_EQ(page[j], j == c.byte ? c.value : 0xFF) << c.bad[0] << " byte " << j;
        std::vector<u32> back;
        flash_bbt::Decode(page.data(), 300, 1024, 300, {}, [&](u32 b) { back.push_back(b); });
        EXPECT_EQ(back, c.bad);
    }
}

TEST(FlashBbtMap, OnlyAPairOfZeroBitsIsBad) {
    const u8 page[1] = {0x9C};  // pairs 00, 11, 01, 10 for blocks 0..3
    std::vector<u32> back;
    flash_bbt::Decode(page, 1, 4, 1, {}, [&](u32 b) { back.push_back(b); });
    EXPECT_EQ(back, std::vector<u32>{0});
    EXPECT_TRUE(flash_bbt::IsBad(page, 1, 0));
    for (u32 b : {1u, 2u, 3u}) EXPECT_FALSE(flash_bbt::IsBad(page, 1, b)) << b;
}

TEST(FlashBbtMap, NeverReadsOrWritesPastThePageOrTheMapBound) {
    // Exactly sized buffers: a read or write past them fails under the sanitizers.
    std::vector<u8> page(10, 0x00);
    u32 n = 0;
    EXPECT_EQ(flash_bbt::Decode(page.data(), 10, 1024, 2048, {}, [&](u32) { ++n; }), 40u);
    EXPECT_EQ(n, 40u) << "ten bytes hold 40 blocks";
    EXPECT_EQ(flash_bbt::Decode(page.data(), 10, 1024, 3, {}, [](u32) {}), 12u) << "map bound";
    EXPECT_EQ(flash_bbt::Decode(page.data(), 10, 6, 10, {}, [](u32) {}), 6u) << "device bound";
    EXPECT_FALSE(flash_bbt::MarkBad(page.data(), 10, 40));
    EXPECT_FALSE(flash_bbt::IsBad(page.data(), 10, 40));
    const flash_bbt::MapLayout gap{0, 2, 16};
    EXPECT_EQ(flash_bbt::Decode(page.data(), 10, 1024, 2048, gap, [](u32) {}), 8u) << "byte 2 lies at 18";
    EXPECT_FALSE(flash_bbt::WriteSignature(page.data(), 10, 5, "Bbt0", 1));
    EXPECT_FALSE(flash_bbt::HasSignature(page.data(), 10, 5, "Bbt0", 1));
}

TEST(FlashBbtMap, AGapStepsTheMapOverAControllerUnitsSpareBytes) {
    std::vector<u8> page(1100, 0xFF);
    const flash_bbt::MapLayout layout{0, 512, 16};
    ASSERT_TRUE(flash_bbt::MarkBad(page.data(), 1100, 2047, layout));
    ASSERT_TRUE(flash_bbt::MarkBad(page.data(), 1100, 2048, layout));
    EXPECT_EQ(page[511], 0x3F);
    EXPECT_EQ(page[512], 0xFF);
    EXPECT_EQ(page[528], 0xFC);
    std::vector<u32> back;
    flash_bbt::Decode(page.data(), 1100, 4096, 2048, layout, [&](u32 b) { back.push_back(b); });
    EXPECT_EQ(back, (std::vector<u32>{2047, 2048}));
}

TEST(FlashBbtMap, PageFormsPlaceMapAndSignature) {
    const flash_bbt::PageForm form{{}, 512, 2};
    std::vector<u8> page(2112, 0x00);
    const u32 bad[] = {5, 6};
    ASSERT_TRUE(flash_bbt::BuildPage(page.data(), 2112, form, flash_bbt::kMirrorSignature, bad, 2));
    EXPECT_EQ(page[1], 0xC3);
    const u8 sig[] = {'1', 't', 'b', 'B', 0x01, 0xFF, 0xFF, 0xFF};
    for (u32 k = 0; k < 8; ++k) EXPECT_EQ(page[512 + k], sig[k]) << k;
    EXPECT_TRUE(flash_bbt::HasSignature(page.data(), 2112, 512, "1tbB", 2));
    EXPECT_FALSE(flash_bbt::HasSignature(page.data(), 2112, 512, "Bbt0", 2));
    ASSERT_TRUE(flash_bbt::BuildPage(page.data(), 2112, form, nullptr, bad, 2));
    EXPECT_EQ(page[512], 0xFF) << "no signature";
    const u32 past[] = {4 * 2112};
    EXPECT_FALSE(flash_bbt::BuildPage(page.data(), 2112, form, "Bbt0", past, 1));
    // A block outside the page is left out, and the blocks after it are still entered.
    const u32 mixed[] = {1, 4 * 2112, 6, 0xFFFFFFFFu, 9};
    EXPECT_FALSE(flash_bbt::BuildPage(page.data(), 2112, form, "Bbt0", mixed, 5));
    EXPECT_EQ(page[0], 0xF3);
    EXPECT_EQ(page[1], 0xCF);
    EXPECT_EQ(page[2], 0xF3);
    EXPECT_TRUE(flash_bbt::HasSignature(page.data(), 2112, 512, "Bbt0", 2));
    EXPECT_EQ(std::count(page.begin(), page.end(), u8(0xFF)), 2112 - 3 - 5) << "nothing else written";
}

}  // namespace
