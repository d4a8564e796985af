// "UBIFS Multiple Partition Style": the partition table from the image's first
// block, checked whole before use; data on each record's physical range; the
// template page on page 0 of every reserve block of a UBI record.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "BBMgrHelpers.h"
#include "mpf/BBMgr_UBIFS.h"
#include "mpf_test_util.h"

namespace {

using namespace mpftest;
using ::testing::HasSubstr;
using bench::u64;

constexpr u32 kPageBytes = 2112;
constexpr u32 kBlockBytes = kPageBytes * 64;

struct Rec {
    u32 lstart, lsize, pstart, psize;
    bool ubi;
};

/// An image whose block 0 is the header of `recs` (count `count`, default their
/// number); templates carry 0xA0 + k, data blocks a pattern of their block.
class UbiImage {
public:
    UbiImage(std::vector<Rec> recs, bool wide = false, std::optional<u32> count = std::nullopt)
        : m_header(kBlockBytes, 0xFF) {
        StoreLE32(&m_header[4], count.value_or(static_cast<u32>(recs.size())));
        u8 records[240] = {};
        for (u32 k = 0; k < recs.size() && k < 15; ++k) {
            StoreLE32(records + 16 * k, recs[k].lstart);
            StoreLE32(records + 16 * k + 4, recs[k].lsize);
            StoreLE32(records + 16 * k + 8, recs[k].pstart);
            StoreLE32(records + 16 * k + 12, recs[k].psize);
            m_header[752 + k] = recs[k].ubi ? 1 : 0;
        }
        if (wide) SwapBuff(records, sizeof records);
        std::memcpy(&m_header[512], records, sizeof records);
        for (u32 k = 0; k < 15; ++k)
            for (u32 i = 0; i < kPageBytes; ++i) m_header[(k + 1) * kPageBytes + i] = static_cast<u8>(0xA0 + k + i);
        // Page 0's tail beyond the flags and before the templates stays 0xFF.
        for (u32 i = 0; i < 4; ++i) m_header[i] = 0x55;
    }
    u8 operator()(u64 at) const {
        if (at < kBlockBytes) return m_header[at];
        return static_cast<u8>(at / kPageBytes * 3 + at % 251);
    }
    std::vector<u8> templatePage(u32 k) const {
        return {m_header.begin() + (k + 1) * kPageBytes, m_header.begin() + (k + 2) * kPageBytes};
    }
    std::vector<u8>& header() { return m_header; }

private:
    std::vector<u8> m_header;
};

const std::vector<Rec> kTwo = {{0, 10, 1, 20, true}, {10, 5, 21, 10, false}};

struct Built {
    bench::SchemeBench bench;
    explicit Built(const UbiImage& image, bench::Geometry g = {}) : bench(282, g) {
        bench.imageGenerator([image](u64 at) { return image(at); });
    }
    BBMgr_UBIFSMPF* scheme() { return static_cast<BBMgr_UBIFSMPF*>(bench.scheme()); }
};

TEST(Ubifs, TwoRecordsPlaceDataAndReserveTemplatesFromTheHeader) {
    const UbiImage image(kTwo);
    Built t(image);
    auto& b = t.bench;
    b.badBlocks(1, {5}).badBlocks(2, {22}).badBlocks(3, {21, 22, 23, 24, 25, 26});
    b.host().select(1, 13, false);  // a non-UBI record's data keep the host's choice
    ASSERT_TRUE(b.build());
    EXPECT_TRUE(b.host().errors().empty());
    EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 1024u);
    EXPECT_FALSE(b.scheme()->HasSpecialBBmark());
    for (u32 blk = 0; blk < 1024; ++blk) {
        const bool want = blk >= 1 && blk <= 25 && blk != 13;
        EXPECT_EQ(b.host().selected(1, blk), want) << blk;
    }
    bbmgr_platform::RecentDebugWritesClear();
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    // Data: 1-10 onto 1-10, 11-15 onto 21-25; reserve 16-25 onto 11-20.
    b.expectMap(0, {{1, 1}, {10, 10}, {11, 21}, {15, 25}, {16, 11}, {25, 20}});
    // Bad 5: logical 5 -> 6, 10 -> 11, the reserve from 12; its last block has no place.
    b.expectMap(1, {{4, 4}, {5, 6}, {10, 11}, {16, 12}, {24, 20}, {25, kNone}});
    b.expectMap(2, {{11, 21}, {12, 23}, {15, 26}});
    // Six bad blocks in a reserve of five: the last data block has no place, the socket is reported.
    b.expectMap(3, {{11, 27}, {14, 30}, {15, kNone}});
    EXPECT_TRUE(b.ok()) << b.report();
    EXPECT_THAT(b.host().eventLog(), ::testing::Contains("Not enough blocks in partition 1 on SKT 1 \n"));
    ASSERT_EQ(b.host().failReports().size(), 1u);
    EXPECT_EQ(b.host().failReports()[0].mask, 0x08);
    EXPECT_THAT(DebugText(), HasSubstr("Skip to program on skt 1: block_num == 25 && page_num == 0\n"));
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        const u32 first = s == 1 ? 12 : 11;
        for (u32 phys = first; phys <= 20; ++phys) {
            EXPECT_EQ(b.pageBytes(s, phys, 0), image.templatePage(0)) << phys;
            for (u32 page = 1; page < 64; ++page) EXPECT_TRUE(b.pageBytes(s, phys, page).empty()) << phys;
        }
    }
    EXPECT_EQ(b.translations().count(0), 0u) << "the header block is not programmed";
    EXPECT_EQ(b.pageBytes(0, 21, 3), b.imagePage(11, 3));
    EXPECT_EQ(b.pageBytes(1, 6, 0), b.imagePage(5, 0));
}

