// "BBM ZIMG" on the scheme test bench: the table pair and the KFS0/KFS1 heads
// byte for byte against the independent model, the table blocks' choice, the
// refused set-ups, and the read-back of its own tables.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "BBMgrHelpers.h"
#include "bbt/BBMgr_BBM_ZIMG.h"
#include "zimg_l5000_model.h"

namespace {

using namespace zimgtest;
using mpftest::kNone;
using mpftest::SetQmp;

constexpr u32 kId = 75;
const std::vector<Part> kParts = {{0, 9, 8}, {10, 59, 40}, {60, 99, 30}, {100, 1019, 900}};

void Configure(bench::SchemeBench& b, u32 version = 0x0A0B0C0D, u32 total = 20) {
    SetQmp(b, kParts);
    b.setting("ZIMG: SwVersion", version);
    b.setting("ZIMG: TotalBlocks", total);
}

std::set<u32> Set(const std::vector<u32>& v) { return {v.begin(), v.end()}; }

TEST(BbmZimgCodes, WordCrcMatchesTheReferenceAndItsGoldenValues) {
    // Golden values from a separate script of the layout's description.
    std::vector<u8> w(8, 0);
    EXPECT_EQ(Crc32Words(w.data(), 8), 0x4B90B035u);
    const u8 one[4] = {0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(Crc32Words(one, 4), 0x12345678u) << "one word: complemented twice";
    const u8 four[16] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};
    EXPECT_EQ(Crc32Words(four, 16), 0x127585ECu);
    EXPECT_EQ(RefCrcWords({1, 2, 3, 4}), 0x127585ECu);
    EXPECT_EQ(Crc32Words(four, 15), 0xFFFFFFFFu) << "not whole words";
    EXPECT_EQ(Crc32Words(four, 0), 0xFFFFFFFFu);
}

TEST(BbmZimgCodes, SectorSlotIsTheHammingCodeAfmAndTheHalvesParities) {
    std::mt19937 rng(11);
    for (int round = 0; round < 4; ++round) {
        Page page(kPageBytes, 0xFF);
        for (u32 i = 0; i < kMain; ++i) page[i] = static_cast<u8>(rng());
        if (round == 0) std::fill(page.begin(), page.begin() + kMain, 0x00);
        for (bool reversed : {false, true}) {
            Page want = page;
            RefSlots(want, reversed);
            for (u32 k = 0; k < 4; ++k) {
                u8 slot[7];
                BBMgr_BBM_ZIMG::SectorSlot(&page[512 * k], reversed, slot);
                EXPECT_TRUE(std::equal(slot, slot + 7, &want[kMain + 16 * k])) << round << reversed << k;
            }
        }
    }
}

TEST(BbmZimg, TablePairAndHeadsByteForByteWithTheTableBlocksAmongTheLastFour) {
    bench::SchemeBench b(kId);
    Configure(b);
    const std::array<std::vector<u32>, 4> bad = {std::vector<u32>{}, std::vector<u32>{1023, 1021, 5},
                                                 std::vector<u32>{12, 14, 15, 300}, std::vector<u32>{61, 1022}};
    for (unsigned s = 0; s < 4; ++s) b.badBlocks(s, bad[s]);
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    EXPECT_TRUE(b.host().failReports().empty());
    EXPECT_TRUE(b.host().errors().empty());
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        const std::set<u32> bs = Set(bad[s]);
        const u32 mainAt = *TableBlockModel(bs, 0), mirrorAt = *TableBlockModel(bs, 1);
        EXPECT_EQ(b.pageBytes(s, mainAt, 0), ZimgTablePage(bs, true));
        EXPECT_EQ(b.pageBytes(s, mirrorAt, 0), ZimgTablePage(bs, false));
        for (u32 h = 0; h < 2; ++h) {
            const Part& p = kParts[1 + h];
            const std::vector<u8> head = ZimgHead(0x0A0B0C0D, 20, p, bs);
            for (u32 k = 0; k < 3; ++k) {
                const u32 phys = *mpftest::ModelBlock(bs, p, p.start + k);
                for (u32 pg : {0u, 1u, 63u}) EXPECT_EQ(b.pageBytes(s, phys, pg), ZimgHeadPage(head, pg)) << h << k << pg;
            }
        }
    }
    // Blocks 1023 and 1021 bad: main on 1022, mirror on 1020.
    EXPECT_EQ(b.translations().at(1023)[1], 1022u);
    EXPECT_EQ(b.translations().at(1022)[1], 1020u);
    // A socket without bad blocks lists 3, 4, 5, ... after the version.
    auto* z = static_cast<BBMgr_BBM_ZIMG*>(b.scheme());
    EXPECT_EQ(LoadLE32(z->Head(0, 0) + 4), 3u);
    EXPECT_EQ(LoadLE32(z->Head(0, 0) + 8), 4u);
    // Socket 2's bad blocks 12, 14 and 15 move the head's entries (and its data).
    EXPECT_EQ(LoadLE32(z->Head(2, 0)), 0x0A0B0C0Du);
    EXPECT_EQ(LoadLE32(z->Head(2, 0) + 4), 6u) << "logical 13 on physical 16, logical 10 on 10";
}

