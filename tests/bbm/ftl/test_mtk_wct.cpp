// The MediaTek WCT layouts, "MTK WCT/SE2/CS5 Style" (178) and its V306
// generation (185): code placement per feature set with reservations, the
// FOTA pages, the boot header with the ex-header record, FDM 4 regions with
// their pattern pages, FDM 5 regions with reserve replacements and patched
// mapping tables; refusals of malformed images; end to end on four sockets.
// Every page is checked against the independent model of mtk_wct_util.h.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include "mtk_wct_util.h"

namespace {

using namespace mtktest;
using ::testing::HasSubstr;

struct WctBench {
    bench::SchemeBench b;
    WctLayout layout;
    Image image;
    explicit WctBench(WctLayout l) : b(l.v306 ? 185 : 178), layout(std::move(l)), image(WctImage(layout, 64)) {
        Apply(b, layout.settings());
        b.imageGenerator(image.generator());
    }
    void run(const std::vector<std::set<u32>>& bad, bool expectOk = true) {
        for (unsigned s = 0; s < bad.size(); ++s) b.badBlocks(s, {bad[s].begin(), bad[s].end()});
        ASSERT_TRUE(b.build());
        ASSERT_TRUE(b.host().errors().empty()) << b.host().errors()[0].text.value_or("");
        ASSERT_EQ(b.powerUp(), 0);
        ASSERT_TRUE(b.program());
        if (expectOk) {
            ASSERT_TRUE(b.ok()) << b.report();
        }
    }
    /// Every programmed logical block of socket s: its block and each page against the model.
    void expectAll(unsigned s, const std::set<u32>& bad) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        const Good g{bad, 1024};
        const WctModel m = WctModelMap(layout, g);
        std::map<u32, u32> want;
        for (u32 blk = 0; blk < 64; ++blk)
            if (WctProgrammed(layout, blk)) want[blk] = m.map[blk];
        b.expectMap(s, want);
        for (const auto& [blk, phys] : want)
            for (u32 page = 0; page < kPages; ++page) {
                bool built = false;
                const Bytes page_ = WctModelPage(layout, m, image, blk, page, &built);
                ASSERT_EQ(b.pageBytes(s, phys, page), page_) << "logical " << blk << " page " << page;
            }
        EXPECT_TRUE(b.ok()) << b.report();
    }
};

// FDM 4, feature set 2: partitions 0 to 3 skip placed, 4 after 3's last
// block, 5 ten blocks after 4's first (its reservation); partition 3 has a
// block table; the FS area from physical block 100 in two regions.
WctLayout Fdm4(u32 feature = 2, u32 ecc = 1) {
    WctLayout l;
    l.feature = feature;
    l.ecc = ecc;
    l.listBlock = 60;
    l.parts = {{2, 3}, {5, 1}, {6, 2, 0x01}, {8, 4, 0x01}, {12, 3, 0x02, 10}, {15, 2, 0x01 | 0x08}};
    l.fsStartL = 20;
    l.fsStartP = 100;
    l.fsBlocks = 512;
    l.fdm4 = {0, 1, 2, 240, 241, 250};
    return l;
}

TEST(MtkWct, Fdm4CodePlacementFotaPagesAndPatternPagesPerFeatureSet) {
    // Socket 1 loses a block in front, socket 2 one inside partition 4's
    // reservation and region 0's first two blocks, socket 3 region 1's first.
    const std::vector<std::set<u32>> bad = {{}, {3}, {13, 100, 101}, {356, 30}};
    for (u32 feature : {2u, 3u})
        for (u32 ecc : {1u, 2u}) {
            SCOPED_TRACE(::testing::Message() << "feature " << feature << " ecc " << ecc);
            WctBench t(Fdm4(feature, ecc));
            t.run(bad);
            for (unsigned s = 0; s < 4; ++s) t.expectAll(s, bad[s]);
            if (feature == 2) {
                // Partition 5 starts ten blocks after partition 4's first block whatever lies between.
                EXPECT_EQ(t.b.translations().at(15)[2] - t.b.translations().at(12)[2], 10u);
                // A region whose first two blocks are bad: pattern block 102, its first FS block 103.
                EXPECT_EQ(t.b.translations().at(26)[2], 102u);
                EXPECT_EQ(t.b.translations().at(20)[2], 103u);
            }
        }
}

