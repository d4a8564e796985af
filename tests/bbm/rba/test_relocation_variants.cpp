// What each relocation-table scheme adds to the family: the reserved pool's
// settings (the next block of "Monahans BBM", the RBA pool and its direction of
// "Boot Rom"), the forced-FF pages, the code switched by "Spare area", by "OMAP
// ECC Block Cnt" and by "ECC Byte Swap Enable", and the code over a swapped
// copy of a 16-bit page.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "rba/RelocationTable.h"
#include "relocation_model.h"

namespace {

using namespace reloctest;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

bench::Geometry Geometry(u32 imageBlocks, u8 width = 8, u32 devBlocks = 1024) {
    bench::Geometry g;
    g.dev_blocks = devBlocks;
    g.img_blocks = imageBlocks;
    if (width == 16) {
        g.main_words = 1024;
        g.spare_words = 32;
        g.width = 16;
    }
    return g;
}

/// The table page of socket s after a full job on the bench.
std::vector<u8> TablePageOf(bench::SchemeBench& b, unsigned s) { return b.pageBytes(s, 0, 63); }

bool Runs(bench::SchemeBench& b) { return b.build() && b.powerUp() == 0 && b.program(); }

// --- "Monahans BBM": forced-FF pages and the next block of the pool -------------------------------

TEST(MonahansPages, ForcedFFLeavesPagesFortyToSixtyTwoOfBlockZeroErased) {
    for (u32 value : {0u, 1u, 2u}) {
        SCOPED_TRACE(value);
        bench::SchemeBench b(108, Geometry(4));
        b.setting("MON: Number of Reserved blocks", 16);
        b.setting("MON: Force filling FF to reserved bad block tables", value);
        ASSERT_TRUE(Runs(b));
        for (unsigned s = 0; s < 4; ++s) {
            EXPECT_EQ(b.pageBytes(s, 0, 39), b.imagePage(0, 39));
            for (u32 p = 40; p <= 62; ++p) ASSERT_EQ(b.pageBytes(s, 0, p).empty(), value == 1) << p;
            EXPECT_EQ(b.pageBytes(s, 0, 63).size(), 2112u);
            EXPECT_EQ(b.pageBytes(s, 1, 50), b.imagePage(1, 50));  // block 0 only
        }
    }
}

TEST(MonahansPages, SpareAreaOffLeavesTheTablePagesSpareTheImages) {
    for (u32 id : {108u, 201u, 230u, 233u, 248u}) {
        SCOPED_TRACE(id);
        bench::SchemeBench b(id, Geometry(4));
        b.setting("MON: Number of Reserved blocks", 16);
        b.badBlocks(1, {2});
        ASSERT_TRUE(Runs(b));
        EXPECT_EQ(TablePageOf(b, 1), ModelPage(ModelTable({2}, Pool{}), 16, 1, b.imagePage(0, 63)));
    }
}

TEST(MonahansPages, BlocksPastTheProgrammedOnesAreRefused) {
    bench::SchemeBench b(108, Geometry(1024));
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    b.setting("MON: Number of Reserved blocks", 16);
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ImagePageInfo info{};
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SET;
    u8* data[4] = {};
    b.scheme()->PageDataGet(1008, 0, mode, data, info);
    b.scheme()->PageDataGet(0, 64, mode, data, info);
    EXPECT_THAT(b.host().errorCodes(), ElementsAre(40u, 40u));
    EXPECT_THAT(data, ::testing::Each(nullptr));
    EXPECT_EQ(b.scheme()->NumBlocksReadGet(), 1008u);
}

struct NextCase {
    const char* name;
    u32 next;
    std::vector<u32> hostLeavesOut;  ///< blocks the host itself has not selected
    const char* refusal;             ///< null: accepted
};

class MonahansNextBlock : public ::testing::TestWithParam<NextCase> {};

TEST_P(MonahansNextBlock, APoolOnImageBlocksStillSelectedIsRefused) {
    const NextCase& c = GetParam();
    for (bool returning : {false, true}) {
        SCOPED_TRACE(returning);
        bench::SchemeBench b(108, Geometry(1024));
        if (returning) b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
        b.setting("MON: Number of Reserved blocks", 16);
        b.setting("MON: Next Block of Reserved Area", c.next);
        for (u32 blk : c.hostLeavesOut) b.host().select(1, blk, false);
        b.badBlocks(0, {5});
        const bool built = b.build();
        if (c.refusal == nullptr) {
            EXPECT_TRUE(built);
            EXPECT_TRUE(b.host().errors().empty());
            continue;
        }
        EXPECT_EQ(built, returning);
        ASSERT_EQ(b.host().errors().size(), 1u);
        EXPECT_EQ(b.host().errors()[0].code, 553u);
        EXPECT_THAT(b.host().errors()[0].text.value_or(""), HasSubstr(c.refusal));
        if (returning) {
            EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 0u);
        }
    }
}

