// "Multiple Partition Uboot" (184): the main and mirror table pages in the
// controller's unit layout against the Reed-Solomon codec, the table area, and
// the page check that finds bad blocks at power-up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "NfcReedSolomon.h"
#include "mpf_test_util.h"

namespace {

using namespace mpftest;

constexpr u32 kPageBytes = 2112;

void SetUpUboot(bench::SchemeBench& b, const std::vector<Part>& parts = {{0, 499, 400}, {500, 1019, 400}}) {
    SetQmp(b, parts);
}

TEST(MpfUboot, EmptyTablesAreTheGoldenPages) {
    bench::SchemeBench b(184);
    SetUpUboot(b);
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    const std::vector<u8> main = b.pageBytes(2, 1023, 0), mirror = b.pageBytes(2, 1022, 0);
    ASSERT_EQ(main.size(), kPageBytes);
    const u8 mainTail[16] = {'B', 'b', 't', '0', 0x01, 0xFF, 0xFF, 0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB};
    const u8 mirrorTail[16] = {'1', 't', 'b', 'B', 0x01, 0xFF, 0xFF, 0xC8, 0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35};
    for (u32 k = 0; k < 16; ++k) {
        EXPECT_EQ(main[512 + k], mainTail[k]) << k;
        EXPECT_EQ(mirror[512 + k], mirrorTail[k]) << k;
    }
    for (u32 k = 0; k < kPageBytes; ++k) {
        if (k >= 512 && k < 528) continue;
        ASSERT_EQ(main[k], 0xFF) << k;
        ASSERT_EQ(mirror[k], 0xFF) << k;
    }
    for (u32 page = 1; page < 64; ++page)
        for (u32 blk : {1022u, 1023u}) EXPECT_EQ(b.pageBytes(0, blk, page), std::vector<u8>(kPageBytes, 0xFF));
}

TEST(MpfUboot, EachSocketsTableListsItsOwnBadBlocks) {
    bench::SchemeBench b(184);
    SetUpUboot(b);
    b.badBlocks(0, {5, 6}).badBlocks(1, {700, 1003}).badBlocks(3, {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    const std::vector<u32> bad[4] = {{5, 6}, {700, 1003}, {}, {1, 2, 3, 4, 5, 6, 7, 8}};
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_EQ(b.pageBytes(s, 1023, 0), RsTablePage("Bbt0", bad[s])) << s;
        EXPECT_EQ(b.pageBytes(s, 1022, 0), RsTablePage("1tbB", bad[s])) << s;
    }
    EXPECT_EQ(b.pageBytes(0, 1023, 0)[1], 0xC3);
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_EQ(Translate(b.scheme(), 1022)[s], 1022u);
        EXPECT_EQ(Translate(b.scheme(), 1023)[s], 1023u);
        for (u32 gap : {1020u, 1021u}) EXPECT_EQ(Translate(b.scheme(), gap)[s], kNone);
    }
}

TEST(MpfUboot, ABadBlockInTheTableAreaFailsTheSocket) {
    for (u32 blk : {1020u, 1021u, 1023u}) {
        bench::SchemeBench b(184);
        SetUpUboot(b);
        b.badBlocks(1, {blk, 1022});
        ASSERT_TRUE(b.build());
        b.powerUp();
        const auto fails = b.host().failReports();
        ASSERT_EQ(fails.size(), 1u) << blk;
        EXPECT_EQ(fails[0].op, AlgorithmTypes::BADBLOCK);
        EXPECT_EQ(fails[0].mask, 0x2);
        EXPECT_EQ(fails[0].address, 0u);
        EXPECT_TRUE(b.host().eventLogContains("Device failed due to bad block in table area: skt:1 blkNum:" +
                                              std::to_string(std::min(blk, 1022u))));
    }
}

TEST(MpfUboot, PartitionsMayReachTheTableAreaTheirDataNever) {
    // Data up to block 1019, the partition up to the last block: accepted; the
    // skip walk stops below the table area, so a socket with a bad block among
    // the data runs short there and fails, and no data block lands on a table block.
    bench::SchemeBench b(184);
    SetUpUboot(b, {{0, 499, 400}, {500, 1023, 520}});
    b.badBlocks(2, {600});
    ASSERT_TRUE(b.build());
    EXPECT_TRUE(b.host().errorCodes().empty());
    b.powerUp();
    const auto fails = b.host().failReports();
    ASSERT_EQ(fails.size(), 1u);
    EXPECT_EQ(fails[0].mask, 0x4u);
    EXPECT_TRUE(b.host().eventLogContains("Not enough blocks in partition 1 on DUT2"));
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_EQ(Translate(b.scheme(), 1019)[s], s == 2 ? kNone : 1019u) << s;
        for (u32 log = 500; log < 1020; ++log) ASSERT_LT(Translate(b.scheme(), log)[s] + 1, 1021u) << log;
        EXPECT_EQ(Translate(b.scheme(), 1022)[s], 1022u);
        EXPECT_EQ(Translate(b.scheme(), 1023)[s], 1023u);
    }
    // A reserve that holds the bad blocks below the table area: every socket passes.
    bench::SchemeBench c(184);
    SetUpUboot(c, {{0, 499, 400}, {500, 1021, 500}});
    c.badBlocks(1, {600, 700, 1019});
    ASSERT_TRUE(c.build());
    c.powerUp();
    EXPECT_TRUE(c.host().failReports().empty());
    EXPECT_EQ(Translate(c.scheme(), 999)[1], 1001u);
    ASSERT_TRUE(c.program());
    EXPECT_TRUE(c.ok()) << c.report();

