// "Generic MPF NFC BBT ECC" (220) on the scheme bench: the partition template's
// checks and selection, the skip maps and the table partition's top-down
// blocks, the table pages (two-bit map, signature, Reed-Solomon parity of the
// four units) and their read-back at power-up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "../mpf/mpf_test_util.h"

namespace {

using namespace mpftest;

constexpr u32 kPageBytes = 2112;
const std::vector<Part> kParts = {{0, 19, 10}, {20, 899, 800}, {900, 1023, 4}};

/// A bench of 220 with kParts (or `parts`) and "BBT Enabled" = `bbt` (none: the host lacks it).
void Prepare(bench::SchemeBench& b, const std::vector<Part>& parts = kParts, std::optional<u32> bbt = 0) {
    SetQmp(b, parts);
    if (bbt) b.setting("BBT Enabled", *bbt);
}

/// The table page as the target reads it: the two-bit map from byte 0 (stepping
/// over each unit's 16 spare bytes), the signature block at 0x200, the parity of
/// every unit at its byte 0x207; the documented parity vectors of an empty table are
/// checked separately below.
std::vector<u8> TablePage(const char* sig, const std::vector<u32>& bad) { return RsTablePage(sig, bad); }

TEST(Imx35Bbt, EmptyTablePagesCarryTheControllersParityVectors) {
    bench::SchemeBench b(220);
    Prepare(b);
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    const std::vector<u8> mainSpare = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xC8,
                                       0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB};
    const std::vector<u8> mirrorSpare = {0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF, 0xC8,
                                         0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35};
    for (unsigned s = 0; s < 4; ++s) {
        for (const auto& [blk, spare] : {std::pair{1023u, mainSpare}, std::pair{1022u, mirrorSpare}}) {
            const std::vector<u8> page = b.pageBytes(s, blk, 0);
            ASSERT_EQ(page.size(), kPageBytes);
            std::vector<u8> want(kPageBytes, 0xFF);
            std::copy(spare.begin(), spare.end(), want.begin() + 0x200);
            EXPECT_EQ(page, want) << "socket " << s << " block " << blk;
        }
        // The blocks' other pages are the image's.
        EXPECT_EQ(b.pageBytes(s, 1023, 1), b.imagePage(1023, 1));
    }
}

TEST(Imx35Bbt, TablePagesListEachSocketsBadBlocks) {
    bench::SchemeBench b(220, bench::Geometry{.blk_bad_max = 30});
    Prepare(b);
    // Runs of bad blocks inside a partition, and socket 2's top blocks bad.
    b.badBlocks(0, {5, 6}).badBlocks(1, {30, 31, 32, 33, 700}).badBlocks(2, {1023, 1022, 1020, 12});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    EXPECT_EQ(b.pageBytes(0, 1023, 0), TablePage("Bbt0", {5, 6}));
    EXPECT_EQ(b.pageBytes(0, 1023, 0)[1], 0xC3);
    EXPECT_EQ(b.pageBytes(0, 1022, 0), TablePage("1tbB", {5, 6}));
    EXPECT_EQ(b.pageBytes(1, 1023, 0), TablePage("Bbt0", {30, 31, 32, 33, 700}));
    // Socket 2: the main table on the highest good block, the mirror on the next
    // good one below it; the partition's other two top blocks below those.
    EXPECT_EQ(b.pageBytes(2, 1021, 0), TablePage("Bbt0", {12, 1020, 1022, 1023}));
    EXPECT_EQ(b.pageBytes(2, 1019, 0), TablePage("1tbB", {12, 1020, 1022, 1023}));
    EXPECT_EQ(Translate(b.scheme(), 1023), (std::vector<u32>{1023, 1023, 1021, 1023}));
    EXPECT_EQ(Translate(b.scheme(), 1022), (std::vector<u32>{1022, 1022, 1019, 1022}));
    EXPECT_EQ(Translate(b.scheme(), 1021), (std::vector<u32>{1021, 1021, 1018, 1021}));
    EXPECT_EQ(Translate(b.scheme(), 1020), (std::vector<u32>{1020, 1020, 1017, 1020}));
    EXPECT_EQ(Translate(b.scheme(), 1019)[0], kNone) << "below the table partition's data";
    EXPECT_TRUE(b.host().eventLogContains("Mapped socket: 2  BB/PP-table blocks to: 1021 "));
    // The skip partitions against the model, runs of bad blocks included.
    const std::vector<std::set<u32>> bad = {{5, 6}, {30, 31, 32, 33, 700}, {12, 1020, 1022, 1023}, {}};
    for (unsigned s = 0; s < 4; ++s)
        for (u32 j = 0; j < 2; ++j)
            for (u32 log = kParts[j].start; log <= kParts[j].end; ++log)
                ASSERT_EQ(Translate(b.scheme(), log)[s], ModelBlock(bad[s], kParts[j], log).value_or(kNone))
                    << s << " " << log;
    EXPECT_TRUE(b.host().failReports().empty());
    EXPECT_TRUE(b.host().eventLogContains("Skt P StartB EndB Size BB"));
    EXPECT_TRUE(b.host().eventLogContains("  3 1   20  899  800    5"));
    EXPECT_TRUE(b.host().eventLogContains("SKT:3, Blocks mapped 30 --> 34"));
}