std::vector<u32> Blocks(u32 first, u32 last) {
    std::vector<u32> v;
    for (u32 b = first; b <= last; ++b) v.push_back(b);
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MonahansNextBlock,
    ::testing::Values(
        NextCase{"TheDeviceEnd", 1024, {}, nullptr},
        NextCase{"BelowTheEndOnSelectedBlocks", 1000, {},
                 "Reserved area (blocks 984 to 999) takes image block 984 that is selected for programming; check "
                 "'MON: Next Block of Reserved Area'"},
        NextCase{"BelowTheEndLeftOutByTheHost", 1000, Blocks(984, 999), nullptr},
        NextCase{"OnePoolBlockStillSelected", 1000, Blocks(984, 998), "takes image block 999"},
        NextCase{"PastTheDevice", 1025, {}, "'MON: Next Block of Reserved Area' (1025) lies beyond the device"},
        NextCase{"NoRoomBelow", 15, {}, "leaves no room for 16 reserved blocks"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(MonahansNextBlock, ALowerPoolReplacesItsImageBlocksAndRefusesOneAboveIt) {
    bench::SchemeBench b(108, Geometry(1024));
    b.setting("MON: Number of Reserved blocks", 16);
    b.setting("MON: Next Block of Reserved Area", 1000);
    for (u32 blk : Blocks(984, 999)) b.host().select(1, blk, false);
    b.badBlocks(0, {5, 990});   // a pool block: listed without a replacement
    b.badBlocks(1, {6, 1003});  // an image block above the pool
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    EXPECT_THAT(b.host().eventLog(),
                Contains("Bad block 1003 on DUT3 lies above the reserved area and has no replacement\n"));
    ASSERT_EQ(b.host().failReports().size(), 1u);
    EXPECT_EQ(b.host().failReports()[0].mask, 0x02);
    b.activeMask(0x0D);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    b.expectMap(0, {{5, 999}, {1003, 1003}});
    EXPECT_EQ(TablePageOf(b, 0), ModelPage(ModelTable({5, 990}, Pool{16, 1000}), 16, 1, b.imagePage(0, 63)));
    // The pool's bad block has no replacement in the table: it is left unmapped.
    EXPECT_THAT(Translate(b.scheme(), 990), ElementsAre(kNone, 990u, 990u, 990u));
    EXPECT_EQ(b.pageBytes(0, 999, 0), b.imagePage(5, 0));
}

// --- "Monahans with InternalECC V2": the switch at "OMAP ECC Block Cnt" ---------------------------

struct OmapCase {
    const char* name;
    std::optional<u32> count;
    u32 firstOnChip;  ///< the first block that answers 0x0F
    bool sixByte;     ///< the table page carries the 6-byte codes
};

class OmapSwitch : public ::testing::TestWithParam<OmapCase> {};

TEST_P(OmapSwitch, OnChipEccAndTheTableCodeFollowTheCount) {
    const OmapCase& c = GetParam();
    bench::SchemeBench b(233, Geometry(4));
    b.setting("MON: Number of Reserved blocks", 16);
    b.setting("Spare area", 1);
    if (c.count) b.setting("OMAP ECC Block Cnt", *c.count);
    b.badBlocks(2, {3});
    ASSERT_TRUE(Runs(b));
    for (int blk : {0, 1, 7, 8, 9, 1023})
        EXPECT_EQ(b.scheme()->QueryExpOnChipECCState(blk),
                  static_cast<u32>(blk) < c.firstOnChip ? ONCHIP_ECC_NONE : ONCHIP_ECC_EXPECTED)
            << blk;
    std::vector<u8> want = ModelPage(ModelTable({3}, Pool{}), 16, 1, b.imagePage(0, 63));
    if (c.sixByte)
        PlaceSixByte(want, 1);
    else
        PlaceErased(want);
    EXPECT_EQ(TablePageOf(b, 2), want);
}

INSTANTIATE_TEST_SUITE_P(Cases, OmapSwitch,
                         ::testing::Values(OmapCase{"Missing", std::nullopt, 1, true},
                                           OmapCase{"Zero", 0u, 0, false}, OmapCase{"Eight", 8u, 8, true}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(InternalEcc, EveryBlockExpectsTheOnChipEccAndTheCodeBytesStayErased) {
    // Spare bytes of 0x00 in the image: only bytes 8..15 of each group become 0xFF.
    bench::SchemeBench b(230, Geometry(4));
    b.imageGenerator([](bench::u64 offset) -> u8 { return offset % 2112 >= 2048 ? 0x00 : static_cast<u8>(offset); });
    b.setting("MON: Number of Reserved blocks", 16);
    b.setting("Spare area", 1);
    ASSERT_TRUE(Runs(b));
    for (int blk : {0, 1, 1023}) EXPECT_EQ(b.scheme()->QueryExpOnChipECCState(blk), ONCHIP_ECC_EXPECTED);
    const std::vector<u8> p = TablePageOf(b, 0);
    for (u32 i = 0; i < 64; ++i) EXPECT_EQ(p[2048 + i], (i % 16) >= 8 ? 0xFF : 0x00) << "spare byte " << i;
}

// --- "Boot Rom": the RBA pool in both directions ------------------------------------------------------

struct BootRomCase {
    const char* name;
    std::vector<std::pair<std::string, u32>> settings;
    std::set<u32> bad;
    u32 poolFirst;                    ///< the first block that the table gives 0xFFFF
    std::map<u32, u32> replacements;  ///< from the layout's documented examples
};

class BootRomPool : public ::testing::TestWithParam<BootRomCase> {};

TEST_P(BootRomPool, ReplacementsFromTheExamples) {
    const BootRomCase& c = GetParam();
    bench::SchemeBench b(225, Geometry(1024));
    b.setting("RBA area: Number of blocks", 20);
    for (const auto& [name, value] : c.settings) b.setting(name, value);
    b.badBlocks(1, {c.bad.begin(), c.bad.end()});
    b.imageBlocks(8);
    ASSERT_TRUE(Runs(b));
    EXPECT_TRUE(b.ok()) << b.report();
    auto* s = static_cast<rba::RelocationScheme*>(b.scheme());
    EXPECT_EQ(s->PoolStart(), c.poolFirst);
    EXPECT_EQ(s->NumBlocksProgGet(), 1004u);
    for (u32 blk : {1003u, 1004u, 1023u}) EXPECT_EQ(b.host().selected(1, blk), blk < 1004) << blk;
    b.expectMap(1, c.replacements);
    EXPECT_TRUE(b.ok()) << b.report();
    const std::vector<u8> p = TablePageOf(b, 1);
    Pool pool{20, c.poolFirst + 20};
    for (const auto& [name, value] : c.settings) {
        if (name == "Reserved block direction") pool.downward = value == 1;
        if (name == "RBA area: Start block") pool.start = value;
    }
    std::vector<u8> want = ModelPage(ModelTable(c.bad, pool), 20, 1, b.imagePage(0, 63));
    for (std::size_t j = 0; j < c.bad.size(); ++j) {
        const u32 bad = *std::next(c.bad.begin(), static_cast<long>(j));
        const u32 value = c.replacements.count(bad) ? c.replacements.at(bad) : 0xFFFF;
        EXPECT_EQ(p[6 + 4 * j] | (p[7 + 4 * j] << 8), value) << bad;
    }
    PlaceBootRom(want, 1, false);
    for (std::size_t i = 0; i < 4 + 4 * c.bad.size(); ++i) EXPECT_EQ(p[i], want[i]) << i;
    EXPECT_TRUE(std::equal(p.begin() + 2048 + 32, p.end(), want.begin() + 2048 + 32));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BootRomPool,
    ::testing::Values(
        BootRomCase{"Downward", {}, {5}, 1004, {{5, 1023}}},
        BootRomCase{"Upward", {{"Reserved block direction", 0}, {"RBA area: Start block", 1004}}, {5, 300}, 1004,
                    {{5, 1004}, {300, 1005}}},
        BootRomCase{"UpwardStartBad",
                    {{"Reserved block direction", 0}, {"RBA area: Start block", 1004}},
                    {5, 300, 1004},
                    1004,
                    {{5, 1005}, {300, 1006}}},
        // 1010 + 20 is not below 1024: the pool's top stays the device's end.
        BootRomCase{"StartTooHighForTheTop", {{"RBA area: Start block", 1010}}, {5}, 1004, {{5, 1023}}},
        BootRomCase{"DirectionOneIsDownward", {{"Reserved block direction", 1}}, {5, 7}, 1004,
                    {{5, 1023}, {7, 1022}}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(BootRomPool, AnUpwardPoolOnSelectedImageBlocksIsRefused) {
    bench::SchemeBench b(225, Geometry(1024));
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    b.setting("RBA area: Number of blocks", 20);
    b.setting("Reserved block direction", 0);
    b.setting("RBA area: Start block", 900);
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.host().errors().size(), 1u);
    EXPECT_EQ(b.host().errors()[0].text.value_or(""),
              "Reserved area (blocks 900 to 919) takes image block 900 that is selected for programming; check "
              "'RBA area: Start block'");
    EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 0u);
}

TEST(BootRomPool, UpwardReplacementsThatRunPastTheDeviceFailTheSocket) {
    // From 1010 up only 14 blocks remain: a socket with 15 image bad blocks fails.
    bench::SchemeBench b(225, Geometry(1024));
    b.setting("RBA area: Number of blocks", 20);
    b.setting("Reserved block direction", 0);
    b.setting("RBA area: Start block", 1010);
    b.badBlocks(0, Blocks(100, 113));
    b.badBlocks(3, Blocks(100, 114));
    b.imageBlocks(4);
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    EXPECT_THAT(b.host().eventLog(), Contains("No replacement block for bad block 114 on DUT1\n"));
    ASSERT_EQ(b.host().failReports().size(), 1u);
    EXPECT_EQ(b.host().failReports()[0].mask, 0x08);
    b.activeMask(0x07);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    b.expectMap(0, {{100, 1010}, {113, 1023}});
}

TEST(BootRomPool, AMissingCountIsRefusedOnALargerDeviceAndTheMonahansSettingsAreNotRead) {
    bench::SchemeBench big(225, Geometry(2048, 8, 2048));
    big.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    big.build();
    ASSERT_EQ(big.host().errors().size(), 1u);
    EXPECT_EQ(big.host().errors()[0].text.value_or(""), "Missed Special Feature 'RBA area: Number of blocks'");

    bench::SchemeBench b(225, Geometry(4));
    b.setting("RBA area: Number of blocks", 20);
    b.setting("MON: Force filling FF to reserved bad block tables", 1);
    b.setting("MON: Next Block of Reserved Area", 1000);
    b.setting("Spare area", 0);
    ASSERT_TRUE(Runs(b));
    for (u32 p = 40; p <= 62; ++p) EXPECT_EQ(b.pageBytes(0, 0, p), b.imagePage(0, p)) << p;
    std::vector<u8> want = ModelPage(ModelTable({}, Pool{20}), 20, 1, b.imagePage(0, 63));
    PlaceBootRom(want, 1, false);  // always written
    EXPECT_EQ(TablePageOf(b, 0), want);
    EXPECT_THAT(b.host().settingQueries(), ::testing::Not(Contains("MON: Next Block of Reserved Area")));
}

// --- "Monahans with AtmelECC" and "Monahans with BCH ECC" on 16-bit devices ----------------------------

TEST(AtmelEcc, ByteSwapEnableSwapsTheBytesOfEachCodeWordOnly) {
    std::vector<u8> pages[2];
    for (u32 swap : {0u, 1u}) {
        bench::SchemeBench b(201, Geometry(4, 16));
        b.setting("MON: Number of Reserved blocks", 16);
        b.setting("Spare area", 1);
        b.setting("ECC Byte Swap Enable", swap);
        b.badBlocks(0, {2});
        ASSERT_TRUE(Runs(b));
        pages[swap] = TablePageOf(b, 0);
        std::vector<u8> want = ModelPage(ModelTable({2}, Pool{}), 16, 2, b.imagePage(0, 63));
        PlaceAtmel(want, 2, swap == 1);
        EXPECT_EQ(pages[swap], want) << swap;
    }
    for (std::size_t i = 0; i < pages[0].size(); ++i) {
        const bool code = i >= 2048 + 40;
        EXPECT_EQ(pages[1][i], code ? pages[0][i ^ 1] : pages[0][i]) << i;
    }
}

TEST(BootRomBchOnMonahans, OnSixteenBitTheCodeIsOfASwappedCopyAndAFailedCopyLeavesThePageOut) {
    bench::SchemeBench b(248, Geometry(4, 16));
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    b.setting("MON: Number of Reserved blocks", 16);
    b.setting("Spare area", 1);
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    auto* s = static_cast<rba::RelocationScheme*>(b.scheme());
    const std::vector<u8> image = b.imagePage(0, 63);
    // The page buffer keeps its own byte order: "NR" high byte first.
    ASSERT_TRUE(b.program());
    std::vector<u8> want = ModelPage(ModelTable({}, Pool{}), 16, 2, image);
    EXPECT_EQ(TablePageOf(b, 0)[0], 0x52);
    PlaceBootRom(want, 2, true);
    EXPECT_EQ(TablePageOf(b, 0), want);
    std::vector<u8> asItStands = ModelPage(ModelTable({}, Pool{}), 16, 2, image);
    PlaceBootRom(asItStands, 2, false);
    EXPECT_NE(want, asItStands);
    EXPECT_NE(s->TablePage(0), nullptr);
    // Every copy refused: the table pages go out to no socket.
    b.host().failAllocSize(2112);
    ImagePageInfo info{};
    std::vector<u8> window(64 * 2112);
    for (u32 i = 0; i < window.size(); ++i) window[i] = b.imagePage(0, i / 2112)[i % 2112];
    info.beg_data_p = window.data();
    info.end_data_p = window.data() + window.size() - 1;
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_GANG;
    u8* data[4] = {};
    s->PageDataGet(0, 63, mode, data, info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_SET);
    EXPECT_THAT(data, ::testing::Each(nullptr));
    EXPECT_THAT(b.host().errorCodes(), Contains(553u));
    EXPECT_EQ(b.host().errors().back().text.value_or(""), "No Enough memory allocated\n");
}

}  // namespace
