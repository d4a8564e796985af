// "Generic Multiple Partition" and the schemes on it ("X-Loader Skip", "NFC
// MPF"): only the partitions' data blocks selected, the bounds of the settings,
// the per-socket maps, and the two mark patterns.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mpf_test_util.h"

namespace {

using namespace mpftest;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

/// The three schemes place the image alike.
class GenericFamily : public ::testing::TestWithParam<u32> {};

TEST_P(GenericFamily, OnlyTheDataBlocksAreSelectedWhateverTheHostHad) {
    bench::SchemeBench b(GetParam());
    SetQmp(b, {{0, 99, 90}, {200, 299, 50}});
    b.host().select(1, 5, false);   // inside the data: selected again
    b.host().select(0, 7, false);   // the erase selection is the host's
    ASSERT_TRUE(b.build());
    EXPECT_THAT(Deselections(b.host()), ElementsAreArray(Up(0, 1023)));
    for (u32 blk = 0; blk < 1024; ++blk) {
        const bool data = blk <= 89 || (blk >= 200 && blk <= 249);
        EXPECT_EQ(b.host().selected(1, blk), data) << blk;
    }
    EXPECT_FALSE(b.host().selected(0, 7));
    EXPECT_EQ(b.host().commits(), 0u);
}

TEST_P(GenericFamily, EachSocketSkipsItsOwnBadBlocksInsideThePartition) {
    bench::SchemeBench b(GetParam());
    SetQmp(b, {{10, 99, 80}, {100, 199, 90}});
    b.badBlocks(1, {12});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    b.expectMap(1, {{11, 11}, {12, 13}, {89, 90}, {100, 100}});
    for (unsigned s : {0u, 2u, 3u}) b.expectMap(s, {{12, 12}, {89, 89}});
    EXPECT_TRUE(b.ok()) << b.report();
    EXPECT_THAT(Translate(b.scheme(), 5), ::testing::Each(kNone));
    EXPECT_THAT(Translate(b.scheme(), 300), ::testing::Each(kNone));
}

TEST_P(GenericFamily, AShortSocketGetsTheDutLine) {
    bench::SchemeBench b(GetParam());
    SetQmp(b, {{10, 19, 8}});
    b.badBlocks(2, {11, 12, 13});
    ASSERT_TRUE(b.build());
    EXPECT_EQ(b.powerUp(), 0);
    EXPECT_THAT(b.host().eventLog(), ::testing::Contains("Not enough blocks in partition 0 on DUT2 \n"));
    ASSERT_EQ(b.host().failReports().size(), 1u);
    EXPECT_EQ(b.host().failReports()[0].mask, 0x04);
}

struct BoundCase {
    const char* name;
    Part part;
    const char* error;  ///< null: accepted
};
class GenericBounds : public ::testing::TestWithParam<BoundCase> {};

TEST_P(GenericBounds, DataUpToTheDeviceEndIsAcceptedOneMoreIsRefused) {
    for (u32 id : {116u, 114u}) {
        SCOPED_TRACE(id);
        bench::SchemeBench b(id);
        b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
        SetQmp(b, {GetParam().part});
        b.build();
        if (GetParam().error == nullptr) {
            EXPECT_TRUE(b.host().errors().empty());
            EXPECT_TRUE(b.host().selected(1, 1023));
            EXPECT_FALSE(b.host().selected(1, 999));
        } else {
            ASSERT_EQ(b.host().errors().size(), 1u);
            EXPECT_THAT(b.host().errors()[0].text.value_or(""), HasSubstr(GetParam().error));
            EXPECT_EQ(b.host().errors()[0].file, "..\\BBMgr_GenericMPF");
            EXPECT_FALSE(b.host().selected(1, 1023));
            EXPECT_FALSE(b.host().selected(1, 1000));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GenericBounds,
                         ::testing::Values(BoundCase{"StartPlusLengthIsTheDevice", {1000, 1023, 24}, nullptr},
                                           BoundCase{"OneMore", {1000, 1023, 25}, "Partition Length is invalid value."},
                                           BoundCase{"EndAtTheDevice", {1000, 1024, 24},
                                                     "Partition End Address exceeds device size."}),
                         [](const auto& p) { return std::string(p.param.name); });

INSTANTIATE_TEST_SUITE_P(Ids, GenericFamily, ::testing::Values(116u, 114u, 129u),
                         [](const auto& p) { return std::to_string(p.param); });

// --- mark patterns -------------------------------------------------------------------------------

TEST(GenericMarkPattern, SmallPagesCompareSpareWordsZeroAndFive) {
    for (u8 width : {u8{8}, u8{16}}) {
        bench::SchemeBench b(116, SmallPage(width));
        SetQmp(b, {{0, 99, 90}});
        ASSERT_TRUE(b.build());
        const u16 c = width == 8 ? 3 : 1;
        EXPECT_THAT(MarkCodes(b.scheme()), ElementsAreArray(std::vector<u16>{c, 0, 0, 0, 0, c, 0x000F}));
    }
    bench::SchemeBench large(116);
    SetQmp(large, {{0, 99, 90}});
    ASSERT_TRUE(large.build());
    EXPECT_FALSE(large.scheme()->HasSpecialBBmark());
    EXPECT_FALSE(large.scheme()->FillBadBlocksWithZeros());
}

TEST(NfcMarkPattern, IsUsedOnEveryPageSizeWithItsSecondMarkAtSpareByte53) {
    bench::SchemeBench b(129);
    SetQmp(b, {{0, 99, 90}});
    ASSERT_TRUE(b.build());
    ASSERT_TRUE(b.scheme()->HasSpecialBBmark());
    std::vector<u16> want(64, 0);
    want[0] = 3;
    want[53] = 3;
    want[54] = 0x000F;
    const u16* got = b.scheme()->GetSpecialBBmark();
    EXPECT_THAT(std::vector<u16>(got, got + 64), ElementsAreArray(want));
    EXPECT_TRUE(b.scheme()->FillBadBlocksWithZeros());

    bench::SchemeBench wide(129, SmallPage(16));
    SetQmp(wide, {{0, 99, 90}});
    ASSERT_TRUE(wide.build());
    EXPECT_THAT(MarkCodes(wide.scheme()), ElementsAreArray(std::vector<u16>{1, 0, 0, 0, 0, 1, 0x000F}));
}

}  // namespace
