// "Generic MPF NFC_IMX_ECC & BBT" (173) and the table read-back at power-up:
// program selection, the table block walk, the table page against a model of
// its bytes, and the read-back of the tables earlier jobs left on the devices.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <map>

#include "Imx31Ecc.h"
#include "mpf/BBMgr_GMPF_NFC_IMX_ECC_BBT.h"
#include "mpf_test_util.h"

namespace {

using namespace mpftest;
using bench::u64;
using ::testing::HasSubstr;

constexpr u32 kPageBytes = 2112;
constexpr u32 kLast = 1023;

/// An image whose last block's page 0 begins with the table template.
u8 ImageByte(u64 offset) {
    const u64 tablePage = u64(kLast) * 64 * kPageBytes;
    static constexpr u8 kTemplate[6] = {'B', 'b', 't', '0', 0x01, 0xFF};
    if (offset >= tablePage && offset < tablePage + 6) return kTemplate[offset - tablePage];
    return static_cast<u8>(offset * 7 + 3);
}

void SetUp173(bench::SchemeBench& b, const std::vector<Part>& parts = {{0, 19, 10}, {20, 1023, 900}}) {
    SetQmp(b, parts);
    b.imageGenerator(ImageByte);
}

/// The table page the target expects for a socket: the image page with the map
/// in bytes 0..511, "Bbt0" 01 FF at 512, the two controller codes at 518..522.
std::vector<u8> ModelTablePage(const std::vector<u8>& image, const std::vector<u32>& bad) {
    std::vector<u8> p = image;
    std::fill(p.begin(), p.begin() + 512, 0xFF);
    for (u32 b : bad) p[b / 4] &= static_cast<u8>(~(3u << (2 * (b % 4))));
    const u8 sig[6] = {'B', 'b', 't', '0', 0x01, 0xFF};
    std::memcpy(&p[512], sig, 6);
    const u32 main = make_ecc_512byte(p.data());
    const u32 s = make_ecc_3byte(&p[512]);
    p[518] = u8(main), p[519] = u8(main >> 8), p[520] = u8(main >> 16), p[521] = u8(s), p[522] = u8(s >> 8);
    return p;
}

TEST(GmpfNfcBbt, SelectsTheDataBlocksAndTheTableBlockOnly) {
    bench::SchemeBench b(173);
    SetUp173(b);
    ASSERT_TRUE(b.build());
    for (u32 blk = 0; blk < 1024; ++blk) {
        const bool data = blk < 10 || (blk >= 20 && blk < 920) || blk == kLast;
        EXPECT_EQ(b.host().selected(1, blk), data) << blk;
    }
    EXPECT_TRUE(b.host().errors().empty());
    EXPECT_TRUE(b.host().eventLogContains("BBMgr_GMPF_NFC_IMX_ECC_BBT was built on "));
    EXPECT_EQ(MarkCodes(b.scheme()).size(), 64u);
    EXPECT_EQ(MarkCodes(b.scheme())[0], SPBBMARK_LOW_AND);
}

struct WalkCase {
    const char* name;
    std::vector<Part> parts;
    std::vector<u32> bad;  ///< socket 1's
    u32 table;             ///< where logical 1023 lands on socket 1 (kNone: failed)
};

class GmpfNfcBbtWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(GmpfNfcBbtWalk, PutsTheTableOnTheHighestGoodBlockAboveTheLastPartitionsData) {
    const WalkCase& c = GetParam();
    bench::SchemeBench b(173);
    SetUp173(b, c.parts);
    b.badBlocks(1, c.bad);
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    EXPECT_EQ(Translate(b.scheme(), kLast)[1], c.table);
    const auto fails = b.host().failReports();
    if (c.table == kNone) {
        const auto table = std::find_if(fails.begin(), fails.end(),
                                        [](const auto& f) { return f.mask == 0x2 && f.data == 0x4444; });
        ASSERT_NE(table, fails.end());
        EXPECT_EQ(table->address, static_cast<u32>(c.bad.size()));
        EXPECT_TRUE(b.host().eventLogContains("Too many bad ("));
    } else {
        EXPECT_TRUE(fails.empty());
        EXPECT_EQ(Translate(b.scheme(), kLast)[0], kLast);
        u32 phys[4];
        EXPECT_EQ(b.scheme()->GetPreProgBlock(0, phys), kLast);
        EXPECT_EQ(phys[1], c.table);
        EXPECT_EQ(b.scheme()->GetNumBlocksPreProg(), 1);
        if (c.table != kLast) {
            EXPECT_TRUE(b.host().eventLogContains("Mapped socket: 3  BB/PP-table blocks to: " +
                                                  std::to_string(c.table) + " "));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GmpfNfcBbtWalk,
    ::testing::Values(WalkCase{"NoBadBlocks", {{0, 19, 10}, {20, 1023, 900}}, {}, kLast},
                      WalkCase{"TopTwoBad", {{0, 19, 10}, {20, 1023, 900}}, {1022, 1023}, 1021},
                      WalkCase{"BadBelowTheTopOnly", {{0, 19, 10}, {20, 1023, 900}}, {1000, 1021}, kLast},
                      // The reserve is used up: the walk never enters the data blocks.
                      WalkCase{"ReserveUsedUp", {{0, 19, 10}, {20, 1023, 1002}}, {1022, 1023}, kNone},
                      WalkCase{"DataReachTheEnd", {{0, 19, 10}, {20, 1023, 1004}}, {1023}, kNone},
                      WalkCase{"OneBlockPartition", {{0, 1022, 1000}, {1023, 1023, 1}}, {}, kNone}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(GmpfNfcBbt, TablePageCarriesEachSocketsMapSignatureAndCodes) {
    bench::SchemeBench b(173);
    SetUp173(b);
    b.badBlocks(0, {5, 6}).badBlocks(2, {1023, 1022, 700});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    const std::vector<u8> image = b.imagePage(kLast, 0);
    const std::map<unsigned, std::pair<u32, std::vector<u32>>> sockets = {
        {0, {kLast, {5, 6}}}, {1, {kLast, {}}}, {2, {1021, {700, 1022, 1023}}}, {3, {kLast, {}}}};
    for (const auto& [s, where] : sockets) {
        const std::vector<u8> got = b.pageBytes(s, where.first, 0);
        EXPECT_EQ(got, ModelTablePage(image, where.second)) << "socket " << s;
        EXPECT_EQ(b.pageBytes(s, where.first, 1), b.imagePage(kLast, 1)) << "the other pages are the image's";
    }
    EXPECT_EQ(b.pageBytes(0, kLast, 0)[1], 0xC3);
}

TEST(GmpfNfcBbt, AnImageWithoutTheTemplateProgramsNoTablePage) {
    for (auto mode : {sim::SimHost::ErrorMode::Return, sim::SimHost::ErrorMode::Throw}) {
        bench::SchemeBench b(173);
        SetQmp(b, {{0, 19, 10}, {20, 1023, 900}});
        b.host().setErrorMode(mode);
        ASSERT_TRUE(b.build());
        ASSERT_EQ(b.powerUp(), 0);
        b.program();
        ASSERT_FALSE(b.host().errors().empty());
        EXPECT_EQ(b.host().errors().back().code, 552u);
        EXPECT_EQ(b.host().errors().back().text, "Bbt0 Signature not found in image.bin");
        EXPECT_TRUE(b.host().eventLogContains("BB-TABLE not found in image.bin - 0"));
        for (unsigned s = 0; s < 4; ++s) EXPECT_TRUE(b.pageBytes(s, kLast, 0).empty()) << s;
    }
}

TEST(GmpfNfcBbt, RefusedPartitionsProgramNothing) {
    bench::SchemeBench b(173);
    SetQmp(b, {{0, 19, 10}, {kNone, kNone, 0}, {30, 40, 5}});
    b.host().setErrorMode(sim::SimHost::ErrorMode::Return);
    ASSERT_TRUE(b.build());
    EXPECT_EQ(b.host().errorCodes(), std::vector<u32>{553});
    for (u32 blk : {0u, 30u, kLast}) EXPECT_FALSE(b.host().selected(1, blk)) << blk;
}

// --- read-back -----------------------------------------------------------------------------------

/// A first job: programs four sockets with these bad blocks.
struct FirstJob {
    std::unique_ptr<bench::SchemeBench> b;
    explicit FirstJob(const std::array<std::vector<u32>, 4>& bad) : b(std::make_unique<bench::SchemeBench>(173)) {
        SetUp173(*b);
        for (unsigned s = 0; s < 4; ++s) b->badBlocks(s, bad[s]);
        EXPECT_TRUE(b->build());
        EXPECT_EQ(b->powerUp(), 0);
        EXPECT_TRUE(b->program());
        EXPECT_TRUE(b->ok()) << b->report();
    }
    bench::SchemeBench::DeviceReader reader(u8 fresh = 0) const {
        return [this, fresh](unsigned s, u32 blk, u32 page) {
            return (fresh >> s) & 1 ? std::vector<u8>{} : b->pageBytes(s, blk, page);
        };
    }
};

std::set<u32> BadInMap(const std::vector<u8>& map, unsigned s) {
    std::set<u32> out;
    for (u32 blk = 0; blk < map.size(); ++blk)
        if ((map[blk] >> s) & 1) out.insert(blk);
    return out;
}

TEST(GmpfNfcBbtReadBack, FreshDevicesAnswerNoTableAndTheEngineScans) {
    bench::SchemeBench b(173);
    SetUp173(b);
    b.badBlocks(1, {7});
    b.devices([](unsigned, u32, u32) { return std::vector<u8>{}; });
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    EXPECT_TRUE(b.host().eventLogContains("GMPF_NFC_IMX_ECC- Searching BBTABLE pageindex:#0 800"));
    EXPECT_FALSE(b.scheme()->BB_GetBadBlockInfo(std::vector<u8>(1024).data()));
    EXPECT_EQ(BadInMap(b.badBlockMap(), 1), std::set<u32>{7}) << "the factory marks stand";
    EXPECT_TRUE(b.host().failReports().empty());
}

TEST(GmpfNfcBbtReadBack, ProgrammedDevicesGiveBackExactlyTheirTablesBadBlocks) {
    const std::array<std::vector<u32>, 4> bad = {
        std::vector<u32>{1, 5, 6}, std::vector<u32>{}, std::vector<u32>{1022, 1023, 300}, std::vector<u32>{511}};
    FirstJob first(bad);
    // The second job's devices show no factory mark any more: only the tables tell.
    bench::SchemeBench b(173);
    SetUp173(b);
    b.devices(first.reader());
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    for (unsigned s = 0; s < 4; ++s)
        EXPECT_EQ(BadInMap(b.badBlockMap(), s), std::set<u32>(bad[s].begin(), bad[s].end())) << s;
    EXPECT_TRUE(b.host().failReports().empty());
    ASSERT_TRUE(b.program());
    EXPECT_EQ(b.pageBytes(2, 1021, 0), first.b->pageBytes(2, 1021, 0)) << "the same table again";
}

TEST(GmpfNfcBbtReadBack, FreshSocketsInAJobOfProgrammedOnesFail) {
    FirstJob first({std::vector<u32>{9}, std::vector<u32>{}, std::vector<u32>{}, std::vector<u32>{}});
    bench::SchemeBench b(173);
    SetUp173(b);
    b.devices(first.reader(0xC));
    ASSERT_TRUE(b.build());
    b.powerUp();
    const auto fails = b.host().failReports();
    ASSERT_EQ(fails.size(), 2u);
    for (unsigned k = 0; k < 2; ++k) {
        EXPECT_EQ(fails[k].mask, 4u << k);
        EXPECT_EQ(fails[k].op, AlgorithmTypes::READ);
        EXPECT_EQ(fails[k].address, 0x4242u);
        EXPECT_EQ(fails[k].data, 1);
    }
    EXPECT_TRUE(b.host().eventLogContains("Fresh and Reprogram devices are mixed 3"));
    EXPECT_EQ(BadInMap(b.badBlockMap(), 0), std::set<u32>{9});
}

/// A device whose page 0 of block 1020 + i holds `table` (the rest erased).
bench::SchemeBench::DeviceReader TableAt(u32 blk, std::vector<u8> table) {
    return [blk, table](unsigned s, u32 b, u32 page) {
        return s == 0 && b == blk && page == 0 ? table : std::vector<u8>{};
    };
}
/// A table page with the given map bytes, the signature and both codes (as the device would hold it).
std::vector<u8> RawTable(const std::map<u32, u8>& mapBytes) {
    std::vector<u8> p(kPageBytes, 0xFF);
    const u8 sig[6] = {'B', 'b', 't', '0', 0x01, 0xFF};
    std::memcpy(&p[512], sig, 6);
    for (const auto& [j, v] : mapBytes) p[j] = v;
    const u32 main = make_ecc_512byte(p.data());
    const u32 s = make_ecc_3byte(&p[512]);
    p[518] = u8(main), p[519] = u8(main >> 8), p[520] = u8(main >> 16), p[521] = u8(s), p[522] = u8(s >> 8);
    return p;
}

TEST(GmpfNfcBbtReadBack, EdgeBytesOfTheMapAndCorruptTables) {
    struct Case {
        const char* name;
        u32 at;
        std::vector<u8> page;
        std::set<u32> bad;
        bool found;
    };
    std::vector<u8> noVersion = RawTable({{0, 0xFC}});
    noVersion[516] = 0x02;
    std::vector<u8> mirror = RawTable({{0, 0xFC}});
    std::memcpy(&mirror[512], "1tbB", 4);
    const Case cases[] = {
        {"Block0", 1021, RawTable({{0, 0xFC}}), {0}, true},
        {"Block1023FromAnotherBlock", 1020, RawTable({{255, 0x3F}}), {1023}, true},
        {"OddPairsAreGood", 1020, RawTable({{3, 0x96}}), {}, true},
        {"TooManyBadBlocks", 1023, RawTable({{0, 0x00}, {1, 0x00}, {2, 0x00}, {3, 0x00}, {4, 0x00}, {5, 0x00}}),
         {}, false},
        {"WrongVersion", 1023, noVersion, {}, false},
        {"MirrorIsNoTable", 1022, mirror, {}, false},
        {"AllZeroPage", 1023, std::vector<u8>(kPageBytes, 0x00), {}, false},
    };
    for (const Case& c : cases) {
        bench::SchemeBench b(173);
        SetUp173(b);
        b.activeMask(0x1);
        b.devices(TableAt(c.at, c.page));
        ASSERT_TRUE(b.build());
        b.powerUp();
        EXPECT_EQ(b.scheme()->BB_GetBadBlockInfo(std::vector<u8>(1024).data()), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(BadInMap(b.badBlockMap(), 0), c.bad) << c.name;
        }
        if (std::string(c.name) == "TooManyBadBlocks") {
            EXPECT_TRUE(b.host().eventLogContains("BB-TABLE of DUT4 in block 1023 lists 24 bad blocks; table refused"));
        }
    }
}

class GmpfNfcBbtOwnBlock : public ::testing::TestWithParam<u32> {};

TEST_P(GmpfNfcBbtOwnBlock, ATableThatMarksItsOwnBlockFollowsTheDebugLevel) {
    const u32 level = GetParam();
    bench::SchemeBench b(173);
    SetUp173(b);
    b.setting("Debug Messages in Eventlog", level);
    b.activeMask(0x1);
    b.devices(TableAt(1023, RawTable({{255, 0x3F}, {2, 0xF3}})));
    ASSERT_TRUE(b.build());
    b.host().select(0, kLast, level != 2);  // the opposite of what level 1 or 2 asks for
    b.host().select(1, kLast, level != 2);
    b.powerUp();
    EXPECT_EQ(BadInMap(b.badBlockMap(), 0), std::set<u32>{9}) << "the own block never counts as bad";
    const bool selected = level == 2 || level == 0;  // 0: the host's selection stays (true)
    EXPECT_EQ(b.host().selected(0, kLast), selected);
    EXPECT_EQ(b.host().selected(1, kLast), selected);
    EXPECT_EQ(b.host().eventLogContains("BBmark found: s:4 b:1023 i:3, Disabling Erase & Program for BBTABLE block."),
              level == 1);
    EXPECT_EQ(b.host().eventLogContains("BBmark found: s:4 b:1023 i:3, Enabling Erase & Program for BBTABLE block."),
              level == 2);
    EXPECT_EQ(b.host().eventLogContains("BB-Signature found in device: 4  block: 1023  index: 3"), level == 2);
    EXPECT_EQ(b.host().eventLogContains("Skt P StartB EndB Size BB"), level != 0);
}

INSTANTIATE_TEST_SUITE_P(Levels, GmpfNfcBbtOwnBlock, ::testing::Values(0u, 1u, 2u));

}  // namespace