    // Data that would reach the table area are refused, nothing selected.
    for (auto mode : {sim::SimHost::ErrorMode::Return, sim::SimHost::ErrorMode::Throw}) {
        bench::SchemeBench d(184);
        SetUpUboot(d, {{0, 499, 400}, {500, 1021, 521}});
        d.host().setErrorMode(mode);
        d.build();
        ASSERT_EQ(d.host().errorCodes(), std::vector<u32>{553});
        EXPECT_THAT(*d.host().errors()[0].text,
                    ::testing::HasSubstr("Partition 2's data reach the bad block table area"));
        for (u32 blk : {0u, 500u, 1022u, 1023u}) EXPECT_FALSE(d.host().selected(1, blk)) << blk;
    }
}

TEST(MpfUboot, SelectsTheDataAndBothTableBlocks) {
    bench::SchemeBench b(184);
    SetUpUboot(b);
    ASSERT_TRUE(b.build());
    for (u32 blk = 0; blk < 1024; ++blk) {
        const bool on = blk < 400 || (blk >= 500 && blk < 900) || blk >= 1022;
        ASSERT_EQ(b.host().selected(1, blk), on) << blk;
    }
}

TEST(MpfUboot, ThePageCheckMarksABlockBadOnlyWhenAllThreePositionsDiffer) {
    struct Pos {
        std::vector<u32> zeroBytes;  ///< bytes of page 0 that read 0x00
        bool bad;
    };
    const Pos cases[] = {{{2048}, false},       {{512, 517}, false}, {{512, 2048}, false},
                         {{512, 517, 2048}, true}, {{}, false}};
    for (const Pos& c : cases) {
        bench::SchemeBench b(184);
        SetUpUboot(b);
        b.badBlocks(2, {77});  // the devices' own marks: only what the page check sees counts
        b.devices([&c](unsigned s, u32 blk, u32 page) {
            std::vector<u8> p;
            if (s == 2 && blk == 77 && page == 0) {
                p.assign(kPageBytes, 0xFF);
                for (u32 at : c.zeroBytes) p[at] = 0x00;
            }
            return p;
        });
        ASSERT_TRUE(b.build());
        b.powerUp();
        for (u32 blk = 0; blk < 1024; ++blk) {
            const u8 want = blk == 77 && c.bad ? 0x4 : 0x0;
            ASSERT_EQ(b.badBlockMap()[blk], want) << blk << " case " << c.zeroBytes.size();
        }
    }
}

}  // namespace
