// "Qualcomm Multiple Partition style" and its registrations, and through it the
// partition toolkit: the settings reader and its checks, the gap-and-tail
// program selection, the per-socket maps with their shortage report, and the
// special mark table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "mpf/BBMgr_QualcommMPF.h"
#include "mpf_test_util.h"

namespace {

using namespace mpftest;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// --- program selection -------------------------------------------------------------------

struct SelectionCase {
    const char* name;
    std::vector<Part> parts;
    std::vector<u32> deselected;  ///< in call order
};

std::vector<Part> SixteenPartitions() {
    std::vector<Part> parts;
    for (u32 j = 0; j < 16; ++j) parts.push_back({64 * j, 64 * j + 63, 60});
    return parts;
}
std::vector<u32> SixteenDeselected() {
    // Entry 15 deselects the tail, then its gap; entries 14..1 their gaps; entry 0 nothing.
    std::vector<u32> out = Down(15 * 64 + 60, 1023);
    for (u32 j = 15; j >= 1; --j) out = Cat(out, Down(64 * (j - 1) + 60, 64 * j - 1));
    return out;
}

class QmpSelection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(QmpSelection, DeselectsExactlyTheBlocksWithoutDataFromTheTopWithOneCommitPerEntry) {
    bench::SchemeBench b(26);
    SetQmp(b, GetParam().parts);
    b.host().select(1, 5, false);  // the host's own choice inside the data stays
    ASSERT_TRUE(b.build());
    EXPECT_THAT(Deselections(b.host()), ElementsAreArray(GetParam().deselected));
    EXPECT_EQ(b.host().commits(), 16u);
    for (const auto& c : b.host().selectChanges()) {
        EXPECT_EQ(c.kind, 1u) << "the erase selection is not the scheme's";
        EXPECT_FALSE(c.on) << "no block is ever selected";
    }
    EXPECT_FALSE(b.host().selected(1, 5));
    EXPECT_TRUE(b.host().errors().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QmpSelection,
    ::testing::Values(SelectionCase{"OnePartition", {{0, 99, 90}}, Down(90, 1023)},
                      SelectionCase{"TwoPartitions",
                                    {{10, 99, 80}, {100, 199, 90}},
                                    Cat(Cat(Down(190, 1023), Down(90, 99)), Down(0, 9))},
                      SelectionCase{"AllSixteen", SixteenPartitions(), SixteenDeselected()}),
    [](const auto& p) { return std::string(p.param.name); });

// --- maps -----------------------------------------------------------------------------------

TEST(QmpMap, EachSocketSkipsItsOwnBadBlocksInsideThePartition) {
    bench::SchemeBench b(26);
    SetQmp(b, {{10, 99, 80}, {100, 199, 90}});
    b.badBlocks(1, {12, 13});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    b.expectMap(1, {{10, 10}, {11, 11}, {12, 14}, {89, 91}, {100, 100}});
    for (unsigned s : {0u, 2u, 3u}) b.expectMap(s, {{10, 10}, {12, 12}, {89, 89}, {100, 100}});
    EXPECT_TRUE(b.ok()) << b.report();
    for (u32 gap : {0u, 9u, 200u, 1023u}) EXPECT_THAT(Translate(b.scheme(), gap), ::testing::Each(kNone)) << gap;
    // A reserve block that would land in the next partition has no block there.
    EXPECT_EQ(Translate(b.scheme(), 99)[1], kNone);
    EXPECT_EQ(Translate(b.scheme(), 97)[1], 99u);
    EXPECT_TRUE(b.host().failReports().empty());
}

TEST(QmpMap, AgreesWithTheModelOnSeededLayouts) {
    std::mt19937 rng(nandtest::TestSeed());
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        // Three partitions in order, each with a reserve of 2..9 blocks.
        std::vector<Part> parts;
        u32 next = rng() % 8;
        for (int j = 0; j < 3; ++j) {
            const u32 size = 10 + rng() % 60, reserve = 2 + rng() % 8;
            parts.push_back({next, next + size - 1, size - reserve});
            next += size + rng() % 5;
        }
        bench::SchemeBench b(26);
        SetQmp(b, parts);
        std::set<u32> bad[4];
        for (unsigned s = 0; s < 4; ++s) {
            for (int k = 0; k < 6; ++k) bad[s].insert(1 + rng() % (next + 4));
            b.badBlocks(s, {bad[s].begin(), bad[s].end()});
        }
        ASSERT_TRUE(b.build());
        ASSERT_EQ(b.powerUp(), 0);
        ASSERT_TRUE(b.program());
        EXPECT_TRUE(b.ok()) << b.report();
        for (u32 log = 0; log < next + 8; ++log) {
            const std::vector<u32> got = Translate(b.scheme(), log);
            for (unsigned s = 0; s < 4; ++s) {
                std::optional<u32> want;
                for (const Part& p : parts)
                    if (log >= p.start && log <= p.end) want = ModelBlock(bad[s], p, log);
                EXPECT_EQ(got[s], want.value_or(kNone)) << "socket " << s << " logical " << log;
            }
        }
    }
}

struct ShortageCase {
    u32 bad;     ///< bad blocks in the partition's reserve of 10
    bool fails;
};
class QmpShortage : public ::testing::TestWithParam<ShortageCase> {};

TEST_P(QmpShortage, MoreBadBlocksThanTheReserveFailOnlyThatSocket) {
    bench::SchemeBench b(26);
    SetQmp(b, {{10, 99, 80}});
    std::vector<u32> bad;
    for (u32 k = 0; k < GetParam().bad; ++k) bad.push_back(20 + k);
    b.badBlocks(0, bad);
    ASSERT_TRUE(b.build());
    EXPECT_EQ(b.powerUp(), 0);  // the others go on
    if (GetParam().fails) {
        EXPECT_THAT(b.host().eventLog(), ::testing::Contains("Not enough blocks in partition 0 on SKT 4 \n"));
        ASSERT_EQ(b.host().failReports().size(), 1u);
        const auto r = b.host().failReports()[0];
        EXPECT_EQ(r.op, AlgorithmTypes::READ);
        EXPECT_EQ(r.mask, 0x01);
        EXPECT_EQ(r.address, 0u);
        EXPECT_EQ(r.data, 1u);
        EXPECT_EQ(Translate(b.scheme(), 89)[0], kNone);  // the last data block has no room
    } else {
        EXPECT_TRUE(b.host().failReports().empty());
        EXPECT_EQ(Translate(b.scheme(), 89)[0], 99u);
    }
    EXPECT_EQ(Translate(b.scheme(), 20)[0], 20u + GetParam().bad);  // the map is built either way
    EXPECT_EQ(Translate(b.scheme(), 89)[1], 89u);
}

INSTANTIATE_TEST_SUITE_P(Cases, QmpShortage, ::testing::Values(ShortageCase{10, false}, ShortageCase{11, true}));

// --- malformed partition settings ----------------------------------------------------------

struct MalformedCase {
    const char* name;
    std::vector<Part> parts;
    std::vector<std::string> text;  ///< fragments of the error text
    const char* missing = nullptr;  ///< a setting the host lacks
};

class QmpMalformed : public ::testing::TestWithParam<MalformedCase> {
protected:
    /// Builds with the case's settings; the error text raised.
    std::string Build(bench::SchemeBench& b) {
        SetQmp(b, GetParam().parts);
        if (GetParam().missing != nullptr) b.host().removeSetting(GetParam().missing);
        b.build();
        std::string texts;
        for (const auto& e : b.host().errors()) {
            EXPECT_EQ(e.code, 553u);
            EXPECT_EQ(e.file, "..\\BBMgr_QualcommMPF");
            texts += e.text.value_or("") + "\n";
        }
        return texts;
    }
    /// Nothing mapped, nothing left to program, the erase selection untouched.
    void ExpectNothingFromTheTable(bench::SchemeBench& b) {
        for (u32 blk = 0; blk < 1024; ++blk) {
            EXPECT_FALSE(b.host().selected(1, blk)) << blk;
            EXPECT_TRUE(b.host().selected(0, blk)) << blk;
        }
        for (u32 log : {0u, 10u, 50u, 99u, 500u}) EXPECT_THAT(Translate(b.scheme(), log), ::testing::Each(kNone));
    }
};

TEST_P(QmpMalformed, IsRefusedWithItsTextAndNothingIsMappedOrSelected) {
    bench::SchemeBench b(26);
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    const std::string text = Build(b);
    for (const auto& fragment : GetParam().text) EXPECT_THAT(text, HasSubstr(fragment));
    EXPECT_EQ(b.powerUp(), 0);
    ExpectNothingFromTheTable(b);
}

TEST_P(QmpMalformed, AHostThatEndsInitialiseLeavesTheSameState) {
    bench::SchemeBench b(26);
    const std::string text = Build(b);
    EXPECT_THAT(text, HasSubstr(GetParam().text.front()));
    ASSERT_NE(b.scheme(), nullptr);
    EXPECT_EQ(b.powerUp(), 0);
    ExpectNothingFromTheTable(b);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QmpMalformed,
    ::testing::Values(
        MalformedCase{"LengthAboveSize", {{10, 99, 91}}, {"Partition Length is invalid value.", "Partition 1 "}},
        MalformedCase{"Overlapping",
                      {{0, 99, 90}, {99, 199, 10}},
                      {"out of order or overlapping", "Partition 2 starts at block 99"}},
        MalformedCase{"OutOfOrder", {{100, 199, 10}, {0, 99, 90}}, {"out of order or overlapping", "Partition 2 "}},
        MalformedCase{"UsedAfterUnused",
                      {{kNone, kNone, 0}, {0, 99, 90}},
                      {"Partition 2 is used after the unused partition 1"}},
        MalformedCase{"EndAtTheDevice",
                      {{0, 1024, 10}},
                      {"Partition End Address exceeds device size.", "Partition 1 (QMP Partition 1 End)"}},
        MalformedCase{"EndPastTheDevice", {{0, 99, 90}, {100, 5000, 10}}, {"Partition 2 (QMP Partition 2 End)"}},
        MalformedCase{"UsedWithoutEnd", {{10, kNone, 0}}, {"Partition End Address exceeds device size."}},
        MalformedCase{"UnusedEndPastTheDevice",
                      {{0, 99, 90}, {kNone, 2000, 0}},
                      {"Partition End Address exceeds device size.", "Partition 2 "}},
        MalformedCase{"StartAfterEnd", {{50, 40, 0}}, {"Partition Start Address is invalid value.", "Partition 1 "}},
        MalformedCase{"NoPartitionUsed",
                      {},
                      {"No partition is used:", "every QMP Partition 1 Start is 0xFFFFFFFF (unused): nothing would be programmed"}},
        MalformedCase{"MissingSetting",
                      {{0, 99, 90}, {100, 199, 90}},
                      {"Missing parameter: QMP Partition 2 End"},
                      "QMP Partition 2 End"}),
    [](const auto& p) { return std::string(p.param.name); });

// --- the special mark table -------------------------------------------------------------------

struct MarkCase {
    const char* name;
    bench::Geometry geo;
    u32 valid, offset, masks;
    u32 codes;                       ///< entries, the end code last
    std::map<u32, u16> marks;        ///< entries other than SPBBMARK_SKIP, the end code aside
    bool refused = false;            ///< the offset is refused with 553
};

class QmpMarkTable : public ::testing::TestWithParam<MarkCase> {};

TEST_P(QmpMarkTable, HoldsTheDefaultMarksAndTheOperatorsPosition) {
    const MarkCase& c = GetParam();
    bench::SchemeBench b(26, c.geo);
    SetQmp(b, {{0, 99, 90}});
    b.setting("Special BB Mark Valid", c.valid).setting("Bad Block Marker Offset", c.offset);
    b.setting("Bad Block Mark Masks", c.masks);
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    b.build();
    std::vector<u16> want(c.codes, 0);
    want.back() = 0x000F;
    for (const auto& [at, code] : c.marks) want[at] = code;
    EXPECT_THAT(MarkCodes(b.scheme()), ElementsAreArray(want));
    if (c.refused) {
        ASSERT_EQ(b.host().errors().size(), 1u);
        EXPECT_EQ(b.host().errors()[0].code, 553u);
        EXPECT_THAT(b.host().errors()[0].text.value_or(""), HasSubstr("Bad Block Marker Offset"));
    } else {
        EXPECT_TRUE(b.host().errors().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QmpMarkTable,
    ::testing::Values(MarkCase{"ThisDeviceOffset6", {}, 1, 6, 0, 64, {{0, 3}, {6, 3}}},
                      MarkCase{"ThisDeviceNotValid", {}, 0, 6, 0, 64, {{0, 3}}},
                      MarkCase{"ThisDeviceLastRoom", {}, 1, 62, 0, 64, {{0, 3}, {62, 3}}},
                      MarkCase{"ThisDeviceOffsetOnTheEndCode", {}, 1, 63, 0, 64, {{0, 3}}, true},
                      MarkCase{"ThisDeviceOffsetFarOut", {}, 1, 0xFFFFFFFFu, 0, 64, {{0, 3}}, true},
                      MarkCase{"Narrow512", SmallPage(8), 0, 0, 0, 16, {{0, 3}, {5, 3}}},
                      MarkCase{"Wide512Masks2", SmallPage(16), 1, 2, 2, 16, {{0, 5}, {2, 5}, {5, 5}}},
                      MarkCase{"Wide512Masks1", SmallPage(16), 1, 2, 1, 16, {{0, 3}, {2, 3}, {5, 3}}},
                      MarkCase{"Wide512NoMask", SmallPage(16), 1, 2, 0, 16, {{0, 1}, {2, 1}, {5, 1}}},
                      MarkCase{"Wide512OffsetRefused", SmallPage(16), 1, 15, 2, 16, {{0, 1}, {5, 1}}, true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(QmpMarkTable, AnUnsupportedPageSizeHasNoTable) {
    bench::Geometry g;
    g.main_words = 1024;
    g.spare_words = 32;
    bench::SchemeBench b(26, g);
    SetQmp(b, {{0, 99, 90}});
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    b.build();
    EXPECT_FALSE(b.scheme()->HasSpecialBBmark());
    ASSERT_EQ(b.host().errors().size(), 1u);
    EXPECT_EQ(b.host().errors()[0].text.value_or(""), "Page Size is not supported");
}

// --- host memory -------------------------------------------------------------------------------

TEST(QmpHostMemory, WithoutMemoryForTheMapsNoBlockIsTranslated) {
    bench::SchemeBench b(26);
    SetQmp(b, {{0, 99, 90}});
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    b.host().failAllocSize(1024 * 4);
    b.build();
    ASSERT_EQ(b.host().errors().size(), 1u);
    EXPECT_THAT(b.host().errors()[0].text.value_or(""), HasSubstr("partition maps"));
    EXPECT_EQ(b.powerUp(), 0);
    EXPECT_THAT(Translate(b.scheme(), 10), ::testing::Each(kNone));
    EXPECT_TRUE(b.scheme()->HasSpecialBBmark());
}

TEST(QmpHostMemory, WithoutMemoryForTheMarkTableTheSchemeAnswersNone) {
    bench::SchemeBench b(26);
    SetQmp(b, {{0, 99, 90}});
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    b.host().failAllocSize(64 * 2);
    b.build();
    EXPECT_FALSE(b.scheme()->HasSpecialBBmark());
    EXPECT_EQ(b.scheme()->GetSpecialBBmark(), nullptr);
    ASSERT_EQ(b.powerUp(), 0);
    EXPECT_EQ(Translate(b.scheme(), 10)[0], 10u);
}

}  // namespace
