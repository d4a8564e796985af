// "MTK NAND FDM 4.5" (157): the file-transfer layout with "Version" choosing
// the spare layout of every built page, "Feature set" choosing the partition
// list or the chained partitions with the FOTA pages, and the ENFB and RESB
// tags; end to end on four sockets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include "ftl/BBMgr_MTK_FDM45.h"
#include "mtk_fdm_util.h"

namespace {

using namespace mtktest;
using ::testing::Contains;
using ::testing::HasSubstr;

struct Fdm45Bench {
    bench::SchemeBench b;
    FdmLayout layout;
    explicit Fdm45Bench(FdmLayout l) : b(157), layout(std::move(l)) {
        layout.fdm45 = true;
        Apply(b, layout.settings());
        b.imageGenerator(FdmBenchImage(layout));
    }
    void run(const std::vector<std::set<u32>>& bad) {
        for (unsigned s = 0; s < bad.size(); ++s) b.badBlocks(s, {bad[s].begin(), bad[s].end()});
        ASSERT_TRUE(b.build());
        ASSERT_TRUE(b.host().errors().empty());
        ASSERT_EQ(b.powerUp(), 0);
        ASSERT_TRUE(b.program());
        ASSERT_TRUE(b.ok()) << b.report();
    }
    /// Socket s's page of logical (blk, page) against the model; `built` as the model says.
    void expectModel(unsigned s, const std::set<u32>& bad, u32 blk, u32 page, bool built = true) {
        const Good g{bad, 1024};
        const std::vector<u32> map = FdmModelMap(layout, g);
        bool isBuilt = false;
        const Bytes want = FdmModelPage(layout, map, g, blk, page, b.imagePage(blk, page), &isBuilt);
        EXPECT_EQ(isBuilt, built) << "logical " << blk << " page " << page;
        EXPECT_EQ(b.pageBytes(s, map[blk], page), want) << "socket " << s << " logical " << blk << " page " << page;
        if (!built) {
            EXPECT_TRUE(b.placed(s).at(u64{map[blk]} * 64 + page).from_image);
        }
    }
};

// Feature bit 0 set: the file-transfer list; partition 3 tagged RESB.
FdmLayout Listed(u32 version) {
    FdmLayout l;
    l.parts = {{0, 3, 1, 0}, {3, 4, 1, 1}, {7, 5, 1, 2}, {12, 2, 1, 1}, {20, 256, 0, 0, 4}};
    l.table = {0, 1, 2, 3};
    l.version = version;
    l.feature = 1;
    return l;
}

TEST(MtkFdm45, VersionSwitchesTheSpareOfEveryBuiltPage) {
    for (u32 version : {0u, 1u, 2u}) {
        SCOPED_TRACE(version);
        Fdm45Bench t(Listed(version));
        const std::vector<std::set<u32>> bad = {{}, {1}, {20, 21}, {}};
        t.run(bad);
        for (unsigned s = 0; s < 4; ++s) {
            t.expectModel(s, bad[s], 0, 0);    // partition 1's map
            t.expectModel(s, bad[s], 3, 63);   // the list
            t.expectModel(s, bad[s], 3, 0);    // partition 2's block map
            t.expectModel(s, bad[s], 12, 0);   // partition 4's
            t.expectModel(s, bad[s], 24, 0);   // the pattern page
            t.expectModel(s, bad[s], 7, 0, false);  // RESB gives no block map
        }
        // Layout 2 leaves layout 1's code and sum bytes as the image has them.
        const Bytes p = t.b.pageBytes(0, 3, 63);
        const Bytes img = t.b.imagePage(3, 63);
        EXPECT_EQ(std::equal(p.begin() + 2048 + 62, p.end(), img.begin() + 2048 + 62), version == 2);
    }
}

TEST(MtkFdm45, ListTagsEnfbAndResbWithAThirtyTwoBitCount) {
    Fdm45Bench t(Listed(0));
    t.run({{}, {}, {}, {}});
    const Bytes list = t.b.pageBytes(0, 3, 63);
    EXPECT_EQ(Bytes(list.begin() + 12, list.begin() + 16), (Bytes{0x45, 0x4E, 0x46, 0x42}));  // partition 2
    EXPECT_EQ(Bytes(list.begin() + 20, list.begin() + 24), (Bytes{0x52, 0x45, 0x53, 0x42}));  // partition 3
    EXPECT_EQ(Get32(&list[88]), 3u);
}

// Feature bit 0 clear: partitions 1 and 2 skip-mapped, 3 (Max blocks 20) and 4 chained.
FdmLayout Chained(u32 version = 0) {
    FdmLayout l;
    l.parts = {{0, 2, 1, 0}, {2, 3, 1, 0}, {5, 4, 1, 1, 20}, {9, 3, 1, 0}, {40, 256, 0, 0, 3}};
    l.table = {0, 1, 2};
    l.version = version;
    l.feature = 0;
    return l;
}

TEST(MtkFdm45, ChainedPartitionsStartAtTheirReservations) {
    Fdm45Bench t(Chained());
    const std::vector<std::set<u32>> bad = {{}, {3}, {7}, {25, 26}};
    t.run(bad);
    // Partition 3 follows partition 2's last block; partition 4 starts 20 blocks after partition 3's first.
    t.b.expectMap(0, {{4, 4}, {5, 5}, {8, 8}, {9, 25}, {11, 27}});
    t.b.expectMap(1, {{4, 5}, {5, 6}, {8, 9}, {9, 26}, {11, 28}});
    t.b.expectMap(2, {{5, 5}, {6, 6}, {7, 8}, {8, 9}, {9, 25}, {11, 27}});
    t.b.expectMap(3, {{9, 27}, {10, 28}, {11, 29}});
    EXPECT_TRUE(t.b.ok()) << t.b.report();
    // Blocks that no partition holds are not programmed.
    for (u32 blk = 12; blk < 40; ++blk) EXPECT_FALSE(t.b.host().selected(1, blk)) << blk;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        for (u32 page : {0u, 1u, 2u}) t.expectModel(s, bad[s], 2, page);
        t.expectModel(s, bad[s], 2, 3, false);
        t.expectModel(s, bad[s], 5, 0);  // partition 3's block map
    }
    // The header keeps the image's spare; the space page's records and sum by hand for socket 2.
    const Bytes head = t.b.pageBytes(0, 2, 0);
    const Bytes img = t.b.imagePage(2, 0);
    EXPECT_EQ(std::string(head.begin(), head.begin() + 31), "MTK_FOTA_SUPER_BLOCK_HEADER_V01");
    EXPECT_TRUE(std::equal(head.begin() + 31, head.end(), img.begin() + 31));
    const Bytes space = t.b.pageBytes(2, 2, 1);
    EXPECT_EQ(Get32(&space[4]), 2u);
    EXPECT_EQ(std::vector<u32>({Get32(&space[8]), Get32(&space[12]), Get32(&space[16])}),
              std::vector<u32>({5, 9, 24}));
    EXPECT_EQ(std::vector<u32>({Get32(&space[20]), Get32(&space[24]), Get32(&space[28])}),
              std::vector<u32>({25, 27, 27}));
    EXPECT_TRUE(std::all_of(space.begin() + 32, space.begin() + 128, [](u8 v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(space.begin() + 128, space.begin() + 144, [](u8 v) { return v == 0xFF; }));
    EXPECT_TRUE(std::all_of(space.begin() + 144, space.begin() + 268, [](u8 v) { return v == 0; }));
    u32 sum = 0;
    for (u32 w = 0; w < 67; ++w) sum += Get32(&space[4 * w]);
    EXPECT_EQ(Get32(&space[268]), sum);
    const Bytes list = t.b.pageBytes(2, 2, 2);
    EXPECT_EQ(Get32(&list[8]), 5u);
    EXPECT_EQ(Get32(&list[16]), 25u);
    EXPECT_EQ(Get32(&list[24]), 0u);
    EXPECT_EQ(Get32(&list[88]), 2u);
}

TEST(MtkFdm45, ListPageWithOneChainedPartition) {
    // NC = 3: the list page names partition index 2 alone, with the count 1.
    FdmLayout l;
    l.parts = {{0, 2, 1, 0}, {2, 3, 1, 0}, {5, 4, 1, 2, 0}, {40, 256, 0, 0, 2}};
    l.table = {0, 1};
    l.feature = 0;
    Fdm45Bench t(l);
    t.run({{}, {}, {}, {}});
    const Bytes list = t.b.pageBytes(0, 2, 2);
    EXPECT_EQ(Get32(&list[8]), 5u);
    EXPECT_EQ(Bytes(list.begin() + 12, list.begin() + 16), (Bytes{0x52, 0x45, 0x53, 0x42}));
    for (u32 e = 1; e < 10; ++e) EXPECT_EQ(Get32(&list[8 + 8 * e]), 0u) << e;
    EXPECT_EQ(Get32(&list[88]), 1u);
    t.expectModel(0, {}, 2, 2);
}

TEST(MtkFdm45, APartitionBeyondItsReservationFailsTheSocket) {
    FdmLayout l = Chained();
    l.parts[2].max = 5;  // four blocks in five: one bad block more and partition 4's place is reached
    Fdm45Bench t(l);
    t.b.badBlocks(1, {6, 7});
    ASSERT_TRUE(t.b.build());
    EXPECT_EQ(t.b.powerUp(), 0);
    EXPECT_THAT(t.b.host().eventLog(), Contains(HasSubstr("MTK Partition 3 reaches MTK Partition 4 (block 10), on DUT3")));
    ASSERT_EQ(t.b.host().failReports().size(), 1u);
    EXPECT_EQ(t.b.host().failReports()[0].mask, 0x02);
    ASSERT_TRUE(t.b.program());
    EXPECT_TRUE(t.b.ok()) << t.b.report();
    t.b.expectMap(1, {{0, kNone}, {9, kNone}});
    t.b.expectMap(0, {{9, 10}});
    EXPECT_TRUE(t.b.ok()) << t.b.report();
}

TEST(MtkFdm45, RefusesAChainThroughAnUnusedPartition) {
    for (bool hostReturns : {false, true}) {
        FdmLayout l = Chained();
        l.parts[3] = {kNone, 0, 1, 0, 0};
        Fdm45Bench t(l);
        if (hostReturns) t.b.host().setErrorMode(sim::SimHost::ErrorMode::Return);
        EXPECT_EQ(t.b.build(), hostReturns);
        ASSERT_FALSE(t.b.host().errors().empty());
        EXPECT_EQ(t.b.host().errors()[0].code, 553u);
        EXPECT_THAT(t.b.host().errors()[0].text.value_or(""), HasSubstr("MTK Partition 4 is part of the partition chain"));
        if (hostReturns) {
            EXPECT_FALSE(t.b.host().selected(1, 0));
        }
    }
}

// --- end to end -----------------------------------------------------------------------------

TEST(MtkFdm45EndToEnd, ChainedWithLayoutTwoAgainstTheModel) {
    FdmLayout l = Chained(2);
    l.fdm45 = true;
    for (u32 i = 3; i < 12; ++i) l.table.push_back(i * 5);
    l.parts[4].max = l.L();
    const auto dir = std::filesystem::temp_directory_path() / ("mtk_fdm45_" + std::to_string(::getpid()));
    RunAndCheckFdmJob(157, l, {{}, {3, 41}, {7, 40, 44}, {25, 26, 200}}, dir);
    std::filesystem::remove_all(dir);
}

}  // namespace
