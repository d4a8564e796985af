// "Skip_SG_BBT_MPF" (244): the QMP placement programming only the partitions'
// data, and each socket's SG bad block table (main copy and mirror, header and
// map page each) on its two highest good blocks, checked against a model of
// the pages (the partition test helpers', codes from the Hamming codec).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mpf/BBMgr_SG_BBT_MPF.h"
#include "mpf_test_util.h"

namespace {

using namespace mpftest;

/// The QMP settings with their Attribute (any value: it is read, not used).
void SetSg(bench::SchemeBench& b, const std::vector<Part>& parts) {
    SetQmp(b, parts);
    for (u32 j = 0; j < 16; ++j) b.setting("QMP Partition " + std::to_string(j + 1) + " Attribute", j);
}

std::vector<u8> ModelMap(const std::vector<u32>& bad) { return SgMapPage({bad.begin(), bad.end()}); }

const std::vector<Part> kParts = {{0, 99, 90}, {100, 599, 300}};

TEST(SgBbtMpf, ProgramsOnlyThePartitionsDataAndTheTwoTableBlocks) {
    bench::SchemeBench b(244);
    SetSg(b, kParts);
    ASSERT_TRUE(b.build());
    EXPECT_TRUE(b.host().errors().empty());
    EXPECT_EQ(b.scheme()->GetBadBlockMarkOffset(), 48u);
    for (u32 blk = 0; blk < 1024; ++blk) {
        const bool data = blk < 90 || (blk >= 100 && blk < 400);
        ASSERT_EQ(b.host().selected(1, blk), data || blk >= 1022) << blk;
    }
    auto* s = static_cast<BBMgr_SG_BBT_MPF*>(b.scheme());
    EXPECT_TRUE(s->IsPartitionUsed(1));
    EXPECT_FALSE(s->IsPartitionUsed(2));
    EXPECT_EQ(s->table()[1].attribute, 1u);
}

TEST(SgBbtMpf, EachSocketsTablesLieTopDownOnItsHighestGoodBlocks) {
    bench::SchemeBench b(244);
    SetSg(b, kParts);
    struct Want {
        std::vector<u32> bad;
        u32 main, mirror;
    };
    const Want want[4] = {{{5, 1023}, 1022, 1021}, {{1022, 1023}, 1021, 1020}, {{}, 1023, 1022}, {{3, 150, 1021}, 1023, 1022}};
    for (unsigned s = 0; s < 4; ++s) b.badBlocks(s, want[s].bad);
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        const u32 n = static_cast<u32>(want[s].bad.size());
        b.expectMap(s, {{1023, want[s].main}, {1022, want[s].mirror}});
        EXPECT_EQ(b.pageBytes(s, want[s].main, 0), SgHeaderPage(0, n));
        EXPECT_EQ(b.pageBytes(s, want[s].main, 1), ModelMap(want[s].bad));
        EXPECT_EQ(b.pageBytes(s, want[s].mirror, 0), SgHeaderPage(1, n));
        EXPECT_EQ(b.pageBytes(s, want[s].mirror, 1), ModelMap(want[s].bad));
        EXPECT_EQ(b.pageBytes(s, want[s].main, 2), b.imagePage(1023, 2)) << "the other pages are the image's";
        EXPECT_EQ(b.pageBytes(s, want[s].mirror, 63), b.imagePage(1022, 63));
    }
    // Bad 5 and 1023: map byte 1 = 0xF3, byte 255 = 0x3F.
    EXPECT_EQ(b.pageBytes(0, 1022, 1)[1], 0xF3);
    EXPECT_EQ(b.pageBytes(0, 1022, 1)[255], 0x3F);
    b.expectMap(3, {{3, 4}, {89, 90}, {150, 151}});
    EXPECT_TRUE(b.ok()) << b.report();

    // The next devices: the pages are reset and built from the new lists.
    b.badBlocks(0, {7}).badBlocks(2, {1023});
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_EQ(b.pageBytes(0, 1022, 1), ModelMap({5, 7, 1023}));
    EXPECT_EQ(b.pageBytes(0, 1022, 0), SgHeaderPage(0, 3));
    EXPECT_EQ(b.pageBytes(2, 1022, 1), ModelMap({1023}));
    EXPECT_EQ(b.pageBytes(2, 1021, 0), SgHeaderPage(1, 1));
    EXPECT_TRUE(b.ok()) << b.report();
}

TEST(SgBbtMpf, ASocketWhoseBadBlocksBringATableOntoItsDataFails) {
    // Partition 1 = blocks 0 to 1021 with 7 blocks of reserve: with 7 bad blocks in
    // it the data reach block 1021, where a bad block 1023 brings the mirror.
    bench::SchemeBench b(244);
    SetSg(b, {{0, 1021, 1015}});
    b.badBlocks(1, {1, 2, 3, 4, 5, 6, 7, 1023});
    b.badBlocks(2, {1, 2, 3, 4, 5, 6, 1023});  // data end at 1020: room for both
    b.badBlocks(3, {1, 2, 3, 4, 5, 6, 7, 8});  // more than the reserve
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    EXPECT_THAT(b.host().eventLog(),
                ::testing::Contains("Not enough good blocks for the partitions and the BB tables on DUT3"));
    EXPECT_THAT(b.host().eventLog(), ::testing::Contains("Not enough blocks in partition 0 on DUT1 \n"));
    std::vector<u8> masks;
    for (const auto& f : b.host().failReports()) masks.push_back(f.mask);
    EXPECT_THAT(masks, ::testing::UnorderedElementsAre(0x2, 0x8));
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    b.expectMap(2, {{1014, 1020}, {1023, 1022}, {1022, 1021}});
    EXPECT_EQ(mpftest::Translate(b.scheme(), 1014)[1], kNone) << "the data block under the mirror gives its place up";
    EXPECT_EQ(b.pageBytes(2, 1021, 0), SgHeaderPage(1, 7));
}

