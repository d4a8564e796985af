// The FlashFX Pro 4.1 schemes: "Datalight FlashFX Pro 4.1" (210), the 3.0
// layout with the block status and the two copies of the software code in the
// spare area of the map pages, over its five settings; "FlashFX Pro 4.1 with
// OMAP" (212), spare byte 3 and the on-chip ECC from a given block on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "SchemeBench.h"
#include "flashfx_model.h"

namespace {

using bench::u32;
using bench::u8;

constexpr u32 kMain = 2048, kSpare = 64;

// A small device keeps the walks short: 256 blocks of 8 pages, a reserve of 6.
constexpr u32 kBlocks = 256, kReserve = 6, kTop = kBlocks - 2;

bench::Geometry Small(bool sixteen = false) {
    bench::Geometry g;
    g.dev_blocks = g.img_blocks = kBlocks;
    g.pages_per_blk = 8;
    if (sixteen) {
        g.width = 16;
        g.main_words = kMain / 2;
        g.spare_words = kSpare / 2;
    }
    return g;
}

/// The map page of a clean socket of the small device in the flash layer's
/// byte order (a 16 KiB block: its size field is the byte count).
std::vector<u8> CleanMapPage(u32 copy = 0) {
    return fxmodel::Fx3Page({kBlocks - kReserve, static_cast<bench::u16>(fxmodel::Odd(0x4000, 15)), 0x0800, kReserve},
                            copy, fxmodel::Model30(kBlocks, kReserve, {}).entries, kMain, kSpare);
}

void PairSwap(std::vector<u8>& v) {
    for (std::size_t i = 0; i + 1 < v.size(); i += 2) std::swap(v[i], v[i + 1]);
}

// --- 210: the spare fields over the settings ---------------------------------------------------------

struct SpareCase {
    const char* name;
    std::vector<std::pair<const char*, u32>> settings;
    int status;                     ///< spare byte of 0x0F, -1 none
    std::vector<std::pair<u32, u32>> codes;  ///< (spare byte, sector) of each code copy written
};

/// The expected page (8-bit byte order): the map page, the status, the codes.
std::vector<u8> ExpectedPage(const SpareCase& c, bool sixteen, u32 copy = 0) {
    std::vector<u8> page = CleanMapPage(copy);
    // On 16-bit devices the status is written before the page is exchanged into
    // the layer's order: there it sits in the other byte of its word.
    if (c.status >= 0) page[kMain + (sixteen ? (c.status ^ 1) : c.status)] = 0x0F;
    for (const auto& [at, sector] : c.codes) {
        const std::vector<u8> code = fxmodel::Dcl41Code(page.data() + 512 * sector);
        std::copy(code.begin(), code.end(), page.begin() + kMain + at);
    }
    if (sixteen) PairSwap(page);
    return page;
}

std::vector<std::pair<u32, u32>> Copies(u32 first, u32 sectors) {
    std::vector<std::pair<u32, u32>> v;
    for (u32 k = 0; k < sectors; ++k) v.push_back({first + 3 * k, k});
    return v;
}

std::vector<std::pair<u32, u32>> Join(std::vector<std::pair<u32, u32>> a, const std::vector<std::pair<u32, u32>>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class FlashFX41Spare : public ::testing::TestWithParam<SpareCase> {};

TEST_P(FlashFX41Spare, MapPagesCarryTheStatusAndCodesWhereTheSettingsPutThem) {
    const SpareCase& c = GetParam();
    for (const bool sixteen : {false, true}) {
        SCOPED_TRACE(sixteen ? "16-bit" : "8-bit");
        bench::SchemeBench b(210, Small(sixteen));
        for (const auto& [name, value] : c.settings) b.setting(name, value);
        ASSERT_TRUE(b.build());
        ASSERT_EQ(b.powerUp(), 0);
        ASSERT_TRUE(b.program());
        EXPECT_TRUE(b.ok()) << b.report();
        const std::vector<u8> want = ExpectedPage(c, sixteen);
        for (const u32 copy : {0u, 1u}) {
            const std::vector<u8> got = b.pageBytes(0, kTop + copy, 0);
            const std::vector<u8> expected = ExpectedPage(c, sixteen, copy);
            ASSERT_EQ(got.size(), expected.size());
            EXPECT_EQ(std::vector<u8>(got.begin() + kMain, got.end()),
                      std::vector<u8>(expected.begin() + kMain, expected.end()))
                << "spare of copy " << copy;
            EXPECT_EQ(got, expected) << "copy " << copy;
        }
        // The pages are completed again on every call, to the same bytes.
        b.program();
        EXPECT_EQ(b.pageBytes(0, kTop, 0), want);
        // The rest of the map blocks is FF, the image blocks the image's.
        EXPECT_EQ(b.pageBytes(3, kTop, 1), std::vector<u8>(kMain + kSpare, 0xFF));
        EXPECT_EQ(b.pageBytes(3, 5, 0), b.imagePage(5, 0));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, FlashFX41Spare,
    ::testing::Values(
        // Defaults: copies 4 bytes apart, so only sector 0's code.
        SpareCase{"Defaults", {}, 7, {{12, 0}, {8, 0}}},
        SpareCase{"FourSectorsApart", {{"ECC1 store from", 16}, {"ECC2 store from", 40}}, 39,
                  Join(Copies(16, 4), Copies(40, 4))},
        SpareCase{"PositionPastTheLimitIgnored", {{"ECC1 store from", 62}}, 7, {{12, 0}, {8, 0}}},
        // 61 is the last position a code fits: sector 0 there, four at the other copy.
        SpareCase{"PositionAtTheLimitTaken", {{"ECC1 store from", 61}}, 7, Join({{61, 0}}, Copies(8, 4))},
        SpareCase{"HardwareEccStatusOnly", {{"Hardware ECC", 1}}, 3, {}},
        SpareCase{"StatusPositionPastTheSpare", {{"Block Status Position", 64}}, -1, {{12, 0}, {8, 0}}},
        SpareCase{"StatusPositionOverHardwareEcc", {{"Hardware ECC", 1}, {"Block Status Position", 20}}, 20, {}},
        SpareCase{"HeaderEccOff", {{"FlashFX: Header ECC", 0}}, -1, {}},
        SpareCase{"EqualPositionsNoCode", {{"ECC1 store from", 8}, {"ECC2 store from", 8}}, 7, {}},
        // Status at ECC2 - 1 = 0xFFFF: none.
        SpareCase{"SecondCopyAtZero", {{"ECC2 store from", 0}, {"ECC1 store from", 30}}, -1,
                  Join(Copies(30, 4), Copies(0, 4))}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(FlashFX41, PostsWhereItStoresTheCodesAndTheStatus) {
    bench::SchemeBench b(210);
    ASSERT_TRUE(b.build());
    EXPECT_TRUE(b.host().eventLogContains("Two copies of ECC result stored from #12 and #8 of spare area, 0 based."));
    EXPECT_TRUE(b.host().eventLogContains("Block Status is stored at #7th byte of spare area, 0 based. will be updated"));
    bench::SchemeBench h(210);
    h.setting("Hardware ECC", 1);
    ASSERT_TRUE(h.build());
    EXPECT_TRUE(h.host().eventLogContains("HW ECC will be used for the header."));
}

TEST(FlashFX41, KeepsToItsParameterRecordOnAReducedDevice) {
    // As a composite's rear scheme: fewer device and image blocks than the chip.
    bench::Geometry g;
    g.dev_blocks = 1014;
    g.img_blocks = 1014;
    bench::SchemeBench b(210, g);
    b.badBlocks(1, {4, 1013});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    // Reserve (1014 x 24) / 1024 = 23 blocks: the map from block 991.
    EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 993u);
    const fxmodel::Fx3Map m = fxmodel::Model30(1014, 23, {4, 1013});
    b.expectMap(1, {{4, m.rep.at(4)}, {991, m.firstCopy}, {992, m.firstCopy + 1}});
    b.expectMap(0, {{991, 1012}, {992, 1013}});
    EXPECT_TRUE(b.ok()) << b.report();
    EXPECT_TRUE(b.host().selected(1, 991));
    EXPECT_TRUE(b.host().selected(1, 992));
}

// --- 212: OMAP ---------------------------------------------------------------------------------------

TEST(FlashFX41Omap, MapPagesAreThe30PagesWithSpareByteThreeZero) {
    for (const bool sixteen : {false, true}) {
        SCOPED_TRACE(sixteen ? "16-bit" : "8-bit");
        bench::SchemeBench b(212, Small(sixteen));
        ASSERT_TRUE(b.build());
        ASSERT_EQ(b.powerUp(), 0);
        ASSERT_TRUE(b.program());
        EXPECT_TRUE(b.ok()) << b.report();
        std::vector<u8> want = CleanMapPage();
        want[kMain + 3] = 0x00;
        if (sixteen) PairSwap(want);
        EXPECT_EQ(b.pageBytes(2, kTop, 0), want);
        EXPECT_EQ(b.pageBytes(2, kTop, 1), std::vector<u8>(kMain + kSpare, 0xFF));
    }
}

TEST(FlashFX41Omap, TheOnChipEccIsExpectedFromTheConfiguredBlockOn) {
    for (const auto& [setting, boundary] : {std::pair<int, u32>{-1, 4}, {10, 10}, {0, 0}}) {
        bench::SchemeBench b(212);
        if (setting >= 0) b.setting("OMAP ECC Block Cnt", static_cast<u32>(setting));
        ASSERT_TRUE(b.build());
        BadBlockMgr* s = b.scheme();
        if (boundary > 0) {
            EXPECT_EQ(s->QueryExpOnChipECCState(static_cast<int>(boundary) - 1), ONCHIP_ECC_NONE);
        }
        EXPECT_EQ(s->QueryExpOnChipECCState(static_cast<int>(boundary)), ONCHIP_ECC_EXPECTED) << boundary;
        EXPECT_EQ(s->QueryExpOnChipECCState(1001), ONCHIP_ECC_EXPECTED);
    }
}

TEST(FlashFX41Omap, EccStoreFromBelowTheLimitIsTakenAtTheLimitRefused) {
    // 64 spare bytes less four sectors' three bytes: the limit is 52.
    for (const auto& [value, shown, refused] : {std::tuple<u32, int, bool>{51, 51, false}, {52, 2, true}}) {
        bench::SchemeBench b(212);
        b.setting("ECC store from", value);
        ASSERT_TRUE(b.build());
        EXPECT_EQ(b.host().eventLogContains("WARNNING! The value 52 of [ECC store from] is invalid, max #51 allowed\n"),
                  refused);
        EXPECT_TRUE(b.host().eventLogContains("OMAP ECC result store from #" + std::to_string(shown) +
                                              " byte of spare area, 0 based.\n"));
    }
}

}  // namespace
