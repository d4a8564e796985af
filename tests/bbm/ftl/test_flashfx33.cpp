// The dBBM header schemes: "Datalight FlashFX Pro 3.3" (206) with its header
// byte for byte and its CRC-32 against zlib, the header blocks and the
// replacements per socket, the sockets that do not fit; "FlashFX Pro 3.3 with
// BCM5892" (208) and "Datalight FlashFX Tera" (263) with their spare fields.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#if NAND_HAVE_ZLIB
#include <zlib.h>
#endif

#include "SchemeBench.h"
#include "flashfx_model.h"
#include "ftl/DbbmHeader.h"

namespace {

using bench::u32;
using bench::u8;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr u32 kMain = 2048, kSpare = 64, kPage = kMain + kSpare;

std::vector<u8> Slice(const std::vector<u8>& v, u32 from, u32 n) {
    if (v.size() < from + n) return {};
    return {v.begin() + from, v.begin() + from + n};
}

u32 Le32(const std::vector<u8>& v, u32 at) {
    return v[at] | (u32{v[at + 1]} << 8) | (u32{v[at + 2]} << 16) | (u32{v[at + 3]} << 24);
}

/// The CRC-32 a header must carry: zlib's, over the header with its CRC field zero.
u32 ZlibCrc(std::vector<u8> header) {
#if NAND_HAVE_ZLIB
    std::fill(header.begin() + 44, header.begin() + 48, 0);
    return static_cast<u32>(crc32(0L, header.data(), static_cast<uInt>(header.size())));
#else
    (void)header;
    return 0;
#endif
}

/// A model header of this device's socket (8-bit), CRC field zero.
std::vector<u8> ModelHeader(u32 R, u32 field36, const std::map<u32, u32>& entries, u32 serial = 0) {
    return fxmodel::DbbmBytes(1024, R, 64, kMain, serial, field36, entries);
}

/// The 3.3 model's entries of a socket: replacements, own numbers above D - B,
/// the two header blocks flagged.
std::map<u32, u32> ModelEntries(const fxmodel::Dbbm& m) {
    std::map<u32, u32> e;
    for (const auto& [bad, rep] : m.rep) e[rep] = bad & 0x0FFFFFFFu;
    e[m.highest] = m.highest | 0x10000000u;
    e[m.below] = m.below | 0x10000000u;
    return e;
}

// --- 206: the header on this device ------------------------------------------------------------------

TEST(FlashFX33, CleanDeviceHeaderGoesIntoBlock1022WithEveryFieldAndTheCrc) {
    bench::SchemeBench b(206);
    ASSERT_TRUE(b.build());
    EXPECT_EQ(b.scheme()->m_blk_bad_max, 24u);
    EXPECT_TRUE(b.host().eventLogContains(
        "Please note the blocks from #1000 to #1023 of data file will be truncated as this is bad block reserved "
        "area!\n"));
    for (u32 blk = 1000; blk < 1024; ++blk) EXPECT_EQ(b.host().selected(1, blk), blk == 1022) << blk;
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();

    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        const std::vector<u8> page = b.pageBytes(s, 1022, 0);
        ASSERT_EQ(page.size(), kPage);
        const std::vector<u8> header = Slice(page, 0, 152);
        EXPECT_EQ(std::string(header.begin(), header.begin() + 8), "dBBM5.00");
        EXPECT_THAT(Slice(header, 8, 8), ElementsAre(0, 0, 0, 0, 0x0C, 0, 0, 0));
        EXPECT_THAT(Slice(header, 16, 16),
                    ElementsAre(0x40, 0x00, 0x0B, 0x00, 0x1A, 0x00, 0x00, 0x00, 0xE6, 0x03, 0x00, 0x00, 0x1A, 0x00,
                                0x00, 0x00));
        EXPECT_THAT(Slice(header, 32, 8), ElementsAre(0x01, 0x00, 0x00, 0x00, 0xFF, 0x03, 0x00, 0x00));
        EXPECT_THAT(Slice(header, 40, 4), ElementsAre(0, 0, 0, 0));
        EXPECT_THAT(Slice(header, 48, 8), ElementsAre(0xFF, 0x03, 0x00, 0x10, 0xFE, 0x03, 0x00, 0x10));
        EXPECT_TRUE(std::all_of(header.begin() + 56, header.end(), [](u8 v) { return v == 0xFF; }));
#if NAND_HAVE_ZLIB
        EXPECT_EQ(Le32(header, 44), ZlibCrc(header));
#endif
        std::vector<u8> model = ModelHeader(26, 1023, {{1023, 0x100003FFu}, {1022, 0x100003FEu}});
        std::copy(header.begin() + 44, header.begin() + 48, model.begin() + 44);
        EXPECT_EQ(header, model);
        // The rest of the main area is FF; the spare area and the block's other pages are the image's.
        EXPECT_TRUE(std::all_of(page.begin() + 152, page.begin() + kMain, [](u8 v) { return v == 0xFF; }));
        EXPECT_EQ(Slice(page, kMain, kSpare), Slice(b.imagePage(1022, 0), kMain, kSpare));
        EXPECT_EQ(b.pageBytes(s, 1022, 1), b.imagePage(1022, 1));
    }
    b.expectMap(0, {{0, 0}, {999, 999}, {1022, 1022}});
    EXPECT_TRUE(b.ok()) << b.report();
}

