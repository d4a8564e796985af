// "Skip_iMX51_2Kpage" (197): partitions in bytes choosing the programmed
// blocks, the plain skip, and the two table pages on each socket's highest good
// blocks, checked against the map rule and the i.MX51 BCH codec.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "BchIMX51.h"
#include "mpf/mpf_test_util.h"

namespace {

using namespace mpftest;

constexpr u32 kPageBytes = 2112;
constexpr u32 kBlockBytes = 64 * 2048;  // main bytes per block: the unit of the partition settings

/// One partition in bytes.
void SetPartitions(bench::SchemeBench& b, const std::vector<Part>& bytes) {
    b.setting("SMP Partition Number", static_cast<u32>(bytes.size()));
    for (u32 j = 0; j < bytes.size(); ++j) {
        const std::string n = "SMP Partition " + std::to_string(j + 1) + " ";
        b.setting(n + "Start", bytes[j].start).setting(n + "End", bytes[j].end).setting(n + "Length", bytes[j].length);
    }
}

std::vector<u8> ModelTable(const char* sig, const std::vector<u32>& bad) {
    std::vector<u8> p(kPageBytes, 0xFF);
    for (u32 b : bad) p[b / 4] &= static_cast<u8>(~(3u << (2 * (b % 4))));
    std::memcpy(&p[512], sig, 4);
    p[516] = 0x01;
    imx51_bch::ECC_Skip_iMX51_8BYTE(p.data(), &p[520]);
    return p;
}

const std::vector<Part> kExample = {{0, 0x3FFFFFF, 0x100000}};

TEST(SkipImx51_2K, PartitionsInBytesChooseTheProgrammedBlocksAndTheTwoTableBlocks) {
    bench::SchemeBench b(197);
    SetPartitions(b, kExample);
    ASSERT_TRUE(b.build());
    for (u32 blk = 0; blk < 1024; ++blk) ASSERT_EQ(b.host().selected(1, blk), blk < 8 || blk >= 1022) << blk;
    EXPECT_TRUE(b.host().errors().empty());
}

TEST(SkipImx51_2K, TablePagesListEachSocketsBadBlocksOnItsHighestGoodBlocks) {
    bench::SchemeBench b(197);
    SetPartitions(b, kExample);
    b.badBlocks(0, {5, 6, 7}).badBlocks(1, {9, 1023}).badBlocks(2, {8, 1022, 1023});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    struct Want {
        std::vector<u32> bad;
        u32 main, mirror;
    };
    const Want want[4] = {{{5, 6, 7}, 1023, 1022}, {{9, 1023}, 1022, 1021}, {{8, 1022, 1023}, 1021, 1020},
                          {{}, 1023, 1022}};
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_EQ(b.pageBytes(s, want[s].main, 0), ModelTable("Bbt0", want[s].bad)) << s;
        EXPECT_EQ(b.pageBytes(s, want[s].mirror, 0), ModelTable("1tbB", want[s].bad)) << s;
        EXPECT_EQ(b.pageBytes(s, want[s].main, 1), b.imagePage(1023, 1)) << "the other pages are the image's";
    }
    EXPECT_EQ(b.pageBytes(0, 1023, 0)[1], 0x03);
    EXPECT_EQ(b.pageBytes(3, 1023, 0)[1], 0xFF);
    EXPECT_EQ(b.pageBytes(2, 1021, 0)[2], 0xFC);
    EXPECT_EQ(b.pageBytes(1, 1022, 0)[2], 0xF3);
    // The image: plain skip from block 0.
    b.expectMap(0, {{4, 4}, {5, 8}, {7, 10}});
    EXPECT_TRUE(b.ok()) << b.report();

    // The next power-up's devices: the tables are built again from their lists.
    b.badBlocks(3, {100});
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_EQ(b.pageBytes(0, 1023, 0), ModelTable("Bbt0", {5, 6, 7}));
    EXPECT_EQ(b.pageBytes(3, 1023, 0), ModelTable("Bbt0", {100}));
}

TEST(SkipImx51_2K, RefusesWhatItCannotHold) {
    struct Case {
        const char* name;
        std::vector<Part> parts;
        u32 main_words;
        u32 code;
        const char* text;
    };
    const u32 kAll = 1024 * kBlockBytes - 1;
    const Case cases[] = {
        {"SeventeenPartitions", std::vector<Part>(17, Part{0, kBlockBytes - 1, 1}), 2048, 553, "above the 16"},
        {"EndPastTheDevice", {{0, kAll + kBlockBytes, 1}}, 2048, 553, "Partition End Address exceeds device size."},
        {"IntoTheTableReserve", {{0, 1010 * kBlockBytes - 1, 1}}, 2048, 553, "reaches the bad block table blocks"},
        {"SmallPages", kExample, 512, 40, nullptr},
    };
    for (const Case& c : cases) {
        bench::Geometry g;
        g.main_words = c.main_words;
        g.spare_words = c.main_words / 32;
        bench::SchemeBench b(197, g);
        SetPartitions(b, c.parts);
        b.host().setErrorMode(sim::SimHost::ErrorMode::Return);
        b.build();
        ASSERT_FALSE(b.host().errors().empty()) << c.name;
        EXPECT_EQ(b.host().errors().back().code, c.code) << c.name;
        if (c.text != nullptr) {
            EXPECT_THAT(b.host().errors().back().text.value_or(""), ::testing::HasSubstr(c.text));
        }
        for (u32 blk : {0u, 1023u}) EXPECT_FALSE(b.host().selected(1, blk)) << c.name << " " << blk;
    }
}

TEST(SkipImx51_2K, ASocketWhoseImageReachesItsTableBlocksFails) {
    bench::SchemeBench b(197, bench::Geometry{.blk_bad_max = 4});
    SetPartitions(b, {{0, 1019 * kBlockBytes - 1, 1019 * kBlockBytes}});
    b.badBlocks(1, {1, 2, 3, 4});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    const auto fails = b.host().failReports();
    ASSERT_EQ(fails.size(), 1u);
    EXPECT_EQ(fails[0].mask, 0x2);
    EXPECT_TRUE(b.host().eventLogContains("Not enough good blocks for the image and the BB tables on DUT3"));
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
}

}  // namespace
