// The Qualcomm-style partition variants that differ from "Qualcomm Multiple
// Partition style" in data only (setting names, mark table, shortage text, the
// all-0xFF page skip), and "Qualcomm Multiple Partition v2.1" with its counted
// table numbered from 0 and its data offset.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "mpf/BBMgr_QualcommMPF_21.h"
#include "mpf/QmpVariant.h"
#include "mpf_test_util.h"

namespace {

using namespace mpftest;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using bench::u64;

/// The settings of one partition form: names with `prefix`, numbered from `first`.
void SetForm(sim::SimHost& host, const char* prefix, u32 first, const std::vector<Part>& parts, u32 entries) {
    for (u32 j = 0; j < entries; ++j) {
        const std::string n = std::string(prefix) + " Partition " + std::to_string(j + first) + " ";
        const Part p = j < parts.size() ? parts[j] : Part{kNone, kNone, 0};
        host.setValue(n + "Start", p.start);
        host.setValue(n + "End", p.end);
        host.setValue(n + "Length", p.length);
    }
}

std::vector<u16> Codes(u32 n, const std::map<u32, u16>& marks) {
    std::vector<u16> out(n, 0);
    out.back() = 0x000F;
    for (const auto& [at, code] : marks) out[at] = code;
    return out;
}

// --- the six variants -----------------------------------------------------------------------

struct Variant {
    u32 id;
    const char* prefix;     ///< of the partition settings
    const char* shortage;   ///< the event-log line for partition 0 on socket index 0
    const char* dtor;       ///< the destructor's first debug line
    std::vector<u16> marks; ///< the table on this device with "Special BB Mark Valid" 1 at offset 6
    bool refusedHere;       ///< the table does not fit this device's spare area
    bool skipsAllFF;
};

const std::vector<u16> kOffset6 = Codes(64, {{0, 3}, {6, 3}});
const Variant kVariants[] = {
    {190, "QMP", "Not enough blocks in partition 0 on DUT4 \n", "BBMgr_HarmanMPF: dtor\n", kOffset6, false, false},
    {153, "QMP", "Not enough blocks in partition 0 on DUT4 \n", "BBMgr_SkipMPF_MLC: dtor\n", kOffset6, false, true},
    {217, "QMP", "Not enough blocks in partition 0 on SKT 4 \n", "BBMgr_Skip_MPF_OMAP: dtor\n", kOffset6, false, false},
    {154, "QMP", "Not enough blocks in partition 0 on SKT 4 \n", "BBMgr_HumaxHDRMPF: dtor\n", kOffset6, false, false},
    {283, "MMP", "Not enough blocks in partition 0 on SKT 4 \n", "MarvellMPF: dtor\n", {}, true, false},
    {136, "IMP", "Not enough blocks in partition 0 on DUT4 \n", "BBMgr_InfinionMPF: dtor\n",
     Codes(55, {{0, 3}, {52, 3}, {53, 3}}), false, false},
};

class QmpVariants : public ::testing::TestWithParam<Variant> {
protected:
    void SetUp() override { bbmgr_platform::RecentDebugWritesClear(); }
    void Prepare(bench::SchemeBench& b, const std::vector<Part>& parts) {
        SetForm(b.host(), GetParam().prefix, 1, parts, 16);
        b.setting("Special BB Mark Valid", 1).setting("Bad Block Marker Offset", 6);
        b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    }
};

TEST_P(QmpVariants, PlacesEachPartitionOnItsGoodBlocksFromItsOwnSettings) {
    const Variant& v = GetParam();
    bench::SchemeBench b(v.id);
    Prepare(b, {{10, 99, 80}, {100, 199, 90}});
    b.badBlocks(1, {12, 13}).imageBlocks(200);
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    b.expectMap(1, {{10, 10}, {11, 11}, {12, 14}, {89, 91}, {100, 100}});
    b.expectMap(0, {{10, 10}, {89, 89}, {100, 100}, {189, 189}});
    EXPECT_TRUE(b.ok()) << b.report();
    // The gap-and-tail selection: everything before, between and after the data is out.
    EXPECT_THAT(Deselections(b.host()), ElementsAreArray(Cat(Cat(Down(190, 1023), Down(90, 99)), Down(0, 9))));
    EXPECT_EQ(b.host().commits(), 16u);
    EXPECT_THAT(Translate(b.scheme(), 5), ::testing::Each(kNone));
    EXPECT_EQ(b.host().errors().size(), v.refusedHere ? 1u : 0u);
}

TEST_P(QmpVariants, AMissingSettingIsNamedInItsOwnForm) {
    const Variant& v = GetParam();
    bench::SchemeBench b(v.id);
    Prepare(b, {{0, 99, 90}});
    const std::string name = std::string(v.prefix) + " Partition 1 Start";
    b.host().removeSetting(name);
    b.build();
    ASSERT_FALSE(b.host().errors().empty());
    EXPECT_EQ(b.host().errors()[0].text.value_or(""), "Missing parameter: " + name);
    EXPECT_FALSE(b.host().selected(1, 0));
}

TEST_P(QmpVariants, ASocketShortOfGoodBlocksGetsTheSchemesTextAndReport) {
    const Variant& v = GetParam();
    bench::SchemeBench b(v.id);
    Prepare(b, {{10, 99, 80}});
    std::vector<u32> bad;
    for (u32 k = 0; k < 11; ++k) bad.push_back(20 + k);
    b.badBlocks(0, bad);
    ASSERT_TRUE(b.build());
    EXPECT_EQ(b.powerUp(), 0);
    EXPECT_THAT(b.host().eventLog(), ::testing::Contains(v.shortage));
    ASSERT_EQ(b.host().failReports().size(), 1u);
    EXPECT_EQ(b.host().failReports()[0].mask, 0x01);
}

TEST_P(QmpVariants, HandsTheEngineItsMarkTableOrRefusesOneThatLeavesTheSpareArea) {
    const Variant& v = GetParam();
    bench::SchemeBench b(v.id);
    Prepare(b, {{0, 99, 90}});
    b.build();
    EXPECT_THAT(MarkCodes(b.scheme()), ElementsAreArray(v.marks));
    if (v.refusedHere) {
        ASSERT_EQ(b.host().errors().size(), 1u);
        EXPECT_EQ(b.host().errors()[0].code, 553u);
        EXPECT_THAT(b.host().errors()[0].text.value_or(""), HasSubstr("spare word 90"));
        EXPECT_FALSE(b.scheme()->HasSpecialBBmark());
    } else {
        EXPECT_TRUE(b.host().errors().empty());
    }
}

TEST_P(QmpVariants, LeavesAllFFPagesOutOnlyWhileProgrammingWhenItSkipsThem) {
    const Variant& v = GetParam();
    constexpr u32 kPageBytes = 2112;
    bench::SchemeBench b(v.id);
    Prepare(b, {{0, 9, 5}});
    // Page 3 of logical block 1 is all 0xFF; page 4 differs in its last spare byte only.
    b.imageGenerator([](u64 at) -> u8 {
        const u64 page = at / kPageBytes;
        if (page == 64 + 3) return 0xFF;
        if (page == 64 + 4) return at % kPageBytes == kPageBytes - 1 ? 0x00 : 0xFF;
        return static_cast<u8>(at * 13 + 1);
    });
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_EQ(b.pageBytes(s, 1, 3).empty(), v.skipsAllFF) << s;
        EXPECT_EQ(b.pageBytes(s, 1, 4), b.imagePage(1, 4)) << s;
    }
    EXPECT_EQ(DebugText().find("Page Skip on Blk = 1, Page = 3\n") != std::string::npos, v.skipsAllFF);

