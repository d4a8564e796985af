// "MTK File Trans format" (99): the skip-mapped code area, the FDM 4 regions
// with their pattern blocks, the boot tables (partition 1 map, partition list,
// code partition block maps) and the checks that refuse a layout before
// anything is programmed; end to end on four sockets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include "BBMgrPlatform.h"
#include "ftl/BBMgr_MTK.h"
#include "mtk_fdm_util.h"

namespace {

using namespace mtktest;
using ::testing::Contains;
using ::testing::HasSubstr;

/// A bench of scheme 99 (or 157) on the layout, with its settings and image.
struct FdmBench {
    bench::SchemeBench b;
    FdmLayout layout;
    explicit FdmBench(FdmLayout l, u32 id = 99, bench::Geometry g = {}) : b(id, g), layout(std::move(l)) {
        Apply(b, layout.settings());
        b.imageGenerator(FdmBenchImage(layout));
    }
    mtk::FdmScheme* scheme() { return static_cast<mtk::FdmScheme*>(b.scheme()); }
    /// Expected page on socket s of logical (blk, page), against the model.
    Bytes expected(const std::set<u32>& bad, u32 blk, u32 page, bool* built) {
        const Good g{bad, 1024};
        return FdmModelPage(layout, FdmModelMap(layout, g), g, blk, page, b.imagePage(blk, page), built);
    }
};

// Partitions 1-4 code (2 and 4 with a block map), 5 the FS partition of R regions.
FdmLayout Boot(u32 regions = 1, std::vector<u32> table = {0, 1, 2, 3}) {
    FdmLayout l;
    l.parts = {{0, 3, 1, 0}, {3, 4, 1, 1}, {7, 5, 1, 0}, {12, 2, 1, 1}, {20, 256 * regions, 0, 0}};
    l.table = std::move(table);
    l.parts[4].flag = l.L();
    return l;
}

TEST(MtkFileTrans, BootTablesPerSocket) {
    FdmBench t(Boot());
    const std::set<u32> bad[4] = {{}, {1}, {4, 8}, {13, 30}};
    for (unsigned s = 0; s < 4; ++s) t.b.badBlocks(s, {bad[s].begin(), bad[s].end()});
    ASSERT_TRUE(t.b.build());
    EXPECT_TRUE(t.b.host().errors().empty());
    ASSERT_EQ(t.b.powerUp(), 0);
    ASSERT_TRUE(t.b.program());
    EXPECT_TRUE(t.b.ok()) << t.b.report();
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        const Good g{bad[s], 1024};
        const std::vector<u32> map = FdmModelMap(t.layout, g);
        // Partition 1's block map, the list (last page of partition 2's block), the block maps of 2 and 4.
        for (auto [blk, page] : {std::pair<u32, u32>{0, 0}, {3, 63}, {3, 0}, {12, 0}}) {
            bool built = false;
            const Bytes want = t.expected(bad[s], blk, page, &built);
            ASSERT_TRUE(built);
            EXPECT_EQ(t.b.pageBytes(s, map[blk], page), want) << "logical " << blk << " page " << page;
        }
        // Pages past a block map's entries are the image's, handed out unchanged.
        EXPECT_TRUE(t.b.placed(s).at(u64{map[3]} * 64 + 1).from_image);
        EXPECT_TRUE(t.b.placed(s).at(u64{map[7]} * 64 + 0).from_image);
    }
    // Socket 1 (bad block 1): logical 1 and 2 on 2 and 3, zeros from j = 3 on (Size 3), in every piece.
    const Bytes p = t.b.pageBytes(1, 0, 0);
    for (u32 piece = 0; piece < 8; ++piece) {
        EXPECT_EQ(Get16(&p[64 * piece + 50]), 2u);
        EXPECT_EQ(Get16(&p[64 * piece + 52]), 3u);
        for (u32 j = 2; j < 6; ++j) EXPECT_EQ(Get16(&p[64 * piece + 50 + 2 * j]), 0u);
    }
    // Socket 2's list: partitions 2 to 4 on their blocks, ENFB on 2 and 4, NC - 1 = 3.
    const Bytes list = t.b.pageBytes(2, 3, 63);
    EXPECT_EQ(Get32(&list[8]), 3u);
    EXPECT_EQ(Get32(&list[16]), 9u);   // logical 7 past bad 4 and 8
    EXPECT_EQ(Get32(&list[24]), 14u);  // logical 12
    EXPECT_EQ(Get32(&list[32]), 0u);   // the FS partition is no code partition
    EXPECT_EQ(Bytes(list.begin() + 12, list.begin() + 16), (Bytes{0x45, 0x4E, 0x46, 0x42}));
    EXPECT_EQ(Bytes(list.begin() + 28, list.begin() + 32), (Bytes{0x45, 0x4E, 0x46, 0x42}));
    const Bytes image = t.b.imagePage(3, 63);
    EXPECT_EQ(Bytes(list.begin() + 20, list.begin() + 24), Bytes(image.begin() + 20, image.begin() + 24));
    EXPECT_EQ(Get16(&list[88]), 3u);
}