#if !NAND_HAVE_ZLIB
TEST(FlashFX33, CrcAgainstZlib) { GTEST_SKIP() << "zlib not found: the header CRC is not checked against it"; }
#endif

TEST(FlashFX33, TheCrcMatchesZlibOverHeadersOfAnyContent) {
#if NAND_HAVE_ZLIB
    ftl::DbbmFields f;
    f.devBlocks = 1024;
    f.described = 26;
    f.pagesPerBlock = 64;
    f.mainBytes = 2048;
    f.serial = 0x12345678u;
    f.headerBlock = 1021;
    std::vector<u8> h(152);
    ASSERT_TRUE(ftl::WriteDbbmHeader(h.data(), f, {{1023, 1023}, {1022, 0x100003FEu}, {1021, 0x100003FDu}, {1020, 7}},
                                     false));
    EXPECT_EQ(Le32(h, 44), ZlibCrc(h));
    EXPECT_THAT(Slice(h, 8, 4), ElementsAre(0x78, 0x56, 0x34, 0x12));
#else
    GTEST_SKIP() << "zlib not found";
#endif
}

struct PlaceCase {
    const char* name;
    std::vector<u32> bad;
    std::map<u32, u32> translate;  ///< logical -> physical expected
};
class FlashFX33Placement : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(FlashFX33Placement, TheSocketsHeaderAndTranslationFollowTheModel) {
    const PlaceCase& c = GetParam();
    bench::SchemeBench b(206);
    b.badBlocks(2, c.bad);
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    const std::set<u32> bad(c.bad.begin(), c.bad.end());
    const fxmodel::Dbbm m = fxmodel::ModelDbbm(1024, 24, 26, bad, [](u32 blk) { return blk < 1000 && blk != 1022; });
    ASSERT_TRUE(m.ok);
    const std::vector<u8> header = Slice(b.pageBytes(2, m.below, 0), 0, 152);
    std::vector<u8> model = ModelHeader(26, m.highest, ModelEntries(m));
    ASSERT_EQ(header.size(), model.size());
    std::copy(header.begin() + 44, header.begin() + 48, model.begin() + 44);
    EXPECT_EQ(header, model);
#if NAND_HAVE_ZLIB
    EXPECT_EQ(Le32(header, 44), ZlibCrc(header));
#endif
    b.expectMap(2, c.translate);
    b.expectMap(0, {{1022, 1022}});
    EXPECT_TRUE(b.ok()) << b.report();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlashFX33Placement,
    ::testing::Values(PlaceCase{"LastBlockBad", {1023}, {{1022, 1021}, {5, 5}}},
                      PlaceCase{"UserBlockSevenToTheTop", {7}, {{7, 1021}, {1022, 1022}}},
                      PlaceCase{"ReplacementsPassHeaderAndBadBlocks", {3, 9, 1020, 1023}, {{3, 1019}, {9, 1018}, {1022, 1021}}},
                      PlaceCase{"BadBlockAtTheReservedAreasStartIsReplaced", {1000, 1021, 1022}, {{1022, 1020}}}),
    [](const auto& p) { return std::string(p.param.name); });

std::vector<u32> Up(u32 first, u32 n) {
    std::vector<u32> v;
    for (u32 k = 0; k < n; ++k) v.push_back(first + k);
    return v;
}