TEST(MtkWct, FotaPagesByHand) {
    WctBench t(Fdm4(2));
    t.run({{}, {}, {}, {}});
    const Bytes head = t.b.pageBytes(0, 3, 0), img = t.image.pageCopy(5, 0);
    EXPECT_EQ(std::string(head.begin(), head.begin() + 31), "MTK_FOTA_SUPER_BLOCK_HEADER_V01");
    EXPECT_TRUE(std::equal(head.begin() + kMain, head.end(), img.begin() + kMain));  // the image's spare
    // Space page: partitions 2..5 (physical 4, 6, 10, 20); partition 4 (Max Blks 10) names 10 + 9 as its
    // third value, partition 5 without Max Blks its last block again.
    const Bytes space = t.b.pageBytes(0, 3, 1);
    EXPECT_EQ(Get32(&space[4]), 4u);
    EXPECT_EQ(Get32(&space[8 + 24]), 10u);
    EXPECT_EQ(Get32(&space[8 + 24 + 4]), 12u);
    EXPECT_EQ(Get32(&space[8 + 24 + 8]), 19u);
    EXPECT_EQ(Get32(&space[8 + 36 + 8]), 21u);
    for (u32 i = 192; i < 268; ++i) ASSERT_EQ(space[i], 0) << i;
    u32 sum = 0;
    for (u32 w = 0; w < 67; ++w) sum += Get32(&space[4 * w]);
    EXPECT_EQ(Get32(&space[268]), sum);
    // List page: partitions 2..11, count 4, ENFB and RESB, partition 5's block also at bytes 8..11.
    const Bytes list = t.b.pageBytes(0, 3, 2);
    EXPECT_EQ(Get32(&list[160]), 4u);
    EXPECT_EQ(std::string(&list[12], &list[16]), "ENFB");
    EXPECT_EQ(std::string(&list[16 * 2 + 12], &list[16 * 2 + 16]), "RESB");
    EXPECT_EQ(Get32(&list[8]), 20u);
    EXPECT_EQ(Get32(&list[16 * 4 + 8]), 0u);  // partition 6 is none
}

TEST(MtkWct, Fdm4FileSystemToleratesEightBadBlocksOfTwoRegionsWithFourHundredEighty) {
    WctLayout l = Fdm4(3);
    l.fdm4.clear();
    for (u32 j = 0; j < 480; ++j) l.fdm4.push_back(j);
    std::set<u32> eight, nine;
    for (u32 b = 0; b < 8; ++b) eight.insert(100 + 60 * b);
    nine = eight;
    nine.insert(611);
    WctBench t(l);
    t.run({eight, nine, {612}, {}}, false);
    EXPECT_TRUE(t.b.host().eventLogContains("Found too many bad blocks in FS area: 9, on DUT3, max allowed is 8 \n"));
    const auto log = t.b.host().eventLog();
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& x) { return x.find("Found too many") != std::string::npos; }),
              1) << "only socket 1 fails; block 612 lies past the regions";
    EXPECT_TRUE(t.b.placed(1).empty());
    t.expectAll(0, eight);
}

TEST(MtkWct, FeatureSetOneWithFdm4FailsEverySocket) {
    WctLayout l = Fdm4(1);
    l.parts.push_back({30, 10, 0x04});
    l.exBlocks = 6;
    WctBench t(l);
    t.run({{}, {}, {}, {}}, false);
    const auto log = t.b.host().eventLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "Format 3 does not use FMD4x \n"), 4);
    for (unsigned s = 0; s < 4; ++s) EXPECT_TRUE(t.b.placed(s).empty());
}