TEST(MtkFileTrans, RegionsGiveEveryRegionItsPatternBlock) {
    // Values 0 and 1 in region 0, 300 and 301 in region 1, none in region 2.
    FdmBench t(Boot(3, {0, 1, 300, 301}));
    const std::set<u32> bad[4] = {{}, {20, 21}, {276, 277}, {532}};
    for (unsigned s = 0; s < 4; ++s) t.b.badBlocks(s, {bad[s].begin(), bad[s].end()});
    ASSERT_TRUE(t.b.build());
    ASSERT_EQ(t.b.powerUp(), 0);
    ASSERT_TRUE(t.b.program());
    EXPECT_TRUE(t.b.ok()) << t.b.report();
    // FS blocks are logical 20..23, the pattern blocks 24..26; regions start at 20, 276, 532.
    t.b.expectMap(0, {{20, 21}, {21, 22}, {22, 277}, {23, 278}, {24, 20}, {25, 276}, {26, 532}});
    // First blocks of region 0 bad: its pattern block is the first good one, its first FS block the next.
    t.b.expectMap(1, {{20, 23}, {21, 24}, {24, 22}});
    t.b.expectMap(2, {{22, 279}, {23, 280}, {25, 278}});
    t.b.expectMap(3, {{26, 533}});
    EXPECT_TRUE(t.b.ok()) << t.b.report();
    // The pattern pages: bad blocks of the region + 12 at bytes 64 and 320 and in the spare.
    for (unsigned s = 0; s < 4; ++s)
        for (u32 r = 0; r < 3; ++r) {
            bool built = false;
            const Bytes want = t.expected(bad[s], 24 + r, 0, &built);
            ASSERT_TRUE(built);
            const u32 phys = t.b.translations().at(24 + r)[s];
            EXPECT_EQ(t.b.pageBytes(s, phys, 0), want) << "socket " << s << " region " << r;
        }
    EXPECT_EQ(Get32(&t.b.pageBytes(1, 22, 0)[64]), 14u);
    EXPECT_EQ(Get32(&t.b.pageBytes(1, 22, 0)[2048 + 4]), 14u);

    // A table whose values all fall into region 1: regions 0 and 2 still get their pattern blocks.
    FdmBench only(Boot(3, {300, 301}));
    ASSERT_TRUE(only.b.build());
    ASSERT_EQ(only.b.powerUp(), 0);
    ASSERT_TRUE(only.b.program());
    only.b.expectMap(0, {{20, 277}, {21, 278}, {22, 20}, {23, 276}, {24, 532}});
    EXPECT_TRUE(only.b.ok()) << only.b.report();
}

TEST(MtkFileTrans, FsAreaSparesTwelveBlocksPerRegionLessItsBlocks) {
    // R = 2, L = 480: 488 usable blocks, 8 to spare.
    std::vector<u32> table(480);
    for (u32 i = 0; i < 480; ++i) table[i] = i;
    for (bool answer : {true, false}) {
        SCOPED_TRACE(answer);
        FdmBench t(Boot(2, table));
        t.b.host().setReportAnswer(answer);
        t.b.badBlocks(0, {25, 60, 100, 200, 300, 400, 450, 531});           // 8 in 20..531
        t.b.badBlocks(1, {25, 60, 100, 200, 300, 400, 450, 500, 531});      // 9
        t.b.badBlocks(2, {25, 60, 100, 200, 300, 400, 450, 531, 532});      // 8, and one past the area
        ASSERT_TRUE(t.b.build());
        EXPECT_EQ(t.b.powerUp(), answer ? 0 : 1);
        EXPECT_THAT(t.b.host().eventLog(),
                    Contains("Found too many bad blocks in FS area: 9, on DUT3, max allowed is 8 \n"));
        ASSERT_EQ(t.b.host().failReports().size(), 1u);
        EXPECT_EQ(t.b.host().failReports()[0].mask, 0x02);
        EXPECT_EQ(t.b.host().failReports()[0].op, AlgorithmTypes::READ);
        if (!answer) continue;
        ASSERT_TRUE(t.b.program());
        EXPECT_TRUE(t.b.ok()) << t.b.report();
        // The failed socket gets no block at all; the others hold every FS block in the area.
        for (const auto& [log, phys] : t.b.translations()) {
            EXPECT_EQ(phys[1], kNone) << log;
            if (log >= 20 && log < 502) {
                for (unsigned s : {0u, 2u, 3u}) EXPECT_LT(phys[s], 532u) << log;
            }
        }
        const Good g0{{25, 60, 100, 200, 300, 400, 450, 531}, 1024};
        t.b.expectMap(0, {{499, FdmModelMap(t.layout, g0)[499]}});
        EXPECT_TRUE(t.b.ok()) << t.b.report();
    }
}