TEST(BbmZimg, HeadsWithoutEntriesHoldTheVersionAndTheCrcOnly) {
    bench::SchemeBench b(kId);
    Configure(b, 7, 0);
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    auto* z = static_cast<BBMgr_BBM_ZIMG*>(b.scheme());
    const u8* head = z->Head(1, 1);
    EXPECT_EQ(LoadLE32(head), 7u);
    EXPECT_TRUE(std::all_of(head + 4, head + BBMgr_BBM_ZIMG::kHeadBytes - 4, [](u8 v) { return v == 0; }));
    EXPECT_EQ(LoadLE32(head + BBMgr_BBM_ZIMG::kHeadBytes - 4), 0x105FF6F5u) << "golden value of a separate script";
}

TEST(BbmZimg, SelectionHoldsTheDataTheTablesAndTheHeadsOnly) {
    bench::SchemeBench b(kId);
    SetQmp(b, {{0, 9, 8}, {20, 59, 30}, {60, 99, 30}});
    ASSERT_TRUE(b.build());
    const auto& h = b.host();
    for (u32 blk : {0u, 7u, 20u, 49u, 60u, 89u, 1022u, 1023u}) EXPECT_TRUE(h.selected(1, blk)) << blk;
    for (u32 blk : {8u, 19u, 50u, 90u, 500u, 1020u, 1021u}) EXPECT_FALSE(h.selected(1, blk)) << blk;
    auto* z = static_cast<BBMgr_BBM_ZIMG*>(b.scheme());
    EXPECT_EQ(z->Pads()[1], 12u) << "blocks 8 .. 19";
    ASSERT_EQ(b.powerUp(), 0);
    for (u32 blk : {10u, 19u, 500u, 1020u, 1021u}) EXPECT_EQ(mpftest::Translate(b.scheme(), blk)[0], kNone) << blk;
}

struct Refusal {
    const char* name;
    std::vector<Part> parts;
    std::vector<std::pair<const char*, u32>> settings;
    const char* text;  ///< what the error's text begins with
};

class BbmZimgRefused : public ::testing::TestWithParam<Refusal> {};

TEST_P(BbmZimgRefused, NothingIsSelectedMappedOrWritten) {
    const Refusal& r = GetParam();
    bench::SchemeBench b(kId);
    SetQmp(b, r.parts);
    for (const auto& [n, v] : r.settings) b.setting(n, v);
    b.host().setErrorMode(sim::SimHost::ErrorMode::Return);
    ASSERT_TRUE(b.build());
    ASSERT_FALSE(b.host().errors().empty());
    EXPECT_EQ(b.host().errors().front().code, 553u);
    EXPECT_EQ(b.host().errors().front().text.value_or("").rfind(r.text, 0), 0u) << b.host().errors().front().text.value_or("");
    for (u32 blk : {0u, 10u, 60u, 1022u, 1023u}) EXPECT_FALSE(b.host().selected(1, blk)) << blk;
    b.powerUp();
    b.program();
    for (unsigned s = 0; s < 4; ++s) EXPECT_TRUE(b.placed(s).empty()) << s;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BbmZimgRefused,
    ::testing::Values(
        Refusal{"Overlap", {{0, 20, 8}, {10, 59, 40}, {60, 99, 30}}, {}, "Partition overlap."},
        Refusal{"OutOfOrder", {{60, 99, 30}, {10, 59, 40}, {0, 9, 8}}, {}, "Partition overlap."},
        Refusal{"LengthAboveSize", {{0, 9, 11}, {10, 59, 40}, {60, 99, 30}}, {},
                "Partition length exceeds partition size."},
        Refusal{"ReachesTheTables", {{0, 9, 8}, {10, 59, 40}, {60, 1020, 30}}, {}, "There are no enough blocks for BBTs."},
        Refusal{"HeadPartitionLast", {{0, 9, 8}, {10, 59, 40}}, {}, "ZIMG: BlockHeadStartPartition 2:"},
        Refusal{"HeadPartition16", kParts, {{"ZIMG: BlockHeadStartPartition", 16}}, "ZIMG: BlockHeadStartPartition 16"},
        Refusal{"HeadPartition0", kParts, {{"ZIMG: BlockHeadStartPartition", 0}}, "ZIMG: BlockHeadStartPartition 0"},
        Refusal{"HeadPartitionShort", {{0, 9, 8}, {10, 59, 2}, {60, 99, 30}}, {}, "ZIMG: BlockHeadStartPartition 2:"},
        Refusal{"TotalBlocksAboveHead", kParts, {{"ZIMG: TotalBlocks", 32767}}, "ZIMG: TotalBlocks 32767"},
        Refusal{"TotalBlocksPastDevice", kParts, {{"ZIMG: TotalBlocks", 962}}, "ZIMG: TotalBlocks 962"}),
    [](const ::testing::TestParamInfo<Refusal>& p) { return std::string(p.param.name); });