TEST(MtkWct, SettingsAndMapTablesThatDoNotFitAreRefusedBeforeAnythingIsProgrammed) {
    struct Case {
        const char* what;
        std::function<void(WctLayout&)> change;
        const char* text;
    };
    const Case cases[] = {
        {"no partitions", [](WctLayout& l) { l.parts.clear(); }, "Image Error: Number of Partitions set to 0."},
        {"start past the device", [](WctLayout& l) { l.parts[5].start = 1025; }, "Partition Address exceeds device size."},
        {"partitions out of order", [](WctLayout& l) { l.parts[3].start = 6; }, "MTK Partition 3"},
        {"code into the FS", [](WctLayout& l) { l.parts[5].size = 6; }, "run into the file system"},
        {"map table not ascending", [](WctLayout& l) { l.fdm4[3] = 2; }, "IM File Error."},
        {"more FS blocks than regions", [](WctLayout& l) { l.fsBlocks = 0; }, "regions"},
        {"regions past the device", [](WctLayout& l) { l.fsStartP = 600; }, "regions"},
        {"feature set 0", [](WctLayout& l) { l.feature = 4; }, "Feature set 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WctLayout l = Fdm4();
        c.change(l);
        WctBench t(l);
        t.b.build();
        ASSERT_FALSE(t.b.host().errors().empty());
        EXPECT_EQ(t.b.host().errors()[0].code, 553u);
        EXPECT_THAT(t.b.host().errors()[0].text.value_or(""), HasSubstr(c.text));
        for (u32 blk = 0; blk < 64; ++blk) ASSERT_FALSE(t.b.host().selected(1, blk)) << blk;
    }
}

// FDM 5, feature set 1: partition 3 five list positions later, partition 4
// with a block table from page 1, the ex-header record in blocks 3 and 4
// split across pages 0 and 1, two regions on the file-system partition 6.
WctLayout Fdm5(bool v306) {
    WctLayout l;
    l.v306 = v306;
    l.fmd = 0x500;
    l.feature = 1;
    l.listBlock = 60;
    l.parts = {{1, 2}, {3, 2}, {5, 1, 0x01}, {6, 2, 0x02}, {8, 3, 0x21}, {11, 4, 0x40}, {20, 10, 0x04}};
    l.exBlocks = 3 | (4u << 16);
    l.exAddr = kMain - 64;
    for (u32 b = 0; b < 80; ++b) l.list.push_back(b);
    WctRegion a;
    a.W = 1;
    a.groups = 2;
    a.data = 5;
    a.reserveAt = 5;
    a.tableBytes = 64;
    a.table = {200u << 8, 201u << 8 | 1, 202u << 8, 203u << 8 | 1, 204u << 8, 205u << 8 | 1, 206u << 8,
               207u << 8 | 1, 208u << 8, 209u << 8 | 1, 210u << 8, 211u << 8};
    WctRegion b;
    b.data = 2;
    b.reserveAt = 2;
    b.tableBytes = 32;
    b.table = {220u << 8, 221u << 8, 222u << 8, 223u << 8};
    l.regions = {a, b};
    return l;
}

TEST(MtkWct, Fdm5ListPlacementReplacementsAndMappingTablePages) {
    // Socket 1: data block 202 bad and its first reserve 206 too (two records,
    // 208 taken); socket 2: the top table entry bad (map block 210); socket 3:
    // 203 replaced by 205 of its group, block 1 bad in partition 0.
    const std::vector<std::set<u32>> bad = {{}, {202, 206, 3}, {211, 12}, {203, 1}};
    for (bool v306 : {false, true}) {
        SCOPED_TRACE(v306 ? "V306" : "178");
        WctBench t(Fdm5(v306));
        t.run(bad);
        for (unsigned s = 0; s < 4; ++s) t.expectAll(s, bad[s]);
        t.b.expectMap(1, {{22, 200}, {24, 208}, {21, 211}});
        t.b.expectMap(2, {{21, 210}});
        // Partition 3 starts five list positions after partition 2.
        EXPECT_EQ(t.b.translations().at(6)[0], 10u);
        const Bytes table = t.b.pageBytes(1, 211, 0);
        EXPECT_EQ(Get16(&table[4]), 4u);       // data block 2's row: entry 8 / 2 groups
        EXPECT_EQ(Get16(&table[48]), 5u);      // group 0's next row
        EXPECT_EQ(Get16(&t.b.pageBytes(3, 211, 0)[50]), 3u);  // group 1's next row on socket 3
    }
}

TEST(MtkWct, ExHeaderRecordSplitAcrossPagesAndFoldedIntoTheBootHeader) {
    WctBench t(Fdm5(false));
    t.run({{}, {}, {}, {}});
    // The record's block fields: partition 1's blocks (list indexes 2, 3) at 32 and 40, its last at 108.
    for (u32 blk : {3u, 4u}) {
        const Bytes p0 = t.b.pageBytes(0, t.b.translations().at(blk)[0], 0);
        const Bytes p1 = t.b.pageBytes(0, t.b.translations().at(blk)[0], 1);
        EXPECT_EQ(Get32(&p0[kMain - 64 + 32]), 2u);
        EXPECT_EQ(Get32(&p0[kMain - 64 + 40]), 3u);
        EXPECT_EQ(Get32(&p1[108 - 64]), 3u);
    }
    Bytes rec(t.image.page(3, 0) + kMain - 64, t.image.page(3, 0) + kMain);
    rec.insert(rec.end(), t.image.page(3, 1), t.image.page(3, 1) + 64);
    Le32(&rec[32], 2);
    Le32(&rec[40], 3);
    Le32(&rec[108], 3);
    u32 x = 0;
    for (u32 w = 0; w < 32; ++w) x ^= Get32(&rec[4 * w]);
    const Bytes boot = t.b.pageBytes(0, 0, 0);
    for (u32 p = 0; p < 8; ++p) EXPECT_EQ(Get32(&boot[64 * p + 24]), Get32(&t.image.page(1, 0)[64 * p + 24]) ^ x);
}

TEST(MtkWct, Fdm5RegionHeadersAndTablesThatDoNotFitAreRefused) {
    struct Case {
        const char* what;
        std::function<void(WctRegion&)> change;
    };
    const Case cases[] = {
        {"no group", [](WctRegion& r) { r.groups = 0; }},
        {"nine groups", [](WctRegion& r) { r.groups = 9; }},
        {"reserve before the data", [](WctRegion& r) { r.reserveAt = 3; }},
        {"group past the count", [](WctRegion& r) { r.table[7] = 207u << 8 | 2; }},
        {"block past the device", [](WctRegion& r) { r.table[0] = 1024u << 8; }},
        {"mapping table without its next rows", [](WctRegion& r) { r.tableBytes = 20; }},
        {"region past its disk", [](WctRegion& r) { r.data = 40; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WctLayout l = Fdm5(false);
        c.change(l.regions[0]);
        WctBench t(l);
        t.b.build();
        ASSERT_FALSE(t.b.host().errors().empty());
        EXPECT_EQ(t.b.host().errors()[0].code, 553u);
        EXPECT_THAT(t.b.host().errors()[0].text.value_or(""), HasSubstr("IM File Error."));
        for (u32 blk = 0; blk < 64; ++blk) ASSERT_FALSE(t.b.host().selected(1, blk)) << blk;
    }
}

TEST(MtkWctV306, UImageBeforeABImageAndTheRotatedPartition) {
    WctLayout l = Fdm5(true);
    l.parts[3].attr = 0x10;         // U-image
    l.parts[5].attr = 0x40 | 0x80;  // rotated B-image, last
    // Socket 1: list position 17 bad, so partition 5 lies on 15, 16, 18, 19 and reads 16, 18, 19, 15.
    const std::vector<std::set<u32>> bad = {{}, {17}, {}, {202}};
    WctBench t(l);
    t.run(bad);
    for (unsigned s = 0; s < 4; ++s) t.expectAll(s, bad[s]);
    t.b.expectMap(1, {{11, 16}, {12, 18}, {13, 19}, {14, 15}});
    const Bytes list = t.b.pageBytes(0, t.b.translations().at(5)[0], 2);
    EXPECT_EQ(Get32(&list[160]), 2u);  // 6 code partitions less 2, less the B-image, less the U-image
    const Bytes img = t.image.pageCopy(5, 2);
    EXPECT_TRUE(std::equal(&list[16], &list[32], &img[16]));  // the U-image's record as the image holds it
    const Bytes space = t.b.pageBytes(0, t.b.translations().at(5)[0], 1);
    EXPECT_EQ(Get32(&space[128]), 10u);  // U-image record: partition 3's list positions
    EXPECT_EQ(Get32(&space[144]), 16u);  // B-image record
    u32 sum = 0;
    for (u32 w = 0; w < 67; ++w) sum += Get32(&space[4 * w]);
    EXPECT_EQ(Get32(&space[284]), sum);
}

TEST(MtkWctV306, ImageRulesOfTheCodePartitions) {
    struct Case {
        u32 part, attr;
        const char* text;  ///< null: accepted
    };
    const Case cases[] = {{3, 0x10, "U-Image is not the last code image"},
                          {3, 0x80, "B-Image is not the last code image"},
                          {5, 0x10, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        WctLayout l = Fdm5(true);
        l.parts[c.part].attr = c.attr;
        WctBench t(l);
        t.b.build();
        if (c.text == nullptr) {
            EXPECT_TRUE(t.b.host().errors().empty());
        } else {
            ASSERT_FALSE(t.b.host().errors().empty());
            EXPECT_EQ(t.b.host().errors()[0].text.value_or(""), c.text);
        }
    }
    WctLayout first = Fdm5(false);
    first.parts[3].attr = 0x10;
    WctBench t(first);
    t.b.build();
    ASSERT_FALSE(t.b.host().errors().empty());
    EXPECT_EQ(t.b.host().errors()[0].text.value_or(""), "U-Image is not the last code image");
}

TEST(MtkWctV306, ReplacementsAreForgottenAtTheNextPowerUp) {
    WctBench t(Fdm5(true));
    t.run({{}, {202}, {}, {}});
    EXPECT_EQ(Get16(&t.b.pageBytes(1, 211, 0)[4]), 3u);
    // The next devices have no bad block (the bench only adds bad blocks, so the
    // power-up by hand): the map block's page is the image's rows again.
    t.b.scheme()->NewDevicesNotify();
    ASSERT_EQ(t.b.scheme()->BadBlocksReadNotify(), 0);
    Bytes window = t.image.pageCopy(21, 0);
    ImagePageInfo info{};
    info.beg_data_p = window.data();
    info.end_data_p = window.data() + window.size() - 1;
    info.setBegAddr(21 * kBlockBytes);
    info.beg_sector = 21;
    info.num_sectors = 1;
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_GANG;
    u8* data[4] = {};
    t.b.scheme()->PageDataGet(21, 0, mode, data, info);
    ASSERT_NE(data[1], nullptr);
    EXPECT_EQ(Get16(&data[1][4]), Get16(&window[4]));
    EXPECT_EQ(Get16(&data[1][48]), Get16(&window[48]));
}

void RunAndCheckWctJob(const WctLayout& l, const std::vector<std::vector<u32>>& bad, const std::string& name) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("mtk_wct_" + name + "_" + std::to_string(getpid()));
    const Image img = WctImage(l, 64);
    std::filesystem::create_directories(dir);
    img.write(dir / "image.bin");
    nandprog::Job job = e2e::FourSocketJob(0, bad, 5);
    job.generateBlocks.reset();
    job.image = (dir / "image.bin").string();
    job.set("Bad block handling type", l.v306 ? "185" : "178");
    Apply(job, l.settings());
    job.dumpBlockCount = 370;
    std::string log;
    const nandprog::JobOutcome o = e2e::RunTo(job, dir / "out", &log);
    ASSERT_EQ(nandprog::exitCode(o), 0) << log;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        const Good g{{bad[s].begin(), bad[s].end()}, 1024};
        const WctModel m = WctModelMap(l, g);
        const Dump dump(dir / "out" / ("socket" + std::to_string(s) + ".bin"));
        std::vector<int> owner(1024, -1);
        for (u32 blk = 0; blk < 64; ++blk)
            if (WctProgrammed(l, blk) && m.map[blk] < 1024) owner[m.map[blk]] = static_cast<int>(blk);
        for (u32 phys = 0; phys < 370; ++phys) {
            if (g.isBad(phys)) continue;
            if (owner[phys] < 0) {
                ASSERT_TRUE(dump.erased(phys)) << "physical " << phys;
                continue;
            }
            const u32 blk = static_cast<u32>(owner[phys]);
            for (u32 page = 0; page < kPages; ++page) {
                bool built = false;
                ASSERT_EQ(dump.page(phys, page), WctModelPage(l, m, img, blk, page, &built))
                    << "logical " << blk << " physical " << phys << " page " << page;
            }
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(MtkWctEndToEnd, FourSocketsFdm4AndFdm5) {
    RunAndCheckWctJob(Fdm4(2), {{}, {3, 101}, {13, 100, 356}, {7, 30}}, "fdm4");
    WctLayout v306 = Fdm5(true);
    v306.parts[5].attr = 0x40 | 0x80;
    RunAndCheckWctJob(v306, {{}, {202, 206}, {211, 17}, {203, 1}}, "fdm5");
}

}  // namespace
