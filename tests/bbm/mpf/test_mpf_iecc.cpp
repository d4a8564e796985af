// "MPF IECC" (257), the partition scheme that expects the device's on-chip
// error correction from a start block, and its boot-area variant "MPF -
// Davinci" (284), whose first two partitions keep every block in place.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "mpf/BBMgr_MPF_DaVinci.h"
#include "mpf_test_util.h"

namespace {

using namespace mpftest;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// --- on-chip ECC from a start block -------------------------------------------------------

TEST(MpfIecc, OnChipEccIsExpectedFromTheStartBlockAndTheDataBlocksAreSelected) {
    bench::SchemeBench b(257);
    SetQmp(b, {{0, 19, 10}, {20, 1023, 900}});
    b.setting("Internal ECC Starting Block #", 512);
    b.badBlocks(2, {4, 600});
    ASSERT_TRUE(b.build());
    EXPECT_THAT(b.host().eventLog(), Contains(HasSubstr("Int. ECC Block# :512 dbg:1")));
    BadBlockMgr* s = b.scheme();
    EXPECT_EQ(s->QueryExpOnChipECCState(0), ONCHIP_ECC_NONE);
    EXPECT_EQ(s->QueryExpOnChipECCState(511), ONCHIP_ECC_NONE);
    EXPECT_EQ(s->QueryExpOnChipECCState(512), ONCHIP_ECC_EXPECTED);
    EXPECT_EQ(s->QueryExpOnChipECCState(1023), ONCHIP_ECC_EXPECTED);
    EXPECT_EQ(s->BB_QueryStyle(), BBMARK_TABLE);
    for (u32 blk = 0; blk < 1024; ++blk)
        ASSERT_EQ(b.host().selected(1, blk), blk < 10 || (blk >= 20 && blk < 920)) << blk;
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    // Every used partition skips, the last one too; nothing is kept for a table.
    b.expectMap(2, {{3, 3}, {4, 5}, {9, 10}, {20, 20}, {599, 599}, {600, 601}, {919, 920}});
    EXPECT_THAT(Translate(s, 1023), ElementsAre(1023u, 1023u, kNone, 1023u));  // past the reserve
    EXPECT_THAT(b.host().eventLog(), Contains("  2 1   20 1023  900    1"));
    EXPECT_THAT(b.host().eventLog(), Contains("SKT:2, Blocks mapped 600 --> 601"));
    EXPECT_TRUE(b.ok()) << b.report();
}

TEST(MpfIecc, BlocksOutsideThePartitionsKeepTheirNumberAndTheTableScanNamesNoPage) {
    bench::SchemeBench b(257);
    SetQmp(b, {{10, 19, 5}});
    b.setting("Internal ECC Starting Block #", 0);
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    EXPECT_THAT(Translate(b.scheme(), 3), ElementsAre(3u, 3u, 3u, 3u));
    EXPECT_THAT(Translate(b.scheme(), 500), ElementsAre(500u, 500u, 500u, 500u));
    EXPECT_EQ(b.scheme()->QueryExpOnChipECCState(0), ONCHIP_ECC_EXPECTED);
    EXPECT_EQ(b.scheme()->BB_TableGetNumPages(), 0);
    EXPECT_FALSE(b.scheme()->BB_GetBadBlockInfo(nullptr));
}

TEST(MpfIecc, AMissingStartBlockIsRefusedAndNothingIsBuilt) {
    bench::SchemeBench b(257);
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    SetQmp(b, {{0, 19, 10}});
    b.build();
    ASSERT_EQ(b.host().errors().size(), 1u);
    EXPECT_EQ(b.host().errors()[0].code, 553u);
    EXPECT_EQ(b.host().errors()[0].text.value_or(""), "Missing parameter: Internal ECC Starting Block #");
    for (u32 blk = 0; blk < 1024; ++blk) ASSERT_FALSE(b.host().selected(1, blk)) << blk;
    EXPECT_EQ(b.powerUp(), 0);
    EXPECT_THAT(Translate(b.scheme(), 0), ::testing::Each(kNone));
    EXPECT_EQ(b.scheme()->QueryExpOnChipECCState(1023), ONCHIP_ECC_NONE);
}

// --- boot area without skipping -------------------------------------------------------------

/// The bench's image with the boot loader's signature 00 ED AC A1 at block 1, page 0.
void LoaderImage(bench::SchemeBench& b) {
    const bench::u64 loader = 64ull * b.geometry().pageBytes();
    b.imageGenerator([loader](bench::u64 offset) -> u8 {
        static const u8 kSignature[4] = {0x00, 0xED, 0xAC, 0xA1};
        if (offset >= loader && offset < loader + 4) return kSignature[offset - loader];
        return static_cast<u8>(offset * 7 + offset / 2112);
    });
}

TEST(MpfDaVinci, TheBootPartitionsStayInPlaceAndABadBlockIsLeftOutOnItsSocketOnly) {
    bench::SchemeBench b(284);
    SetQmp(b, {{0, 9, 8}, {10, 19, 8}, {20, 99, 40}});
    LoaderImage(b);
    b.badBlocks(1, {3, 12, 25});
    ASSERT_TRUE(b.build());
    EXPECT_THAT(b.host().eventLog(), Contains(HasSubstr("Bbt-P?:50 dbg:1")));
    EXPECT_EQ(b.scheme()->QueryExpOnChipECCState(600), ONCHIP_ECC_NONE);
    EXPECT_TRUE(b.scheme()->BBMDisturbBlankCheck());
    int blk = 7, page = 7;
    EXPECT_EQ(b.scheme()->BB_TableQueryPage(0, blk, page), 0);
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    b.expectMap(1, {{2, 2}, {4, 4}, {11, 11}, {13, 13}, {24, 24}, {25, 26}});
    // In place on every socket; on the socket where it is bad, the engine never addresses it.
    EXPECT_THAT(Translate(b.scheme(), 3), ElementsAre(3u, kNone, 3u, 3u));
    EXPECT_THAT(Translate(b.scheme(), 12), ElementsAre(12u, kNone, 12u, 12u));
    EXPECT_THAT(Translate(b.scheme(), 4), ElementsAre(4u, 4u, 4u, 4u));
    for (u32 p : {0u, 1u, 63u}) {
        EXPECT_TRUE(b.pageBytes(1, 3, p).empty()) << p;
        EXPECT_TRUE(b.pageBytes(1, 12, p).empty()) << p;
        EXPECT_FALSE(b.pageBytes(0, 3, p).empty()) << p;
        EXPECT_FALSE(b.pageBytes(2, 12, p).empty()) << p;
    }
    // A bad block of a later partition below the kernel block is skipped and its data kept.
    EXPECT_EQ(b.pageBytes(1, 26, 0), b.imagePage(25, 0));
    EXPECT_THAT(b.host().eventLog(), Not(Contains("Device bad block igored DUT 3 block#: 19")));
    EXPECT_THAT(b.host().eventLog(), Contains("Device bad block igored DUT 3 block#: 3"));
    EXPECT_THAT(b.host().eventLog(), Contains("Device bad block igored DUT 3 block#: c"));
    // Level 1: moved blocks are listed, blocks in place only above level 1.
    EXPECT_THAT(b.host().eventLog(), Contains("SKT:3, Blocks mapped 25 --> 26"));
    EXPECT_THAT(b.host().eventLog(), Not(Contains("SKT:3, Blocks mapped 3 --> Not used")));
    EXPECT_TRUE(b.host().failReports().empty());
}

TEST(MpfDaVinci, AboveLevelOneTheBlocksInPlaceAreListedAndALevelOfZeroPostsNoLeftOutLine) {
    for (u32 level : {0u, 2u}) {
        SCOPED_TRACE(level);
        bench::SchemeBench b(284);
        SetQmp(b, {{0, 9, 8}, {10, 19, 8}});
        LoaderImage(b);
        b.setting("Debug Messages in Eventlog", level);
        b.badBlocks(1, {3});
        ASSERT_TRUE(b.build());
        ASSERT_EQ(b.powerUp(), 0);
        ASSERT_TRUE(b.program());
        const auto& log = b.host().eventLog();
        EXPECT_EQ(std::count(log.begin(), log.end(), "SKT:3, Blocks mapped 3 --> Not used"), level > 1 ? 1 : 0);
        EXPECT_EQ(std::count(log.begin(), log.end(), "Device bad block igored DUT 3 block#: 3"), level != 0 ? 1 : 0);
        EXPECT_EQ(std::count(log.begin(), log.end(),
                             "BB found & ignored for Skt: 3 P: 0 i:1 LogB:    3 Map2:    3 EndP:    9"),
                  level > 1 ? 1 : 0);
    }
}

TEST(MpfDaVinci, ABootPartitionWithoutAGoodBlockFailsItsSocketAndLaterOnesUseTheReserveTest) {
    bench::SchemeBench b(284);
    SetQmp(b, {{0, 9, 8}, {10, 11, 2}, {12, 21, 8}});
    b.badBlocks(2, {10, 11});
    b.badBlocks(3, {13, 14, 15});  // partition 2 has a reserve of 2
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    EXPECT_THAT(b.host().eventLog(), Contains("Not enough good blocks in partition 1 on DUT2 \n"));
    EXPECT_THAT(b.host().eventLog(), Contains("Not enough blocks in partition 2 on DUT1 \n"));
    ASSERT_EQ(b.host().failReports().size(), 2u);
    EXPECT_EQ(b.host().failReports()[0].mask, 0x04);
    EXPECT_EQ(b.host().failReports()[1].mask, 0x08);
}

struct Signature {
    u8 bytes[5];
    bool ok;
};
class DaVinciSignature : public ::testing::TestWithParam<Signature> {};

TEST_P(DaVinciSignature, FailsOnlyWhenNoSignatureByteMatchesAndNoneIsZero) {
    EXPECT_EQ(BBMgr_MPF_DaVinci::SignatureOk(GetParam().bytes), GetParam().ok);
}

INSTANTIATE_TEST_SUITE_P(Cases, DaVinciSignature,
                         ::testing::Values(Signature{{0x00, 0xED, 0xAC, 0xA1, 0}, true},
                                           Signature{{0x00, 0x11, 0x22, 0x33, 0}, false},
                                           Signature{{0x00, 0xED, 0x22, 0x33, 0}, true},
                                           Signature{{0x00, 0x00, 0x22, 0x33, 0}, true},
                                           Signature{{0x00, 0x11, 0x22, 0xA1, 0}, true}));

TEST(MpfDaVinci, ALoaderPageWithoutItsSignatureRaises552AndIsNotProgrammed) {
    bench::SchemeBench b(284);
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    SetQmp(b, {{0, 9, 8}, {10, 19, 8}});
    const u32 pageBytes = b.geometry().pageBytes();
    b.imageGenerator([pageBytes](bench::u64 offset) -> u8 {
        const bench::u64 loaderPage = 64ull * pageBytes;  // block 1, page 0
        if (offset >= loaderPage && offset < loaderPage + 5) return static_cast<u8>(0x11 * (offset - loaderPage));
        return 0x5A;
    });
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    b.program();
    ASSERT_FALSE(b.host().errors().empty());
    EXPECT_EQ(b.host().errors()[0].code, 552u);
    EXPECT_EQ(b.host().errors()[0].text.value_or(""), "Signature missing in image.");
    EXPECT_THAT(b.host().eventLog(), Contains("Image does not have proper Signature- 11 22 33 44!"));
    for (unsigned s = 0; s < 4; ++s) EXPECT_TRUE(b.pageBytes(s, 1, 0).empty()) << s;
}

}  // namespace