TEST(BbmZimg, OtherPageGeometriesAreRefused) {
    bench::SchemeBench b(kId, mpftest::SmallPage(8));
    Configure(b);
    b.host().setErrorMode(sim::SimHost::ErrorMode::Return);
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.host().errorCodes(), std::vector<u32>{553});
    EXPECT_FALSE(b.host().selected(1, 1023));
    EXPECT_EQ(b.scheme()->GetNumBlocksPreProg(), 0);
}

TEST(BbmZimg, ThreeBadAmongTheLastFourFailsTheSocketInTheProgramOperation) {
    bench::SchemeBench b(kId);
    Configure(b);
    b.badBlocks(3, {1021, 1022, 1023});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    const auto fails = b.host().failReports();
    ASSERT_EQ(fails.size(), 1u);
    EXPECT_EQ(fails[0].op, AlgorithmTypes::PROGRAM);
    EXPECT_EQ(fails[0].mask, 8u);
    EXPECT_EQ(fails[0].address, 1023u);
    EXPECT_EQ(fails[0].data, 1019);
    EXPECT_EQ(mpftest::Translate(b.scheme(), 1023)[3], 1020u);
    EXPECT_EQ(mpftest::Translate(b.scheme(), 1022)[3], kNone) << "no mirror below the tables' room";
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
}

TEST(BbmZimg, PreProgrammedBlocksAreTheTwoTables) {
    bench::SchemeBench b(kId);
    Configure(b);
    b.badBlocks(0, {1023});
    b.host().setErrorMode(sim::SimHost::ErrorMode::Return);
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    u32 phys[4];
    EXPECT_EQ(b.scheme()->GetPreProgBlock(0, phys), 1023u);
    EXPECT_EQ(phys[0], 1022u);
    EXPECT_EQ(b.scheme()->GetPreProgBlock(1, phys), 1022u);
    EXPECT_EQ(phys[0], 1021u);
    EXPECT_TRUE(b.host().eventLogContains("BBMgr_BBM_ZIMG- PreProgram (BB-table) Block # 1022 "));
    b.scheme()->GetPreProgBlock(2, phys);
    ASSERT_FALSE(b.host().errors().empty());
    EXPECT_EQ(b.host().errors().back().text, "GetPreProgBlock =>Paremeter Out of range");
}

// --- read-back ---------------------------------------------------------------------------

struct FirstJob {
    std::unique_ptr<bench::SchemeBench> b;
    explicit FirstJob(const std::array<std::vector<u32>, 4>& bad) : b(std::make_unique<bench::SchemeBench>(kId)) {
        Configure(*b);
        for (unsigned s = 0; s < 4; ++s) b->badBlocks(s, bad[s]);
        EXPECT_TRUE(b->build());
        EXPECT_EQ(b->powerUp(), 0);
        EXPECT_TRUE(b->program());
        EXPECT_TRUE(b->ok()) << b->report();
    }
    /// The devices as programmed; sockets in `fresh` erased; `edit` changes a page read.
    bench::SchemeBench::DeviceReader reader(u8 fresh = 0,
                                            std::function<void(unsigned, u32, std::vector<u8>&)> edit = {}) const {
        return [this, fresh, edit](unsigned s, u32 blk, u32 page) {
            if ((fresh >> s) & 1) return std::vector<u8>{};
            std::vector<u8> bytes = b->pageBytes(s, blk, page);
            if (edit && !bytes.empty()) edit(s, blk, bytes);
            return bytes;
        };
    }
};

std::set<u32> BadInMap(const std::vector<u8>& map, unsigned s) { return mpftest::BadIn(map, s); }