TEST(FlashFX33, ReplacementsStopAtTheHeadersReserveAndNeverTakeTheImagesBlocks) {
    // 22 user bad blocks take 1021 down to 1000; a 23rd would need 999, which
    // the image uses, or 997, below what the header describes.
    for (const auto& [count, fails] : {std::pair<u32, bool>{22, false}, {23, true}}) {
        SCOPED_TRACE(count);
        bench::SchemeBench b(206);
        b.badBlocks(1, Up(100, count));
        ASSERT_TRUE(b.build());
        EXPECT_EQ(b.powerUp(), 0);
        ASSERT_TRUE(b.program());
        EXPECT_TRUE(b.ok()) << b.report();
        EXPECT_EQ(b.host().eventLogContains("FAILED to found a replacement block for block 122 at dut1"), fails);
        EXPECT_EQ(b.placed(1).empty(), fails);
        EXPECT_EQ(b.host().failReports().size(), fails ? 1u : 0u);
        EXPECT_FALSE(b.placed(0).empty());
    }
    // An image that ends below the reserved area leaves 998 and 999 to the replacements.
    bench::Geometry g;
    g.img_blocks = 990;
    bench::SchemeBench b(206, g);
    b.badBlocks(1, Up(100, 24));
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    b.expectMap(1, {{122, 999}, {123, 998}, {988, 1022}});
    EXPECT_TRUE(b.ok()) << b.report();
}

TEST(FlashFX33, EntriesOutsideTheDescribedBlocksAreNeverWritten) {
    ftl::DbbmFields f;
    f.devBlocks = 1024;
    f.described = 26;
    f.pagesPerBlock = 64;
    f.mainBytes = 2048;
    std::vector<u8> buf(152 + 16, 0xA5);
    EXPECT_FALSE(ftl::WriteDbbmHeader(buf.data(), f, {{997, 5}, {1024, 6}, {1000, 7}}, false));
    EXPECT_TRUE(std::all_of(buf.begin() + 152, buf.end(), [](u8 v) { return v == 0xA5; }));
    EXPECT_EQ(Le32(buf, 44 + 4 * 24), 7u);
}

struct HeaderFault {
    const char* name;
    std::vector<u32> bad;
    const char* text;
};
class FlashFX33HeaderBlocks : public ::testing::TestWithParam<HeaderFault> {};