    // Asked directly: while programming the page is left out (by the skipping
    // scheme only), while verifying it is delivered.
    std::vector<u8> window(64u * kPageBytes, 0xFF);
    ImagePageInfo info{};
    info.beg_data_p = window.data();
    info.end_data_p = window.data() + window.size() - 1;
    info.num_sectors = 1;
    for (u32 op : {HostOp::PROGRAM, HostOp::VERIFY}) {
        b.host().setCurOp(op);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SET;
        u8* data[4] = {nullptr, nullptr, nullptr, nullptr};
        b.scheme()->PageDataGet(0, 3, mode, data, info);
        EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_GANG);
        const bool left = v.skipsAllFF && op == AlgorithmTypes::PROGRAM;
        EXPECT_EQ(data[0], left ? nullptr : window.data() + 3 * kPageBytes) << op;
    }
}

TEST_P(QmpVariants, WritesItsClassNameWhenDestroyed) {
    {
        bench::SchemeBench b(GetParam().id);
        Prepare(b, {{0, 99, 90}});
        ASSERT_TRUE(b.build());
        bbmgr_platform::RecentDebugWritesClear();
    }
    EXPECT_THAT(DebugText(), ::testing::StartsWith(GetParam().dtor));
}

INSTANTIATE_TEST_SUITE_P(Ids, QmpVariants, ::testing::ValuesIn(kVariants),
                         [](const auto& p) { return std::to_string(p.param.id); });