TEST(BbmZimgReadBack, ProgrammedDevicesGiveBackTheirBadBlocksAlsoWithTheTopTwoBad) {
    // Socket 2's tables lie on 1021 and 1020: found only because all four candidates are read.
    const std::array<std::vector<u32>, 4> bad = {std::vector<u32>{1, 50, 51}, std::vector<u32>{},
                                                 std::vector<u32>{1022, 1023, 300}, std::vector<u32>{511}};
    FirstJob first(bad);
    bench::SchemeBench b(kId);
    Configure(b);
    b.devices(first.reader(0, [](unsigned s, u32 blk, std::vector<u8>& bytes) {
        if (s == 3 && blk == 1023) bytes[127] ^= 0x40;  // block 511 reads good unless corrected
    }));
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(BadInMap(b.badBlockMap(), s), Set(bad[s])) << s;
    EXPECT_TRUE(b.host().failReports().empty());
    ASSERT_TRUE(b.program());
    EXPECT_EQ(b.pageBytes(2, 1021, 0), first.b->pageBytes(2, 1021, 0)) << "the same table again";
}

TEST(BbmZimgReadBack, AMirrorAloneServesAndACorruptTableIsRefused) {
    FirstJob first({std::vector<u32>{9}, std::vector<u32>{8}, std::vector<u32>{}, std::vector<u32>{}});
    bench::SchemeBench b(kId);
    Configure(b);
    b.devices(first.reader(0, [](unsigned s, u32 blk, std::vector<u8>& bytes) {
        if (s == 0 && blk == 1023) std::fill(bytes.begin(), bytes.end(), 0xFF);  // main erased
        if (s == 1 && blk == 1023) bytes[2] ^= 0x01, bytes[3] ^= 0x01;           // main: two bits flipped
    }));
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    EXPECT_EQ(BadInMap(b.badBlockMap(), 0), std::set<u32>{9});
    EXPECT_EQ(BadInMap(b.badBlockMap(), 1), std::set<u32>{8}) << "its mirror";
    EXPECT_TRUE(b.host().eventLogContains("BB-TABLE of DUT3 in block 1023 fails its code; table refused"));
    EXPECT_TRUE(b.host().failReports().empty());
}

TEST(BbmZimgReadBack, FreshSocketsBesideProgrammedOnesFailAsMixed) {
    FirstJob first({std::vector<u32>{9}, std::vector<u32>{}, std::vector<u32>{}, std::vector<u32>{}});
    bench::SchemeBench b(kId);
    Configure(b);
    b.devices(first.reader(0x6));
    ASSERT_TRUE(b.build());
    b.powerUp();
    const auto fails = b.host().failReports();
    ASSERT_EQ(fails.size(), 2u);
    EXPECT_EQ(fails[0].mask, 2u);
    EXPECT_EQ(fails[1].mask, 4u);
    for (const auto& f : fails) EXPECT_EQ(f.address, 0x4242u);
    EXPECT_EQ(BadInMap(b.badBlockMap(), 0), std::set<u32>{9});
}

TEST(BbmZimgReadBack, FreshDevicesLeaveTheScanToTheEngine) {
    bench::SchemeBench b(kId);
    Configure(b);
    b.badBlocks(1, {7});
    b.devices([](unsigned, u32, u32) { return std::vector<u8>{}; });
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    EXPECT_EQ(BadInMap(b.badBlockMap(), 1), std::set<u32>{7});
    EXPECT_TRUE(b.host().failReports().empty());
}

TEST(BbmZimgReadBack, ATableMarkingItsOwnBlockBadSteersThatBlocksSelectionByLevel) {
    // A table page whose map marks its own block (1023) bad, as another tool may write it.
    std::set<u32> bad = {1023, 44};
    Page table = ZimgTablePage(bad, true);
    for (u32 level : {1u, 2u}) {
        bench::SchemeBench b(kId);
        Configure(b);
        b.setting("Debug Messages in Eventlog", level);
        b.devices([&](unsigned s, u32 blk, u32 page) {
            return s == 0 && blk == 1023 && page == 0 ? table : std::vector<u8>{};
        });
        ASSERT_TRUE(b.build());
        b.powerUp();
        EXPECT_EQ(BadInMap(b.badBlockMap(), 0), std::set<u32>{44});
        EXPECT_EQ(b.host().selected(1, 1023), level >= 2) << level;
        EXPECT_TRUE(b.host().eventLogContains(level >= 2 ? "Enabling Erase & Program" : "Disabling Erase & Program"));
    }
}

}  // namespace