TEST(MtkFileTrans, CodePartitionBlockMapsPageByPage) {
    // A block map of exactly one page of entries (E = 512), and of one more.
    for (u32 size : {512u, 513u}) {
        SCOPED_TRACE(size);
        FdmLayout l;
        l.parts = {{0, 2, 1, 0}, {2, 1, 1, 0}, {3, size, 1, 1}, {600, 256, 0, 2}};
        l.table = {0, 1};
        FdmBench t(l);
        t.b.badBlocks(1, {100, 516});
        ASSERT_TRUE(t.b.build());
        ASSERT_EQ(t.b.powerUp(), 0);
        ASSERT_TRUE(t.b.program());
        EXPECT_TRUE(t.b.ok()) << t.b.report();
        for (unsigned s : {0u, 1u}) {
            const std::set<u32> bad = s == 1 ? std::set<u32>{100, 516} : std::set<u32>{};
            const u32 phys = FdmModelMap(l, Good{bad, 1024})[3];
            for (u32 page = 0; page < 3; ++page) {
                bool built = false;
                const Bytes want = t.expected(bad, 3, page, &built);
                EXPECT_EQ(built, page < 2) << page;
                EXPECT_EQ(t.b.pageBytes(s, phys, page), want) << "socket " << s << " page " << page;
                EXPECT_EQ(t.b.placed(s).at(u64{phys} * 64 + page).from_image, page == 2);
            }
            const Bytes p1 = t.b.pageBytes(s, phys, 1);
            const Bytes img = t.b.imagePage(3, 1);
            // Size E: page 1 has no entry; E + 1: one entry, the image's bytes after it.
            const u32 entries = size - 512;
            EXPECT_TRUE(std::equal(p1.begin() + 4 * entries, p1.begin() + 2048, img.begin() + 4 * entries));
            if (entries == 1) {
                EXPECT_EQ(Get32(&p1[0]), s == 1 ? 518u : 516u);  // logical 516
            }
        }
    }
}

TEST(MtkFileTrans, PartitionsAtTheDeviceEndAndAnUnusedFsPartition) {
    // Start = 1024 is accepted and is an empty partition: no block, no map index.
    FdmLayout l = Boot();
    l.parts[2] = {1024, 5, 1, 1};
    FdmBench t(l);
    ASSERT_TRUE(t.b.build());
    EXPECT_TRUE(t.b.host().errors().empty());
    ASSERT_EQ(t.b.powerUp(), 0);
    ASSERT_TRUE(t.b.program());
    EXPECT_TRUE(t.b.ok()) << t.b.report();
    const Bytes list = t.b.pageBytes(0, 3, 63);
    EXPECT_EQ(Get32(&list[16]), 0u);
    EXPECT_EQ(Bytes(list.begin() + 20, list.begin() + 24), (Bytes{0x45, 0x4E, 0x46, 0x42}));

    // An FS partition that is not in use: the code area is the device, the list still names the code partitions.
    FdmLayout none = Boot();
    none.parts[4] = {kNone, 0, 0, 0};
    none.table.clear();
    bench::SchemeBench b(99);
    Apply(b, none.settings());
    b.badBlocks(2, {5});
    ASSERT_TRUE(b.build());
    EXPECT_TRUE(b.host().errors().empty());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    EXPECT_EQ(Get32(&b.pageBytes(2, 3, 63)[8]), 3u);
    EXPECT_EQ(Get32(&b.pageBytes(2, 3, 63)[24]), 13u);
    EXPECT_EQ(Get16(&b.pageBytes(2, 3, 63)[88]), 3u);
    b.expectMap(2, {{1003, 1004}});
    EXPECT_TRUE(b.ok()) << b.report();
}