TEST(Imx35Bbt, SixteenBitDevicesSwapThePageBeforeItsParity) {
    bench::Geometry g;
    g.width = 16;
    g.main_words = 1024;
    g.spare_words = 32;
    bench::SchemeBench b(220, g);
    Prepare(b);
    b.badBlocks(0, {5, 6});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    std::vector<u8> want(kPageBytes, 0xFF);
    want[1] = 0xC3;
    // The signature block as written for an empty table (its parity bytes
    // included), swapped with the page: the byte before the parity then holds
    // the constant's first parity byte.
    const u8 block[16] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB};
    std::memcpy(&want[0x200], block, 16);
    for (u32 i = 0; i < kPageBytes; i += 2) std::swap(want[i], want[i + 1]);
    for (u32 u = 0; u < 4; ++u) nfc_rs::Parity(&want[528 * u], &want[528 * u + 519]);
    const std::vector<u8> got = b.pageBytes(0, 1023, 0);
    ASSERT_EQ(got.size(), want.size());
    for (u32 i = 0; i < kPageBytes; ++i) ASSERT_EQ(got[i], want[i]) << "byte " << i;
    EXPECT_EQ(std::vector<u8>(got.begin() + 0x200, got.begin() + 0x204), (std::vector<u8>{0x62, 0x42, 0x30, 0x74}));
}

TEST(Imx35Bbt, BbtEnabledWritesNoTableAndEveryPartitionSkips) {
    for (const std::optional<u32> setting : {std::optional<u32>{}, std::optional<u32>{1}}) {
        bench::SchemeBench b(220);
        Prepare(b, kParts, setting);
        b.badBlocks(1, {1023, 950});
        ASSERT_TRUE(b.build());
        ASSERT_EQ(b.powerUp(), 0);
        ASSERT_TRUE(b.program());
        EXPECT_TRUE(b.ok()) << b.report();
        EXPECT_EQ(b.scheme()->GetNumBlocksPreProg(), 0);
        for (u32 blk = 0; blk < 1024; ++blk)
            ASSERT_EQ(b.host().selected(1, blk), blk < 10 || (blk >= 20 && blk < 820) || (blk >= 900 && blk < 904))
                << blk;
        EXPECT_EQ(b.pageBytes(0, 900, 0), b.imagePage(900, 0));
        EXPECT_EQ(Translate(b.scheme(), 903)[1], 903u);
        EXPECT_EQ(Translate(b.scheme(), 1023)[0], 1023u);
        EXPECT_EQ(Translate(b.scheme(), 1023)[1], kNone) << "no room left in the partition";
        EXPECT_TRUE(b.pageBytes(0, 1023, 0).empty());
    }
}

TEST(Imx35Bbt, SelectsTheDataAndTheTablePartitionsTopBlocks) {
    bench::SchemeBench b(220);
    Prepare(b, {{0, 19, 10}, {20, 1023, 3}});
    ASSERT_TRUE(b.build());
    for (u32 blk = 0; blk < 1024; ++blk) ASSERT_EQ(b.host().selected(1, blk), blk < 10 || blk >= 1021) << blk;
    EXPECT_EQ(b.host().commits(), 1u);
    EXPECT_EQ(b.scheme()->GetNumBlocksPreProg(), 1);
    u32 phys[4];
    EXPECT_EQ(b.scheme()->GetPreProgBlock(0, phys), 1023u);
}