TEST(Ubifs, SixteenBitDevicesReadTheRecordsInSwappedPairs) {
    bench::Geometry g;
    g.width = 16;
    g.main_words = 1024;
    g.spare_words = 32;
    const UbiImage image(kTwo, true);
    Built t(image, g);
    ASSERT_TRUE(t.bench.build());
    EXPECT_TRUE(t.bench.host().errors().empty());
    const mpf::UbiLayout& l = t.scheme()->layout();
    ASSERT_EQ(l.count, 2u);
    EXPECT_EQ(l.rec[0].psize, 20u);
    EXPECT_EQ(l.rec[1].pstart, 21u);
    EXPECT_EQ(l.reserveFirst[0], 16u);
    EXPECT_EQ(l.reserveEnd[0], 26u);
}

TEST(Ubifs, ARecordOfNoDataEndsTheTable) {
    const UbiImage image({{0, 10, 1, 20, true}, {10, 0, 0, 0, true}, {99, 99, 99, 99, true}});
    Built t(image);
    ASSERT_TRUE(t.bench.build());
    EXPECT_TRUE(t.bench.host().errors().empty());
    EXPECT_EQ(t.scheme()->layout().count, 1u);
    EXPECT_EQ(t.scheme()->layout().totalEnd, 21u);
}

struct Malformed {
    const char* name;
    std::vector<Rec> recs;
    std::optional<u32> count;
    std::string text;
    u32 imgBlocks = 1024;
    std::function<void(std::vector<u8>&)> edit = nullptr;
};

class UbifsMalformed : public ::testing::TestWithParam<Malformed> {};

TEST_P(UbifsMalformed, IsRefusedWithItsTextAndNothingIsSelectedMappedOrWritten) {
    for (auto mode : {bench::BenchHost::ErrorMode::Return, bench::BenchHost::ErrorMode::Throw}) {
        const Malformed& c = GetParam();
        UbiImage image(c.recs, false, c.count);
        bench::Geometry g;
        g.img_blocks = c.imgBlocks;
        Built t(image, g);
        auto& b = t.bench;
        if (c.edit) {
            std::vector<u8> bytes = image.header();
            c.edit(bytes);
            b.host().setImage(bytes);
        }
        b.host().setErrorMode(mode);
        b.build();
        ASSERT_EQ(b.host().errors().size(), 1u);
        EXPECT_EQ(b.host().errors()[0].code, 553u);
        EXPECT_EQ(b.host().errors()[0].file, "..\\BBMgr_UBIFS");
        EXPECT_THAT(b.host().errors()[0].text.value_or(""), HasSubstr(c.text));
        ASSERT_NE(b.scheme(), nullptr);
        for (u32 blk = 0; blk < 1024; ++blk) EXPECT_FALSE(b.host().selected(1, blk)) << blk;
        EXPECT_EQ(b.powerUp(), 0);
        for (u32 log : {0u, 1u, 5u, 16u, 500u}) EXPECT_THAT(Translate(b.scheme(), log), ::testing::Each(kNone));
        b.program();
        for (unsigned s = 0; s < 4; ++s) EXPECT_TRUE(b.placed(s).empty());
        EXPECT_TRUE(b.ok()) << b.report();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UbifsMalformed,
    ::testing::Values(
        Malformed{"CountZero", kTwo, 0, "Image Error: Number of Partitions set to 0."},
        Malformed{"CountAboveTheRecords", kTwo, 16, "partition count 16 is above the 15 records"},
        Malformed{"CountFarOut", kTwo, 0x01000000, "partition count 16777216"},
        Malformed{"FirstRecordEmpty", {{0, 0, 1, 20, true}}, std::nullopt, "record 0 has LSize 0"},
        Malformed{"PhysicalBelowLogical", {{0, 10, 1, 9, true}}, std::nullopt, "record 0: PSize 9 is below LSize 10"},
        Malformed{"PhysicalPastTheDevice",
                  {{0, 10, 1, 20, true}, {10, 5, 1020, 10, false}},
                  std::nullopt,
                  "record 1: PStart 1020 + PSize 10 reaches past the device's 1024 blocks"},
        Malformed{"PhysicalWraps", {{0, 10, 0xFFFFFFF0u, 0x20, true}}, std::nullopt, "record 0: PStart 4294967280"},
        Malformed{"LogicalGap",
                  {{0, 10, 1, 20, true}, {11, 5, 21, 10, false}},
                  std::nullopt,
                  "record 1: LStart 11 is not 10"},
        Malformed{"LogicalOutOfOrder",
                  {{10, 5, 21, 10, false}, {0, 10, 1, 20, true}},
                  std::nullopt,
                  "record 0: LStart 10 is not 0"},
        Malformed{"DataPastTheImage", {{0, 150, 0, 200, false}}, std::nullopt, "LSize 150 reaches past the image's 100",
                  100},
        Malformed{"ReserveOutsideTheImage", {{0, 10, 0, 200, true}}, std::nullopt,
                  "record 0: PSize 200 leaves a reserve (logical blocks 11-200) past the image's 100", 100},
        Malformed{"Overlap",
                  {{0, 10, 1, 20, true}, {10, 5, 20, 10, false}},
                  std::nullopt,
                  "record 1: PStart 20 + PSize 10 overlaps record 0 (blocks 1-20)"},
        Malformed{"ShortImage", kTwo, std::nullopt, "the image holds 8 of the 15 bytes at offset 752", 1024,
                  [](std::vector<u8>& bytes) { bytes.resize(760); }},
        Malformed{"ShortTemplate", kTwo, std::nullopt, "bytes at offset 2112", 1024,
                  [](std::vector<u8>& bytes) { bytes.resize(2112 + 100); }}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