struct GeometryMarks {
    const char* name;
    u32 id;
    bench::Geometry geo;
    std::vector<u16> marks;  ///< empty: no table for the engine
};

bench::Geometry Geo(u32 mainWords, u32 spareWords, u8 width = 8) {
    bench::Geometry g;
    g.main_words = mainWords;
    g.spare_words = spareWords;
    g.width = width;
    return g;
}

class QmpVariantGeometry : public ::testing::TestWithParam<GeometryMarks> {};

TEST_P(QmpVariantGeometry, SizesItsMarkTableByThePage) {
    const GeometryMarks& c = GetParam();
    bench::SchemeBench b(c.id, c.geo);
    SetForm(b.host(), c.id == 283 ? "MMP" : c.id == 136 ? "IMP" : "QMP", 1, {{0, 99, 90}}, 16);
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    b.build();
    EXPECT_THAT(MarkCodes(b.scheme()), ElementsAreArray(c.marks));
    EXPECT_TRUE(b.host().errors().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QmpVariantGeometry,
    ::testing::Values(GeometryMarks{"Marvell4096", 283, Geo(4096, 224), Codes(225, {{0, 3}, {90, 3}})},
                      GeometryMarks{"MarvellWide", 283, Geo(2048, 112, 16), Codes(113, {{0, 1}, {45, 1}})},
                      GeometryMarks{"InfinionWide", 136, Geo(1024, 32, 16), Codes(55, {{0, 1}, {26, 1}, {27, 1}})},
                      GeometryMarks{"InfinionSmallPageUnused", 136, Geo(512, 16), {}},
                      GeometryMarks{"Omap512", 217, Geo(512, 16), Codes(16, {{0, 3}, {5, 3}})},
                      GeometryMarks{"Omap4096", 217, Geo(4096, 224), Codes(224, {{0, 3}})},
                      GeometryMarks{"OmapOtherPageNoTable", 217, Geo(1024, 32), {}},
                      GeometryMarks{"Humax512", 154, Geo(512, 16), Codes(16, {{0, 3}, {5, 3}})},
                      GeometryMarks{"HumaxOtherPageNoTable", 154, Geo(8192, 448), {}},
                      GeometryMarks{"Harman512", 190, Geo(512, 16), Codes(64, {{0, 3}, {5, 3}})}),
    [](const auto& p) { return std::string(p.param.name); });

// --- Qualcomm Multiple Partition v2.1 ----------------------------------------------------------

constexpr u32 kBlockBytes = 2112 * 64;  // 135168

/// The counted form numbered from 0, with a data offset.
void SetV21(bench::SchemeBench& b, const std::vector<Part>& parts, u32 offset, u32 count = 0) {
    b.setting("QMP Max Partitions", count != 0 ? count : static_cast<u32>(parts.size()));
    b.setting("QMP Data Offset", offset);
    SetForm(b.host(), "QMP", 0, parts, static_cast<u32>(parts.size()));
}

TEST(QmpV21, ADataOffsetOfOneBlockShiftsTheDataAndMapsOntoThePartitionsStart) {
    for (u32 id : {115u, 266u}) {
        SCOPED_TRACE(id);
        bench::SchemeBench b(id);
        SetV21(b, {{0, 99, 90}}, kBlockBytes);
        b.badBlocks(1, {5});
        ASSERT_TRUE(b.build());
        EXPECT_TRUE(b.host().errors().empty());
        EXPECT_EQ(static_cast<BBMgr_QualcommMPF_21*>(b.scheme())->DataOffsetBlocks(), 1u);
        // Block 0 is deselected first, then every block outside the shifted data, ascending.
        EXPECT_THAT(Deselections(b.host()), ElementsAreArray(Cat(Up(0, 0), Cat(Up(0, 0), Up(91, 1023)))));
        EXPECT_EQ(b.host().commits(), 1u);
        ASSERT_EQ(b.powerUp(), 0);
        ASSERT_TRUE(b.program());
        b.expectMap(0, {{1, 0}, {90, 89}});
        b.expectMap(1, {{1, 0}, {5, 4}, {6, 6}, {90, 90}});
        EXPECT_TRUE(b.ok()) << b.report();
        // The offset's own logical block holds no data and has no block anywhere.
        EXPECT_THAT(Translate(b.scheme(), 0), ::testing::Each(kNone));
        // The image's block 1 lands on physical 0.
        EXPECT_EQ(b.pageBytes(0, 0, 0), b.imagePage(1, 0));
    }
}

struct OffsetCase {
    u32 offset;
    bool accepted;
};
class QmpV21Offset : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(QmpV21Offset, OnlyWholeBlocksAreAccepted) {
    bench::SchemeBench b(115);
    SetV21(b, {{0, 99, 90}}, GetParam().offset);
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    b.build();
    if (GetParam().accepted) {
        EXPECT_TRUE(b.host().errors().empty());
        return;
    }
    ASSERT_EQ(b.host().errors().size(), 1u);
    EXPECT_EQ(b.host().errors()[0].code, 553u);
    EXPECT_EQ(b.host().errors()[0].text.value_or(""), "This algorithm only supports data beginning at a block offset.");
    for (u32 blk : {0u, 1u, 50u, 1023u}) EXPECT_FALSE(b.host().selected(1, blk)) << blk;
}

INSTANTIATE_TEST_SUITE_P(Cases, QmpV21Offset,
                         ::testing::Values(OffsetCase{0, true}, OffsetCase{kBlockBytes, true},
                                           OffsetCase{2 * kBlockBytes, true}, OffsetCase{kBlockBytes - 1, false},
                                           OffsetCase{kBlockBytes + 2048, false}, OffsetCase{1, false}));

struct V21Refusal {
    const char* name;
    std::vector<Part> parts;
    u32 offset;
    u32 count;
    std::string text;  ///< a fragment of the error
    const char* missing = nullptr;
};
class QmpV21Refused : public ::testing::TestWithParam<V21Refusal> {};

TEST_P(QmpV21Refused, IsRefusedWithItsTextAndNothingIsSelectedOrMapped) {
    for (auto mode : {bench::BenchHost::ErrorMode::Return, bench::BenchHost::ErrorMode::Throw}) {
        const V21Refusal& c = GetParam();
        bench::SchemeBench b(115);
        SetV21(b, c.parts, c.offset, c.count);
        if (c.count == 0) b.setting("QMP Max Partitions", 0);
        if (c.missing != nullptr) b.host().removeSetting(c.missing);
        b.host().setErrorMode(mode);
        b.build();
        ASSERT_FALSE(b.host().errors().empty());
        EXPECT_EQ(b.host().errors()[0].code, 553u);
        EXPECT_THAT(b.host().errors()[0].text.value_or(""), HasSubstr(c.text));
        ASSERT_NE(b.scheme(), nullptr);
        EXPECT_EQ(b.powerUp(), 0);
        for (u32 blk : {0u, 1u, 10u, 50u, 1023u}) {
            EXPECT_FALSE(b.host().selected(1, blk)) << blk;
            EXPECT_THAT(Translate(b.scheme(), blk), ::testing::Each(kNone));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QmpV21Refused,
    ::testing::Values(
        V21Refusal{"NoPartitions", {}, 0, 0, "Image Error: Number of Partitions set to 0."},
        V21Refusal{"AboveTheLimit", {{0, 99, 90}}, 0, 257, "QMP Max Partitions = 257 is above the 256"},
        V21Refusal{"MissingCount", {{0, 99, 90}}, 0, 1, "Missing parameter: QMP Max Partitions",
                   "QMP Max Partitions"},
        V21Refusal{"MissingOffset", {{0, 99, 90}}, 0, 1, "Missing parameter: QMP Data Offset", "QMP Data Offset"},
        V21Refusal{"MissingPartition0", {{0, 99, 90}}, 0, 1, "Missing parameter: QMP Partition 0 Start",
                   "QMP Partition 0 Start"},
        V21Refusal{"ShiftedDataPastTheEnd", {{0, 99, 100}}, kBlockBytes, 1, "Partition 0 (QMP Partition 0 Length)"},
        V21Refusal{"EndPastTheDevice", {{0, 99, 90}, {100, 1024, 9}}, 0, 2, "Partition End Address exceeds"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(QmpV21, AnUnusedPartitionKeepsNoBlockSelectedWhateverItsLength) {
    bench::SchemeBench b(115);
    SetV21(b, {{10, 49, 30}, {kNone, kNone, 500}}, 0);
    ASSERT_TRUE(b.build());
    EXPECT_TRUE(b.host().errors().empty());
    EXPECT_THAT(Deselections(b.host()), ElementsAreArray(Cat(Up(0, 9), Up(40, 1023))));
    ASSERT_EQ(b.powerUp(), 0);
    EXPECT_THAT(Translate(b.scheme(), 60), ::testing::Each(kNone));
}

TEST(QmpV21, AShortSocketIsReportedWithThePartitionCountedFromZero) {
    bench::SchemeBench b(115);
    SetV21(b, {{0, 9, 9}, {10, 49, 30}}, 0);
    b.badBlocks(2, {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21});
    ASSERT_TRUE(b.build());
    EXPECT_EQ(b.powerUp(), 0);
    EXPECT_THAT(b.host().eventLog(), ::testing::Contains("Not enough blocks in partition 1 on DUT2 \n"));
    ASSERT_EQ(b.host().failReports().size(), 1u);
    EXPECT_EQ(b.host().failReports()[0].mask, 0x04);
}

struct V21Marks {
    const char* name;
    bench::Geometry geo;
    std::optional<u32> position;
    std::map<u32, u16> marks;
    u32 offset = 0;  ///< "QMP Data Offset" (one block of the geometry when non-zero)
};
class QmpV21Marks : public ::testing::TestWithParam<V21Marks> {};

TEST_P(QmpV21Marks, HasSixtyFourCodesWithTheOperatorsBytePosition) {
    const V21Marks& c = GetParam();
    bench::SchemeBench b(115, c.geo);
    SetV21(b, {{0, 99, 90}}, c.offset);
    if (c.position) b.setting("BB Mark position", *c.position);
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    b.build();
    EXPECT_TRUE(b.host().errors().empty());
    EXPECT_THAT(MarkCodes(b.scheme()), ElementsAreArray(Codes(64, c.marks)));
    if (c.offset != 0) {
        EXPECT_EQ(static_cast<BBMgr_QualcommMPF_21*>(b.scheme())->DataOffsetBlocks(), 1u);
        EXPECT_FALSE(b.host().selected(1, 0));
        EXPECT_TRUE(b.host().selected(1, 1));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QmpV21Marks,
    ::testing::Values(V21Marks{"ThisDevice", {}, std::nullopt, {{0, 3}}},
                      V21Marks{"ThisDevicePosition6", {}, 6, {{0, 3}, {6, 3}}},
                      V21Marks{"SmallPage", Geo(512, 16), std::nullopt, {{5, 3}}},
                      // 16 bits: the byte position counts half as many words; one block is
                      // (1024 + 32) words x 64 pages.
                      V21Marks{"Wide", Geo(1024, 32, 16), 6, {{0, 1}, {3, 1}}, (1024 + 32) * 64}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