struct Refusal {
    const char* name;
    std::vector<Part> parts;
    const char* words;
};

class Imx35Refusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(Imx35Refusals, RefusedWith553AndNothingSelected) {
    const Refusal& c = GetParam();
    bench::SchemeBench b(220);
    Prepare(b, c.parts);
    b.host().setErrorMode(sim::SimHost::ErrorMode::Return);
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.host().errorCodes(), std::vector<u32>{553});
    EXPECT_THAT(*b.host().errors()[0].text, ::testing::StartsWith(c.words));
    for (u32 blk = 0; blk < 1024; ++blk) ASSERT_FALSE(b.host().selected(1, blk)) << blk;
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    for (unsigned s = 0; s < 4; ++s) EXPECT_TRUE(b.placed(s).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Imx35Refusals,
    ::testing::Values(
        Refusal{"EndPastTheDevice", {{0, 19, 10}, {20, 1024, 3}}, "Partition End Address exceeds device size."},
        Refusal{"StartAfterEnd", {{0, 19, 10}, {30, 25, 3}}, "Partition Start address exceeds end address."},
        Refusal{"LengthAboveSize", {{0, 19, 21}, {20, 1023, 3}}, "Partition length exceeds partition size."},
        Refusal{"Overlap", {{0, 19, 10}, {19, 1023, 3}}, "Partition overlap."},
        Refusal{"UsedAfterUnused", {{0, 19, 10}, {kNone, kNone, 0}, {20, 1023, 3}}, "Partition overlap."},
        Refusal{"NoPartition", {}, "No partition is used:"},
        Refusal{"TablePartitionBelowTheTop", {{0, 19, 10}, {20, 1000, 3}}, "Partition 2 holds the tables"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Imx35Bbt, AMarkOffsetOnTheEndCodeIsRefused) {
    for (const u32 offset : {62u, 63u, 64u}) {
        bench::SchemeBench b(220);
        Prepare(b);
        b.setting("Special BB Mark Valid", 1).setting("Bad Block Marker Offset", offset);
        b.host().setErrorMode(sim::SimHost::ErrorMode::Return);
        ASSERT_TRUE(b.build());
        const std::vector<u16> codes = MarkCodes(b.scheme());
        ASSERT_EQ(codes.size(), 64u);
        EXPECT_EQ(codes[63], 0x000F) << "the end code stays";
        if (offset == 62) {
            EXPECT_TRUE(b.host().errorCodes().empty());
            EXPECT_EQ(codes[62], SPBBMARK_LOW_AND);
        } else {
            EXPECT_EQ(b.host().errorCodes(), std::vector<u32>{553}) << offset;
        }
    }
}

TEST(Imx35Bbt, ASocketWithoutRoomForBothTablesFails) {
    bench::SchemeBench b(220);
    Prepare(b, {{0, 19, 10}, {1020, 1023, 1}});
    b.badBlocks(3, {1021, 1022, 1023});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    const auto fails = b.host().failReports();
    ASSERT_EQ(fails.size(), 1u);
    EXPECT_EQ(fails[0].mask, 0x8);
    EXPECT_EQ(fails[0].address, 3u);
    EXPECT_EQ(fails[0].data, 0x4444);
    EXPECT_TRUE(b.host().eventLogContains("Too many bad (3) blocks in partition 1 on DUT1"));
    EXPECT_EQ(Translate(b.scheme(), 1023)[3], kNone);
    EXPECT_EQ(Translate(b.scheme(), 1022)[3], kNone);
    EXPECT_EQ(Translate(b.scheme(), 1022)[0], 1022u);
}

// --- read-back -------------------------------------------------------------------------------

TEST(Imx35Bbt, ReadsBackTablesAndFailsFreshDevicesBesideThem) {
    bench::SchemeBench first(220);
    Prepare(first);
    first.badBlocks(0, {5, 6}).badBlocks(1, {1023, 300}).badBlocks(2, {44});
    ASSERT_TRUE(first.build());
    ASSERT_EQ(first.powerUp(), 0);
    ASSERT_TRUE(first.program());

    bench::SchemeBench b(220);
    Prepare(b);
    // Socket 3 holds a fresh device.
    b.devices([&first](unsigned s, u32 blk, u32 page) {
        return s == 3 ? std::vector<u8>{} : first.pageBytes(s, blk, page);
    });
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    EXPECT_EQ(BadIn(b.badBlockMap(), 0), (std::set<u32>{5, 6}));
    EXPECT_EQ(BadIn(b.badBlockMap(), 1), (std::set<u32>{300, 1023}));
    EXPECT_EQ(BadIn(b.badBlockMap(), 2), (std::set<u32>{44}));
    const auto fails = b.host().failReports();
    ASSERT_EQ(fails.size(), 1u);
    EXPECT_EQ(fails[0].mask, 0x8);
    EXPECT_EQ(fails[0].address, 0x4242u);
    EXPECT_EQ(fails[0].data, 1);
    EXPECT_TRUE(b.host().eventLogContains("Fresh and Reprogram devices are mixed 3"));

    // The next power-up of the same scheme with a fresh device in socket 0:
    // the tables found before are forgotten, so that socket is failed too.
    b.devices([&first](unsigned s, u32 blk, u32 page) {
        return s == 0 || s == 3 ? std::vector<u8>{} : first.pageBytes(s, blk, page);
    });
    ASSERT_EQ(b.powerUp(), 0);
    const auto again = b.host().failReports();
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(again[1].mask | again[2].mask, 0x9);
    EXPECT_EQ(again[1].address, 0x4242u);
    EXPECT_TRUE(BadIn(b.badBlockMap(), 0).empty());
}

TEST(Imx35Bbt, APageWhoseParityFailsIsRefusedAndTheMirrorServes) {
    bench::SchemeBench first(220);
    Prepare(first);
    first.badBlocks(0, {5, 6});
    ASSERT_TRUE(first.build());
    ASSERT_EQ(first.powerUp(), 0);
    ASSERT_TRUE(first.program());
    for (const u32 flips : {2u, 8u}) {
        SCOPED_TRACE(flips);
        std::vector<u8> broken = first.pageBytes(0, 1023, 0);
        for (u32 k = 0; k < flips; ++k) broken[40 + 17 * k] ^= 0x10;
        bench::SchemeBench b(220);
        Prepare(b);
        b.activeMask(0x1);
        b.devices([&](unsigned s, u32 blk, u32 page) {
            return blk == 1023 && page == 0 ? broken : first.pageBytes(s, blk, page);
        });
        ASSERT_TRUE(b.build());
        ASSERT_EQ(b.powerUp(), 0);
        EXPECT_EQ(BadIn(b.badBlockMap(), 0), (std::set<u32>{5, 6}));
        EXPECT_EQ(b.host().eventLogContains("fails its code; table refused"), flips > 2);
    }
}

TEST(Imx35Bbt, ATableMarkingItsOwnBlockBadSetsTheSelectionByLevel) {
    std::vector<u8> own = TablePage("Bbt0", {1023, 9});
    for (const u32 level : {0u, 1u, 2u}) {
        SCOPED_TRACE(level);
        bench::SchemeBench b(220);
        Prepare(b);
        b.setting("Debug Messages in Eventlog", level);
        b.activeMask(0x1);
        b.devices([&own](unsigned, u32 blk, u32 page) { return blk == 1023 && page == 0 ? own : std::vector<u8>{}; });
        ASSERT_TRUE(b.build());
        ASSERT_TRUE(b.host().selected(1, 1023));
        ASSERT_EQ(b.powerUp(), 0);
        EXPECT_EQ(b.badBlockMap()[9], 0x1);
        EXPECT_EQ(b.badBlockMap()[1023], 0x0);
        EXPECT_EQ(b.host().selected(0, 1023), level != 1);
        EXPECT_EQ(b.host().selected(1, 1023), level != 1);
        EXPECT_EQ(b.host().eventLogContains("Disabling Erase & Program for BBTABLE block."), level == 1);
        EXPECT_EQ(b.host().eventLogContains("Enabling Erase & Program for BBTABLE block."), level == 2);
    }
}

TEST(Imx35Bbt, WrongBlockNumberRaises552) {
    bench::SchemeBench b(220);
    Prepare(b);
    b.host().setErrorMode(sim::SimHost::ErrorMode::Return);
    ASSERT_TRUE(b.build());
    u32 phys[4];
    b.scheme()->BlockNumTranslate(1024, phys);
    EXPECT_EQ(b.host().errorCodes(), std::vector<u32>{552});
    EXPECT_EQ(phys[0], kNone);
}

}  // namespace