TEST(SgBbtMpf, RefusesSettingsItCannotHold) {
    struct Case {
        const char* name;
        std::vector<Part> parts;
        const char* missing;  ///< setting removed, or null
        const char* text;
    };
    const Case cases[] = {
        {"PartitionReachesTheTableBlocks", {{0, 99, 90}, {100, 1022, 10}}, nullptr,
         "Partition 2 (QMP Partition 2, blocks 100 to 1022) reaches the bad block table blocks 1022 and 1023"},
        {"MissingAttribute", kParts, "QMP Partition 3 Attribute", "Missing parameter: QMP Partition 3 Attribute"},
        {"LengthPastTheDevice", {{0, 99, 90}, {100, 1021, 1000}}, nullptr, "Partition Length is invalid value."},
        {"EndPastTheDevice", {{0, 1030, 10}}, nullptr, "Partition End Address exceeds device size."},
    };
    for (const Case& c : cases) {
        for (const bool returns : {true, false}) {
            SCOPED_TRACE(::testing::Message() << c.name << (returns ? " returning host" : " throwing host"));
            bench::SchemeBench b(244);
            SetSg(b, c.parts);
            if (c.missing != nullptr) b.host().removeSetting(c.missing);
            if (returns) b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
            b.build();
            ASSERT_FALSE(b.host().errors().empty());
            EXPECT_EQ(b.host().errors().front().code, 553u);
            EXPECT_THAT(b.host().errors().front().text.value_or(""), ::testing::HasSubstr(c.text));
            EXPECT_EQ(b.host().errors().front().file, "..\\BBMgr_SG_BBT_MPF");
            for (u32 blk : {0u, 50u, 1022u, 1023u}) EXPECT_FALSE(b.host().selected(1, blk)) << blk;
        }
    }
}

TEST(SgBbtMpf, RefusesAPageGeometryOtherThan2048Words) {
    bench::Direct<> d(&BBMgr_SG_BBT_MPF::Construct, SmallPage(8), /*hostReturns=*/true);
    ASSERT_NE(d.scheme, nullptr);
    ASSERT_EQ(d.host.errors().size(), 1u);
    EXPECT_EQ(d.host.errors()[0].code, 553u);
    EXPECT_EQ(d.host.errors()[0].text.value_or(""), "Not supported NAND GEOMETRY ");
    EXPECT_EQ(d.scheme->GetBadBlockMarkOffset(), 0u);
    // Nothing is placed from such an object.
    d.scheme->Initialize();
    EXPECT_FALSE(d.host.selected(1, 0));
    EXPECT_FALSE(d.host.selected(1, 1023));

    bench::Direct<> thrown(&BBMgr_SG_BBT_MPF::Construct, SmallPage(8));
    EXPECT_EQ(thrown.scheme, nullptr);
    EXPECT_EQ(thrown.host.errorCodes(), std::vector<u32>{553});
}

struct WorkSpaceCase {
    const char* name;
    u8 width;
    u32 bytes;
    bool enough;
};
class SgBbtMpfWorkSpace : public ::testing::TestWithParam<WorkSpaceCase> {};

TEST_P(SgBbtMpfWorkSpace, TheTablePagesOfFourSocketsMustFit) {
    const WorkSpaceCase& c = GetParam();
    for (const bool returns : {true, false}) {
        SCOPED_TRACE(returns ? "returning host" : "throwing host");
        bench::Geometry g;
        g.width = c.width;
        bench::SchemeBench b(244, g);
        SetSg(b, kParts);
        b.host().setWorkSpaceSize(c.bytes);
        if (returns) b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
        const bool built = b.build();
        if (c.enough) {
            ASSERT_TRUE(built);
            EXPECT_TRUE(b.host().errors().empty());
            EXPECT_TRUE(b.host().selected(1, 1023));
            continue;
        }
        ASSERT_EQ(b.host().errorCodes(), std::vector<u32>{545});
        EXPECT_EQ(b.host().errors()[0].text.value_or(""), "Work Space not large enough, check Database !!!");
        // Without room for their pages the table blocks are not programmed; the partitions are.
        EXPECT_FALSE(b.host().selected(1, 1023));
        EXPECT_FALSE(b.host().selected(1, 1022));
        EXPECT_TRUE(b.host().selected(1, 0));
        if (!returns) continue;
        b.badBlocks(1, {7});
        ASSERT_EQ(b.powerUp(), 0);
        ASSERT_TRUE(b.program());
        EXPECT_TRUE(b.ok()) << b.report();
        b.expectMap(1, {{7, 8}});
        EXPECT_TRUE(b.pageBytes(1, 1023, 0).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SgBbtMpfWorkSpace,
                         ::testing::Values(WorkSpaceCase{"Exactly0x8400", 8, 0x8400, true},
                                           WorkSpaceCase{"OneByteShort", 8, 0x83FF, false},
                                           WorkSpaceCase{"None", 8, 0, false},
                                           // 16-bit words: four pages of 4224 bytes per socket.
                                           WorkSpaceCase{"SixteenBit0x8400", 16, 0x8400, false},
                                           WorkSpaceCase{"SixteenBitFourPagesEach", 16, 16 * 4224, true}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