TEST(MtkFileTrans, CodePartitionsNeverRunIntoTheFsArea) {
    FdmLayout l;
    l.parts = {{0, 10, 1, 0}, {10, 10, 1, 0}, {20, 256, 0, 2}};
    l.table = {0, 1};
    FdmBench t(l);
    t.b.badBlocks(1, {5});
    ASSERT_TRUE(t.b.build());
    EXPECT_EQ(t.b.powerUp(), 0);
    EXPECT_THAT(t.b.host().eventLog(), Contains(HasSubstr("Code partitions run into the FS area (block 20), on DUT3")));
    ASSERT_EQ(t.b.host().failReports().size(), 1u);
    EXPECT_EQ(t.b.host().failReports()[0].mask, 0x02);
    ASSERT_TRUE(t.b.program());
    EXPECT_TRUE(t.b.ok()) << t.b.report();
    t.b.expectMap(0, {{19, 19}, {20, 21}});
    t.b.expectMap(1, {{19, kNone}, {20, kNone}});
    EXPECT_TRUE(t.b.ok()) << t.b.report();
}

TEST(MtkFileTrans, UnplacedBlocksTranslateToNoBlock) {
    FdmBench t(Boot());
    ASSERT_TRUE(t.b.build());
    ASSERT_EQ(t.b.powerUp(), 0);
    u32 phys[4];
    // The logical number table's block and the blocks past it have no place; nor has a block past the device.
    for (u32 log : {25u, 900u, 2000u}) {
        t.scheme()->BlockNumTranslate(log, phys);
        for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(phys[s], kNone) << log;
    }
    EXPECT_FALSE(t.b.host().selected(1, 25));
    EXPECT_FALSE(t.b.host().selected(1, 14));  // the gap after the code partitions
    EXPECT_TRUE(t.b.host().selected(1, 24));   // the pattern block
}

TEST(MtkFileTrans, SixteenBitDevicesGetTheFieldsInSwappedPairs) {
    bench::Geometry g;
    g.width = 16;
    g.main_words = 1024;
    g.spare_words = 32;
    FdmLayout l = Boot(1, {0, 2});
    l.parts[4].flag = 2;
    bench::SchemeBench b(99, g);
    Apply(b, l.settings());
    b.imageGenerator(FdmBenchImage(l, true));
    b.badBlocks(1, {1});
    ASSERT_TRUE(b.build());
    EXPECT_TRUE(b.host().errors().empty());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    // The table read in swapped pairs: values 0 and 2 land in region 0 after its pattern block.
    b.expectMap(1, {{20, 21}, {21, 22}, {22, 20}});
    EXPECT_TRUE(b.ok()) << b.report();
    const Good good{{1}, 1024};
    auto swapped = [](Bytes p) {
        for (std::size_t i = 0; i + 1 < p.size(); i += 2) std::swap(p[i], p[i + 1]);
        return p;
    };
    for (auto [blk, page] : {std::pair<u32, u32>{0, 0}, {3, 63}, {22, 0}}) {
        bool built = false;
        const Bytes want = swapped(FdmModelPage(l, FdmModelMap(l, good), good, blk, page, swapped(b.imagePage(blk, page)),
                                                &built));
        ASSERT_TRUE(built);
        EXPECT_EQ(b.pageBytes(1, FdmModelMap(l, good)[blk], page), want) << blk;
    }
}

struct Refusal {
    const char* name;
    std::function<void(FdmLayout&, bench::Geometry&)> change;
    const char* text;
    bool remove3Size = false;
};

class MtkFileTransRefuses : public ::testing::TestWithParam<std::tuple<Refusal, bool>> {};

TEST_P(MtkFileTransRefuses, BeforeAnythingIsProgrammed) {
    const auto& [r, hostReturns] = GetParam();
    FdmLayout l = Boot();
    bench::Geometry g;
    r.change(l, g);
    FdmBench t(l, 99, g);
    if (r.remove3Size) t.b.host().removeSetting("MTK Partition 3 Size");
    if (hostReturns) t.b.host().setErrorMode(sim::SimHost::ErrorMode::Return);
    EXPECT_EQ(t.b.build(), hostReturns);
    ASSERT_FALSE(t.b.host().errors().empty());
    EXPECT_EQ(t.b.host().errors()[0].code, 553u);
    EXPECT_THAT(t.b.host().errors()[0].text.value_or(""), HasSubstr(r.text));
    if (!hostReturns) return;
    // Nothing is left selected, and nothing reaches a device.
    for (u32 blk = 0; blk < 1024; ++blk) ASSERT_FALSE(t.b.host().selected(1, blk)) << blk;
    EXPECT_EQ(t.b.powerUp(), 0);
    ASSERT_TRUE(t.b.program());
    for (unsigned s = 0; s < 4; ++s) EXPECT_TRUE(t.b.placed(s).empty());
}

