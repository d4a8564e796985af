// "Skip with Specail Bad Block Mark": the mark pattern it hands the engine's bad
// block scans, built from "Bad Block Marker Offset" and "Bad Block Mark Masks".
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "BBMgrPlatform.h"
#include "SchemeBench.h"
#include "skip/BBMgr_Skip_BBMark.h"

namespace {

using bench::u16;
using bench::u32;
using bench::u8;

using Codes = std::vector<std::pair<u32, u16>>;  ///< the non-zero entries, the end code included

Codes NonZero(const u16* table) {
    Codes out;
    for (u32 i = 0; i < BBMgr_Skip_BBMark::kMarkCodes; ++i) {
        if (table[i] != 0) out.emplace_back(i, table[i]);
    }
    return out;
}

bench::Geometry Width(u8 bits) {
    bench::Geometry g;
    g.width = bits;
    if (bits == 16) {
        g.main_words = 1024;
        g.spare_words = 32;
    }
    return g;
}

TEST(SkipBBMark, PatternFromBusWidthMasksAndOffset) {
    const char* refused = "Bad Block Marker Offset %u is out of range (0 to 30)";
    struct Case {
        u8 width;
        std::optional<u32> masks;   ///< none: the setting is missing
        std::optional<u32> offset;  ///< none: the setting is missing
        Codes codes;
        std::optional<std::string> error;
    };
    auto refusedText = [&](u32 offset) {
        char buf[80];
        std::snprintf(buf, sizeof buf, refused, offset);
        return std::string(buf);
    };
    const Case cases[] = {
        // 8 bits: the low byte, whatever the masks say.
        {8, 2, 9, {{0, 3}, {5, 3}, {9, 3}, {31, 0x0F}}, std::nullopt},
        {8, std::nullopt, 9, {{0, 3}, {5, 3}, {9, 3}, {31, 0x0F}}, std::nullopt},
        {8, 0, 5, {{0, 3}, {5, 3}, {31, 0x0F}}, std::nullopt},
        {8, 0, 0, {{0, 3}, {5, 3}, {31, 0x0F}}, std::nullopt},
        {8, 0, 30, {{0, 3}, {5, 3}, {30, 3}, {31, 0x0F}}, std::nullopt},
        // 16 bits: the masks choose the whole word, the low or the high byte.
        {16, 2, 3, {{0, 5}, {3, 5}, {5, 5}, {31, 0x0F}}, std::nullopt},
        {16, 1, 3, {{0, 3}, {3, 3}, {5, 3}, {31, 0x0F}}, std::nullopt},
        {16, 0, 3, {{0, 1}, {3, 1}, {5, 1}, {31, 0x0F}}, std::nullopt},
        {16, std::nullopt, 3, {{0, 1}, {3, 1}, {5, 1}, {31, 0x0F}}, std::nullopt},
        {16, 7, 3, {{31, 0x0F}}, std::nullopt},
        {16, 2, 5, {{0, 5}, {5, 5}, {31, 0x0F}}, std::nullopt},
        // An offset at the end code or past it is refused and adds nothing.
        {8, 0, 31, {{0, 3}, {5, 3}, {31, 0x0F}}, refusedText(31)},
        {8, 0, 40, {{0, 3}, {5, 3}, {31, 0x0F}}, refusedText(40)},
        {16, 2, 0xFFFFFFFF, {{0, 5}, {5, 5}, {31, 0x0F}}, refusedText(0xFFFFFFFF)},
        // A missing offset is an error; it reads as 0.
        {8, 0, std::nullopt, {{0, 3}, {5, 3}, {31, 0x0F}}, std::string("Missing parameter: Bad Block Marker Offset")},
        // Any other width compares nothing.
        {32, 0, 9, {{31, 0x0F}}, std::string("device data width specified niether 16 nor 8!?")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "width " << int(c.width) << " masks " << c.masks.value_or(999)
                                          << " offset " << c.offset.value_or(999));
        bench::SchemeBench b(60, Width(c.width));
        if (c.masks) b.setting("Bad Block Mark Masks", *c.masks);
        if (c.offset) b.setting("Bad Block Marker Offset", *c.offset);
        b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
        ASSERT_TRUE(b.build());
        if (c.error) {
            ASSERT_EQ(b.host().errors().size(), 1u);
            EXPECT_EQ(b.host().errors()[0].code, 553u);
            EXPECT_EQ(b.host().errors()[0].file, "..\\BBMgr_Skip_BBMark");
            EXPECT_EQ(b.host().errors()[0].text, *c.error);
        } else {
            EXPECT_TRUE(b.host().errors().empty());
        }
        ASSERT_TRUE(b.scheme()->HasSpecialBBmark());
        ASSERT_NE(b.scheme()->GetSpecialBBmark(), nullptr);
        EXPECT_EQ(NonZero(b.scheme()->GetSpecialBBmark()), c.codes);
    }
}

TEST(SkipBBMark, OnePatternForTheSchemesLifeReturnedByItsDestructor) {
    {
        bench::SchemeBench b(60);
        b.setting("Bad Block Marker Offset", 9);
        ASSERT_TRUE(b.build());
        u16* table = b.scheme()->GetSpecialBBmark();
        b.setting("Bad Block Marker Offset", 12);
        b.scheme()->Initialize();
        EXPECT_EQ(b.scheme()->GetSpecialBBmark(), table);
        EXPECT_EQ(table[9], 3u);
        EXPECT_EQ(table[12], 0u);
        EXPECT_EQ(b.host().liveBlocks(), 1u);
        ASSERT_EQ(b.powerUp(), 0);
        EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 1004u);
        bbmgr_platform::RecentDebugWritesClear();
    }  // the bench's host would report a pattern still held as a leak
    const std::string lines = bench::DebugText();
    EXPECT_EQ(lines, "BBMgr_Skip_BBMark: dtor\nBadBlockMgr: dtor\n");
}

TEST(SkipBBMark, WithoutHostMemoryTheEngineKeepsItsDefaultScan) {
    bench::SchemeBench b(60);
    b.setting("Bad Block Marker Offset", 9);
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    b.host().failAllocSize(64);
    ASSERT_TRUE(b.build());
    EXPECT_EQ(b.host().errorCodes(), std::vector<u32>{553});
    EXPECT_FALSE(b.scheme()->HasSpecialBBmark());
    EXPECT_EQ(b.scheme()->GetSpecialBBmark(), nullptr);
    EXPECT_EQ(b.scheme()->m_bbm_initialized, 1u);
}

}  // namespace