TEST_P(FlashFX33HeaderBlocks, WithoutTwoGoodHeaderBlocksTheSocketFails) {
    // "BB: max allowed" 4: the reserved area is 1020 to 1023.
    for (const bool answer : {true, false}) {
        bench::SchemeBench b(206);
        b.setting("BB: max allowed", 4);
        b.badBlocks(3, GetParam().bad);
        b.badBlocks(1, GetParam().bad);
        b.host().setReportAnswer(answer);
        ASSERT_TRUE(b.build());
        EXPECT_EQ(b.powerUp(), answer ? 0 : 1);
        // The sockets are walked from index 0: a false answer stops at the first.
        EXPECT_TRUE(b.host().eventLogContains(std::string(GetParam().text) + "1"));
        EXPECT_EQ(b.host().eventLogContains(std::string(GetParam().text) + "3"), answer);
        if (!answer) continue;
        ASSERT_TRUE(b.program());
        EXPECT_TRUE(b.placed(1).empty());
        EXPECT_TRUE(b.placed(3).empty());
        EXPECT_EQ(b.pageBytes(0, 1022, 0).size(), kPage);
        EXPECT_TRUE(b.ok()) << b.report();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlashFX33HeaderBlocks,
    ::testing::Values(HeaderFault{"NoHighest", {1021, 1022, 1023}, "FAILED to found m_HeaderPhyBlockNext at dut"},
                      HeaderFault{"NoBelow", {1020, 1021, 1022}, "FAILED to found m_HeaderPhyBlock at dut"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(FlashFX33, HeaderBlockMayLieAtTheReservedAreasStart) {
    bench::SchemeBench b(206);
    b.setting("BB: max allowed", 4);
    b.badBlocks(0, {1021, 1022});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    b.expectMap(0, {{1022, 1020}});
    EXPECT_TRUE(b.ok()) << b.report();
    EXPECT_EQ(Le32(b.pageBytes(0, 1020, 0), 36) & 0xFFFFFF, 1023u);
}

TEST(FlashFX33, SerialNumberAnd16BitHeaderExchangedAfterTheCrc) {
    bench::Geometry g;
    g.width = 16;
    g.main_words = kMain / 2;
    g.spare_words = kSpare / 2;
    bench::SchemeBench b(206, g);
    b.setting("Serial Number", 0xA1B2C3D4u);
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    std::vector<u8> header = Slice(b.pageBytes(0, 1022, 0), 0, 152);
    for (std::size_t i = 0; i < header.size(); i += 2) std::swap(header[i], header[i + 1]);
    std::vector<u8> model = ModelHeader(26, 1023, {{1023, 0x100003FFu}, {1022, 0x100003FEu}}, 0xA1B2C3D4u);
    std::copy(header.begin() + 44, header.begin() + 48, model.begin() + 44);
    EXPECT_EQ(header, model);
#if NAND_HAVE_ZLIB
    EXPECT_EQ(Le32(header, 44), ZlibCrc(header));
#endif
}

TEST(FlashFX33, DevicesTheHeaderCannotServeAreRefusedAtInitialize) {
    for (const auto& [max, img, text] : {std::tuple<u32, u32, const char*>{1, 1024, "cannot hold the two header blocks"},
                                         {24, 1100, "Image blks exceed device blks"}}) {
        bench::Geometry g;
        g.img_blocks = img;
        bench::SchemeBench b(206, g);
        b.setting("BB: max allowed", max);
        b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
        ASSERT_TRUE(b.build());
        ASSERT_FALSE(b.host().errors().empty());
        EXPECT_EQ(b.host().errors().back().code, 553u);
        EXPECT_THAT(b.host().errors().back().text.value_or(""), HasSubstr(text));
        EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 0u);
        EXPECT_EQ(b.powerUp(), 0);
        ASSERT_TRUE(b.program());
        EXPECT_TRUE(b.placed(0).empty());
    }
}

// --- 208 and 263: the spare fields of the header pages -------------------------------------------------

struct SpareCase {
    const char* name;
    u32 id;
    u32 main;
    u32 spare;
    bool sixteen;
    std::vector<std::pair<const char*, u32>> settings;
    const std::map<u32, u8>* fixed;
    u32 eccAt;
    u32 covers;
};
class FlashFXHeaderSpare : public ::testing::TestWithParam<SpareCase> {};

TEST_P(FlashFXHeaderSpare, HeaderPagesCarryTheTargetsFieldsOnTheImagesSpare) {
    const SpareCase& c = GetParam();
    bench::Geometry g;
    g.dev_blocks = g.img_blocks = 256;
    g.pages_per_blk = 8;
    g.width = c.sixteen ? 16 : 8;
    g.main_words = c.main / (c.sixteen ? 2 : 1);
    g.spare_words = c.spare / (c.sixteen ? 2 : 1);
    bench::SchemeBench b(c.id, g);
    for (const auto& [name, value] : c.settings) b.setting(name, value);
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    const u32 hdrLog = c.id == 263 ? 255 : 254;
    const auto phys = b.translations().at(hdrLog);
    std::vector<u8> got = b.pageBytes(1, phys[1], 0);
    ASSERT_EQ(got.size(), c.main + c.spare);
    // The image's page with the header in its main area, in the layer's byte order.
    std::vector<u8> want = b.imagePage(hdrLog, 0);
    if (c.sixteen) {
        for (std::size_t i = 0; i < got.size(); i += 2) std::swap(got[i], got[i + 1]);
        for (std::size_t i = 0; i < want.size(); i += 2) std::swap(want[i], want[i + 1]);
    }
    std::copy(got.begin(), got.begin() + c.main, want.begin());
    EXPECT_EQ(std::string(got.begin(), got.begin() + 8), "dBBM5.00");
    const std::vector<u8> spare = fxmodel::HeaderSpare(want, c.main, *c.fixed, c.eccAt, c.covers);
    EXPECT_EQ(std::vector<u8>(got.begin() + c.main, got.end()), spare);
    // Only the header pages change: page 1 is the image's.
    EXPECT_EQ(b.pageBytes(1, phys[1], 1), b.imagePage(hdrLog, 1));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, FlashFXHeaderSpare,
    ::testing::Values(SpareCase{"Bcm2048", 208, 2048, 64, false, {}, &fxmodel::kBcm2048, 32, 32},
                      SpareCase{"Bcm2048At51", 208, 2048, 64, false, {{"ECC store from", 51}}, &fxmodel::kBcm2048, 51, 32},
                      SpareCase{"Bcm512", 208, 512, 16, false, {}, &fxmodel::kBcm512, 8, 8},
                      SpareCase{"Bcm2048Wide", 208, 2048, 64, true, {}, &fxmodel::kBcm2048, 32, 32},
                      SpareCase{"Tera2048", 263, 2048, 64, false, {{"ECC store from", 20}}, &fxmodel::kTera2048, 20, 0},
                      SpareCase{"Tera512", 263, 512, 16, false, {{"ECC store from", 10}}, &fxmodel::kTera512, 10, 0},
                      SpareCase{"Tera2048Wide", 263, 2048, 64, true, {{"ECC store from", 32}}, &fxmodel::kTera2048, 32, 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(FlashFXBcm5892, EccStoreFromAtTheLimitIsRefusedWithTheWarning) {
    for (const auto& [value, pos] : {std::pair<u32, int>{51, 51}, {52, 32}}) {
        bench::SchemeBench b(208);
        b.setting("ECC store from", value);
        ASSERT_TRUE(b.build());
        EXPECT_EQ(b.host().eventLogContains("WARNNING! The value 52 of [ECC store from] is invalid, max #51 allowed\n"),
                  value == 52);
        EXPECT_TRUE(b.host().eventLogContains("ECC result store from #" + std::to_string(pos) +
                                              " byte of spare area, 0 based.\n"));
    }
}

TEST(FlashFXBcm5892, ErasedSectorsGiveFFCodesAndOtherPageSizesAreRefused) {
    bench::SchemeBench b(208);
    b.imageGenerator([](bench::u64) { return u8{0xFF}; });
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    const std::vector<u8> page = b.pageBytes(0, 1022, 0);
    // Sectors 1 to 3 of the header page hold only FF.
    EXPECT_THAT(Slice(page, kMain + 35, 9), ElementsAre(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF));
    EXPECT_NE(Slice(page, kMain + 32, 3), std::vector<u8>(3, 0xFF));

    bench::Geometry g;
    g.main_words = 4096;
    g.spare_words = 128;
    bench::SchemeBench big(208, g);
    big.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    ASSERT_TRUE(big.build());
    ASSERT_FALSE(big.host().errors().empty());
    EXPECT_EQ(big.host().errors().back().code, 553u);
    EXPECT_EQ(big.host().errors().back().text.value_or(""), "Page size note supported yet!\n");
    EXPECT_EQ(big.scheme()->NumBlocksProgGet(), 0u);
}

// --- 263: the Tera header ----------------------------------------------------------------------------------

TEST(FlashFXTera, HeaderInTheLastBlockNamesTheBlockBelowIt) {
    bench::SchemeBench b(263);
    b.setting("ECC store from", 32);
    b.badBlocks(2, {1022});
    ASSERT_TRUE(b.build());
    EXPECT_EQ(b.scheme()->m_blk_bad_max, 20u);
    for (u32 blk = 1004; blk < 1024; ++blk) EXPECT_EQ(b.host().selected(1, blk), blk == 1023) << blk;
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    b.expectMap(0, {{1023, 1023}});
    b.expectMap(2, {{1023, 1023}});
    EXPECT_TRUE(b.ok()) << b.report();
    for (const auto& [s, below] : {std::pair<unsigned, u32>{0, 1022}, {2, 1021}}) {
        SCOPED_TRACE(s);
        const std::vector<u8> header = Slice(b.pageBytes(s, 1023, 0), 0, 136);
        std::map<u32, u32> entries{{1023, 0x100003FFu}, {below, 0x10000000u | below}};
        if (below == 1021) entries[1022] = 1022;  // a bad block of the reserved area stands for itself
        std::vector<u8> model = fxmodel::DbbmBytes(1024, 22, 64, kMain, 0, below, entries);
        ASSERT_EQ(header.size(), model.size());
        std::copy(header.begin() + 44, header.begin() + 48, model.begin() + 44);
        EXPECT_EQ(header, model);
        EXPECT_EQ(Le32(header, 36) & 0xFFFFFF, below);
#if NAND_HAVE_ZLIB
        EXPECT_EQ(Le32(header, 44), ZlibCrc(header));
#endif
    }
}

TEST(FlashFXTera, AMissingEccStoreFromRaises545AndTheCodesStartAt32) {
    bench::SchemeBench b(263);
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.host().errorCodes(), std::vector<u32>{545});
    EXPECT_EQ(b.host().errors()[0].text.value_or(""), "<<ECC store from>> missed, check Database !!!");
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    const std::vector<u8> page = b.pageBytes(0, 1023, 0);
    EXPECT_EQ(Slice(page, kMain + 32, 3), fxmodel::SwEccSectorCode(page.data()));
    EXPECT_EQ(Slice(page, kMain + 41, 3), fxmodel::SwEccSectorCode(page.data() + 1536));

    // A position whose codes would run past the spare area is refused like the BCM5892's.
    bench::SchemeBench far(263);
    far.setting("ECC store from", 60);
    ASSERT_TRUE(far.build());
    EXPECT_TRUE(far.host().eventLogContains("WARNNING! The value 60 of [ECC store from] is invalid, max #51 allowed\n"));
}

}  // namespace