const Refusal kRefusals[] = {
    {"StartPastTheDevice", [](FdmLayout& l, bench::Geometry&) { l.parts[3].start = 1025; },
     "Partition Address exceeds device size."},
    {"PartitionRunsPastTheDevice", [](FdmLayout& l, bench::Geometry&) { l.parts.push_back({1000, 100, 1, 0}); },
     "Partition Address exceeds device size."},
    {"FsPartitionPastTheDevice", [](FdmLayout& l, bench::Geometry&) { l.parts[4].start = 900; },
     "Partition Address exceeds device size."},
    {"MoreFsBlocksThanTheArea",
     [](FdmLayout& l, bench::Geometry&) {
         l.table.resize(245);
         for (u32 i = 0; i < 245; ++i) l.table[i] = i;
         l.parts[4].flag = 245;
     },
     "the 1 regions hold at most 244"},
    {"PatternBlocksPastTheLogicalBlocks",
     [](FdmLayout& l, bench::Geometry&) {
         l.parts[4].start = 768;
         l.table.resize(244);
         for (u32 i = 0; i < 244; ++i) l.table[i] = i;
         l.parts[4].flag = 244;
     },
     "run past the device's logical blocks"},
    {"TableNotAscending", [](FdmLayout& l, bench::Geometry&) { l.table = {0, 5, 5, 6}; },
     "IM File Error. (logical number table entry 2 is not above entry 1)"},
    {"TablePastTheImage", [](FdmLayout&, bench::Geometry& g) { g.img_blocks = 25; }, "IM File Error."},
    {"NoFsPartition", [](FdmLayout& l, bench::Geometry&) { l.parts[4].code = 1; }, "no file-system partition"},
    {"CodeIntoTheFsPartition", [](FdmLayout& l, bench::Geometry&) { l.parts[3].size = 9; },
     "code partitions run into the file-system partition"},
    {"SmallSpare",
     [](FdmLayout&, bench::Geometry& g) { g.spare_words = 32; }, "spare layouts need pages"},
    {"MissingSetting", [](FdmLayout&, bench::Geometry&) {}, "Missing parameter: MTK Partition 3 Size", true},
};

INSTANTIATE_TEST_SUITE_P(Mtk, MtkFileTransRefuses,
                         ::testing::Combine(::testing::ValuesIn(kRefusals), ::testing::Bool()),
                         [](const auto& p) {
                             return std::string(std::get<0>(p.param).name) +
                                    (std::get<1>(p.param) ? "_ReturningHost" : "_ThrowingHost");
                         });

TEST(MtkFileTrans, BuffersComeBackWhateverTheExit) {
    // Host memory is checked for leaks when the bench's host goes: a refused
    // layout and a failed allocation give back what they took.
    {
        FdmLayout l = Boot();
        l.table = {3, 2, 1, 0};
        FdmBench t(l);
        EXPECT_FALSE(t.b.build());
    }
    {
        FdmBench t(Boot());
        t.b.host().setErrorMode(sim::SimHost::ErrorMode::Return);
        t.b.host().failAllocSize(4 * 1024);  // a block map
        EXPECT_TRUE(t.b.build());
        EXPECT_THAT(t.b.host().errorCodes(), Contains(553u));
    }
}

// --- end to end -----------------------------------------------------------------------------

TEST(MtkFileTransEndToEnd, FourSocketsAgainstTheModel) {
    FdmLayout l;
    l.parts = {{0, 3, 1, 0}, {3, 4, 1, 1}, {7, 6, 1, 1}, {40, 256, 0, 0}};
    for (u32 i = 0; i < 20; ++i) l.table.push_back(3 * i);
    l.parts[3].flag = l.L();
    const auto dir = std::filesystem::temp_directory_path() / ("mtk_file_trans_" + std::to_string(::getpid()));
    RunAndCheckFdmJob(99, l, {{}, {2, 41}, {5, 40, 50, 60}, {9, 10, 11, 295}}, dir);
    std::filesystem::remove_all(dir);
}

}  // namespace
