// The skip schemes that write a bad block page of their own into each socket's
// device: the Techsonic tables (53, 72), the PalmOne page (39) and the HCC EFFS
// page (166). Their pages are compared byte for byte with the independent
// models of test_skip_pages_model.h after a walk through the scheme test bench;
// their codes against bit-serial forms; their placement against the skip model.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <typeinfo>
#include <random>
#include <string>
#include <vector>

#include "BBMgrPlatform.h"
#include "SchemeBench.h"
#include "skip/BBMgr_EMP_SDKR2A.h"
#include "skip/BBMgr_MODE4.h"
#include "skip/BBMgr_MODE5.h"
#include "skip/BBMgr_PAN_No_Map.h"
#include "skip/BBMgr_ReadBack.h"
#include "skip/BBMgr_Skip_HCC_EFFS.h"
#include "skip/BBMgr_Skip_PalmOne.h"
#include "test_skip_oracle.h"
#include "test_skip_pages_model.h"

namespace {

using bench::u32;
using bench::u64;
using bench::u8;
using pagemodel::Bytes;
using ::testing::ElementsAre;

/// The good blocks of a socket, in order.
std::vector<u32> GoodBlocks(const std::vector<u32>& bad, u32 dev = 1024) {
    std::vector<u32> good;
    for (u32 b = 0; b < dev; ++b)
        if (std::find(bad.begin(), bad.end(), b) == bad.end()) good.push_back(b);
    return good;
}

/// What the scheme hands the engine for one page: its mode and four pointers.
struct PageAnswer {
    BadBlockMgr::DATA_MODE_E mode;
    std::array<u8*, 4> data;
};
/// Asks the scheme for a page, with every pointer set beforehand, so that an
/// answer of no data is seen as such.
PageAnswer AskPage(BadBlockMgr* scheme, u32 blk, u32 page) {
    static u8 stale = 0;
    PageAnswer a{BadBlockMgr::DATA_MODE_GANG, {&stale, &stale, &stale, &stale}};
    ImagePageInfo info{};
    scheme->PageDataGet(blk, page, a.mode, a.data.data(), info);
    return a;
}

/// A small image keeps the walks quick: the table block is the last logical block.
bench::Geometry SmallJob(u32 maxBad) {
    bench::Geometry g;
    g.blk_bad_max = maxBad;  // N = 1024 - maxBad + 1 logical blocks with the table
    return g;
}

// =============================================================================
// Registrations (the area schemes' own tests are in test_skip_areas.cpp): each
// ID builds its class, whose destruction says so
// =============================================================================

struct Built {
    u32 id;
    const std::type_info& type;
    const char* dtorLines;  ///< what destroying it writes to the debug text service
};
const Built kBuilt[] = {
    {53, typeid(BBMgr_MODE4), "BBMgr_MODE4: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
    {72, typeid(BBMgr_MODE5), "BBMgr_MODE5: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
    {39, typeid(BBMgr_Skip_PalmOne), "BBMgr_Skip_PalmOne: dtor\nBadBlockMgr: dtor\n"},
    {166, typeid(BBMgr_Skip_HCC_EFFS), "BBMgr_Skip_HCC_EFFS: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
    {146, typeid(BBMgr_EMP_SDKR2A), "BBMgr_EMP_SDKR2A:\tdtor\nBadBlockMgr: dtor\n"},
    {127, typeid(BBMgrPAN_No_Map), "BBMgrPAN_No_Map: dtor\nBadBlockMgr: dtor\n"},
    {140, typeid(BBMgr_ReadBack), "BBMgr_ReadBack: dtor\nBadBlockMgr: dtor\n"},
};

TEST(SkipPageSchemes, EachIdBuildsItsClassAndItsDestructorReturnsEveryHostBuffer) {
    for (const Built& r : kBuilt) {
        SCOPED_TRACE(r.id);
        bench::BenchHost host;  // outlives the scheme
        host.setValue("Bad block handling type", r.id);
        BadBlockMgr::BB_SCHEME_PARAMS p{1024, 1024, 64, 20, 2048, 64, &host, 8, 0, 0, 0, 0, 0};
        BadBlockMgr* scheme = BadBlockMgr::Construct(&p);
        ASSERT_NE(scheme, nullptr);
        EXPECT_TRUE(typeid(*scheme) == r.type) << typeid(*scheme).name();
        scheme->Initialize();
        scheme->NewDevicesNotify();
        scheme->ReportBadBlock(0x02, 4);
        ASSERT_EQ(scheme->BadBlocksReadNotify(), 0);
        bbmgr_platform::RecentDebugWritesClear();
        scheme->DeleteObj();
        EXPECT_EQ(host.liveBlocks(), 0u);
        const std::string text = bench::DebugText();
        EXPECT_EQ(text, r.dtorLines);
    }
}

// =============================================================================
// Techsonic Mode4 / Mode5 tables
// =============================================================================

struct Techsonic {
    u32 id;
    const char* file;
    Bytes (*model)(const std::vector<u32>&, std::size_t);
};
const Techsonic kTechsonic[] = {
    {53, "..\\BBMgr_MODE4", &pagemodel::Mode4Page},
    {72, "..\\BBMgr_MODE5", &pagemodel::Mode5Page},
};

class TechsonicTable : public ::testing::TestWithParam<Techsonic> {};

TEST_P(TechsonicTable, FirstGoodBlockHoldsEachSocketsTableAndTheImageFollows) {
    const Techsonic& t = GetParam();
    const std::vector<std::vector<u32>> bad = {{}, {0x0105, 0x0203}, {2, 3}, {1, 7, 9}};
    bench::SchemeBench b(t.id, SmallJob(1000));
    for (unsigned s = 0; s < 4; ++s) b.badBlocks(s, bad[s]);
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    const u32 n = b.scheme()->NumBlocksProgGet();
    ASSERT_EQ(n, 25u);
    EXPECT_EQ(b.scheme()->NumBlocksReadGet(), 24u) << "the table block is never read";
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();

    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        const std::vector<u32> good = GoodBlocks(bad[s]);
        const Bytes table = t.model(bad[s], 2112);
        EXPECT_EQ(b.translations().at(n - 1)[s], good[0]);
        for (u32 page = 0; page < 64; ++page) ASSERT_EQ(b.pageBytes(s, good[0], page), table) << "page " << page;
        // Image block i lands on the (i + 2)-th good block (good[0] is the first).
        for (u32 i = 0; i + 1 < n; ++i) {
            ASSERT_EQ(b.translations().at(i)[s], good[i + 1]) << "image block " << i;
            ASSERT_TRUE(b.placed(s).at(u64(good[i + 1]) * 64).from_image);
        }
    }
}

TEST_P(TechsonicTable, TheTableBytesOfTheWorkedExamples) {
    const Techsonic& t = GetParam();
    bench::SchemeBench b(t.id, SmallJob(1000));
    b.badBlocks(2, {0x0105, 0x0203});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    const Bytes empty = b.pageBytes(0, 0, 0);
    const Bytes listed = b.pageBytes(2, 0, 0);
    ASSERT_EQ(empty.size(), 2112u);
    const Bytes head(empty.begin(), empty.begin() + 16);
    EXPECT_EQ(std::string(head.begin(), head.begin() + 13), t.id == 53 ? "NAND128MMODE4" : "NAND002GMODE5");
    EXPECT_THAT(Bytes(head.begin() + 13, head.end()), ElementsAre(0x00, 0xFF, 0xFF));
    if (t.id == 53) {
        EXPECT_THAT(Bytes(empty.begin() + 16, empty.begin() + 20), ElementsAre(0x01, 0x00, 0x00, 0xFF));
        EXPECT_THAT(Bytes(listed.begin() + 16, listed.begin() + 24),
                    ElementsAre(0x03, 0x00, 0x00, 0x05, 0x01, 0x03, 0x02, 0xFF));
    } else {
        EXPECT_THAT(Bytes(empty.begin() + 16, empty.begin() + 21), ElementsAre(0x01, 0x00, 0x00, 0x00, 0xFF));
        EXPECT_THAT(Bytes(listed.begin() + 16, listed.begin() + 25),
                    ElementsAre(0x03, 0x00, 0x00, 0x00, 0x05, 0x01, 0x03, 0x02, 0xFF));
    }
    EXPECT_EQ(listed, t.model({0x0105, 0x0203}, 2112));
    EXPECT_TRUE(std::all_of(listed.begin() + 25, listed.end(), [](u8 v) { return v == 0xFF; }));
}

TEST_P(TechsonicTable, AnOffsetMovesTheImageUpAndWritesNoTable) {
    const Techsonic& t = GetParam();
    bench::SchemeBench b(t.id, SmallJob(1000));
    b.setting("device blocks offset", 3);
    b.badBlocks(1, {1, 4});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 21u);
    EXPECT_EQ(b.scheme()->NumBlocksReadGet(), 21u);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    // Logical 0 on the fifth good block; the first four good blocks get nothing.
    EXPECT_THAT(b.translations().at(0), ElementsAre(4u, 6u, 4u, 4u));
    for (unsigned s = 0; s < 4; ++s)
        for (const auto& [page, placed] : b.placed(s)) {
            ASSERT_TRUE(placed.from_image) << "socket " << s << " page " << page;
            ASSERT_GE(page / 64, s == 1 ? 6u : 4u);
        }
}

TEST_P(TechsonicTable, ExactlyTheAllowedBadBlocksRunOffTheDeviceMidJob) {
    // The checks accept twenty of twenty; the highest image block then needs a
    // block past the device on that socket.
    const Techsonic& t = GetParam();
    bench::SchemeBench b(t.id);
    std::vector<u32> twenty;
    for (u32 i = 0; i < 20; ++i) twenty.push_back(30 + 40 * i);
    b.badBlocks(3, twenty);
    b.imageBlocks(0);
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    EXPECT_TRUE(b.host().failReports().empty());
    EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 1005u);
    EXPECT_FALSE(b.program());
    ASSERT_EQ(b.host().errorCodes(), std::vector<u32>{40});
    EXPECT_EQ(b.host().errors()[0].file, t.file);
    EXPECT_EQ(b.translations().rbegin()->first, 1002u) << "blocks up to 1002 are placed before the error";
}

TEST_P(TechsonicTable, ABadBlock0FailsTheSocketButEveryTableIsBuilt) {
    const Techsonic& t = GetParam();
    bench::SchemeBench b(t.id, SmallJob(1000));
    b.badBlocks(1, {0, 5});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    EXPECT_TRUE(b.host().eventLogContains("Block 0 is bad on Skt3"));
    ASSERT_EQ(b.host().failReports().size(), 1u);
    auto* scheme = dynamic_cast<BBMgr_TechsonicTable*>(b.scheme());
    ASSERT_NE(scheme, nullptr);
    for (unsigned s = 0; s < 4; ++s) {
        const Bytes want = t.model(s == 1 ? std::vector<u32>{0, 5} : std::vector<u32>{}, 2112);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), scheme->TablePage(s))) << "socket " << s;
    }
    u32 phys[4];
    scheme->BlockNumTranslate(scheme->NumBlocksProgGet() - 1, phys);
    EXPECT_THAT(phys, ElementsAre(0u, 1u, 0u, 0u)) << "the failed socket's table block is its first good block";

    // With the host stopping the job no table is built.
    bench::SchemeBench stop(t.id, SmallJob(1000));
    stop.badBlocks(1, {0});
    ASSERT_TRUE(stop.build());
    stop.host().setReportAnswer(false);
    EXPECT_EQ(stop.powerUp(), 1);
    auto* stopped = dynamic_cast<BBMgr_TechsonicTable*>(stop.scheme());
    EXPECT_EQ(stopped->TablePage(0)[0], 0xFF);
}

TEST_P(TechsonicTable, RefusesAMaximumThePageCannotList) {
    const Techsonic& t = GetParam();
    const u32 capacity = (2112 - (t.id == 53 ? 19 : 20)) / 2;
    for (const u32 max : {capacity, capacity + 1}) {
        SCOPED_TRACE(max);
        bench::Geometry g;
        g.dev_blocks = 2048;
        g.img_blocks = 2048;
        g.blk_bad_max = max;
        bench::SchemeBench b(t.id, g);
        b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
        ASSERT_TRUE(b.build());
        if (max == capacity) {
            EXPECT_TRUE(b.host().errors().empty());
            continue;
        }
        ASSERT_EQ(b.host().errorCodes(), std::vector<u32>{553});
        EXPECT_EQ(b.host().errors()[0].file, t.file);
        EXPECT_THAT(b.host().errors()[0].text.value_or(""), ::testing::HasSubstr("holds at most"));
        // No page: the table block goes out with no data on any socket.
        const PageAnswer a = AskPage(b.scheme(), b.scheme()->NumBlocksProgGet() - 1, 0);
        EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_SET);
        EXPECT_THAT(a.data, ElementsAre(nullptr, nullptr, nullptr, nullptr));
    }
}

TEST_P(TechsonicTable, PagesOutsideTheSchemeRaise40) {
    const Techsonic& t = GetParam();
    bench::SchemeBench b(t.id, SmallJob(1000));
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    for (const auto& [blk, page] : {std::pair<u32, u32>{25, 0}, std::pair<u32, u32>{3, 64}}) {
        b.host().clearErrors();
        const PageAnswer a = AskPage(b.scheme(), blk, page);
        EXPECT_EQ(b.host().errorCodes(), std::vector<u32>{40});
        EXPECT_EQ(b.host().errors()[0].file, t.file);
        EXPECT_FALSE(b.host().errors()[0].text.has_value());
        EXPECT_THAT(a.data, ElementsAre(nullptr, nullptr, nullptr, nullptr)) << "nothing to program";
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, TechsonicTable, ::testing::ValuesIn(kTechsonic),
                         [](const ::testing::TestParamInfo<Techsonic>& p) { return "Id" + std::to_string(p.param.id); });

TEST(TechsonicSelection, Mode5PutsTheTableBlockIntoBothSelectionsMode4Nothing) {
    for (const u32 offset : {0u, 3u}) {
        for (const u32 id : {53u, 72u}) {
            SCOPED_TRACE(::testing::Message() << "ID " << id << " offset " << offset);
            bench::SchemeBench b(id, SmallJob(1000));
            b.setting("device blocks offset", offset);
            b.host().select(SECTOR_SEL_PROGRAM, offset == 0 ? 24 : 20, false);
            ASSERT_TRUE(b.build());
            const auto changes = b.host().selectChanges();
            if (id == 53) {
                EXPECT_TRUE(changes.empty());
                EXPECT_EQ(b.host().commits(), 0u);
                continue;
            }
            const u32 block = b.scheme()->NumBlocksProgGet() - 1;
            EXPECT_EQ(block, offset == 0 ? 24u : 20u);
            ASSERT_EQ(changes.size(), 2u);
            EXPECT_EQ(changes[0].kind, u32(SECTOR_SEL_PROGRAM));
            EXPECT_EQ(changes[1].kind, u32(SECTOR_SEL_ERASE));
            for (const auto& c : changes) {
                EXPECT_EQ(c.block, block);
                EXPECT_TRUE(c.on);
            }
            EXPECT_EQ(b.host().commits(), 1u);
            EXPECT_TRUE(b.host().selected(SECTOR_SEL_PROGRAM, block));
        }
    }
}

TEST(TechsonicCount, Mode4FailsASocketItsOneByteCountCannotCount) {
    for (const u32 id : {53u, 72u}) {
        SCOPED_TRACE(id);
        bench::Geometry g;
        g.blk_bad_max = 300;
        bench::SchemeBench b(id, g);
        std::vector<u32> many;
        for (u32 i = 0; i < 255; ++i) many.push_back(100 + 2 * i);
        b.badBlocks(2, many);
        b.badBlocks(0, std::vector<u32>(many.begin(), many.begin() + 254));
        ASSERT_TRUE(b.build());
        ASSERT_EQ(b.powerUp(), 0);
        auto* scheme = dynamic_cast<BBMgr_TechsonicTable*>(b.scheme());
        if (id == 53) {
            EXPECT_THAT(b.host().eventLog(), ::testing::Contains(std::string("Too many bad blocks for the bad block table on Skt2")));
            ASSERT_EQ(b.host().failReports().size(), 1u) << "254 still count as 255";
            EXPECT_EQ(b.host().failReports()[0].mask, 0x04);
            EXPECT_EQ(scheme->TablePage(0)[16], 0xFF);
        } else {
            EXPECT_TRUE(b.host().failReports().empty());
            EXPECT_THAT(std::vector<u8>(scheme->TablePage(2) + 16, scheme->TablePage(2) + 18), ElementsAre(0x00, 0x01));
        }
    }
}

TEST(TechsonicOffset, AnOffsetThatLeavesNoRoomIsRefused) {
    bench::SchemeBench b(53);
    b.setting("device blocks offset", 1004);
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.host().errorCodes(), std::vector<u32>{553});
    EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 0u) << "nothing to program rather than blocks past the device";
    EXPECT_EQ(b.scheme()->NumBlocksReadGet(), 0u);
}

// =============================================================================
// PalmOne
// =============================================================================

TEST(PalmOneCrc, MatchesTheBitSerialCrcOnSeededData) {
    std::mt19937 rng(pagemodel::Seed());
    BBMgr_Skip_PalmOne::crc32_init();
    for (const u32 len : {4u, 5u, 12u, 511u, 2048u}) {
        for (int round = 0; round < 8; ++round) {
            Bytes d(len);
            for (auto& v : d) v = static_cast<u8>(rng());
            ASSERT_EQ(BBMgr_Skip_PalmOne::calc_crc(d.data(), len), pagemodel::PalmOneCrc(d.data(), len)) << "len " << len;
        }
    }
    // The reference itself: CRC-32/BZIP2 of "123456789".
    const char* check = "123456789";
    EXPECT_EQ(pagemodel::Bzip2Crc(reinterpret_cast<const u8*>(check), 9), 0xFC891918u);
}

TEST(PalmOnePage, Page15OfLogical0CarriesEachSocketsListAndNothingElseChanges) {
    const std::vector<std::vector<u32>> bad = {{}, {9}, {0x0123, 0x0200}, {5, 6, 700}};
    bench::Geometry g;
    g.img_blocks = 24;
    bench::SchemeBench b(39, g);
    for (unsigned s = 0; s < 4; ++s) b.badBlocks(s, bad[s]);
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        const std::vector<u32> good = GoodBlocks(bad[s]);
        EXPECT_EQ(b.pageBytes(s, good[0], 15), pagemodel::PalmOnePage(bad[s]));
        for (u32 i = 0; i < 24; ++i) {
            for (u32 page = 0; page < 64; ++page) {
                const auto& placed = b.placed(s).at(u64(good[i]) * 64 + page);
                ASSERT_EQ(placed.from_image, i != 0 || page != 15) << "logical " << i << " page " << page;
            }
        }
    }
    const Bytes empty = b.pageBytes(0, 0, 15);
    EXPECT_THAT(Bytes(empty.begin(), empty.begin() + 13),
                ElementsAre(0xCE, 0xFA, 0xAD, 0xBA, 0, 0, 0, 0, 0xAF, 0xDE, 0xFE, 0xCA, 0xFF));
    const Bytes two = b.pageBytes(2, 0, 15);
    EXPECT_THAT(Bytes(two.begin() + 4, two.begin() + 20),
                ElementsAre(2, 0, 0, 0, 0x23, 0x01, 0, 0, 0x00, 0x02, 0, 0, 0xAF, 0xDE, 0xFE, 0xCA));
    EXPECT_EQ(two[2048], 0xFF) << "the mark byte stays erased; the CRC is in spare bytes 1-4";
}

TEST(PalmOneEarlyBadBlocks, EachBeyondTwoFailsTheSocketByItsIndexWhateverTheHostSays) {
    struct Case {
        std::vector<u32> bad;
        unsigned earlyReports;
        bool block0;
    };
    for (const Case& c : {Case{{1, 2, 8}, 0, false}, Case{{1, 2, 3}, 1, false}, Case{{0, 1, 2, 3}, 2, true}}) {
        for (const bool answer : {true, false}) {
            SCOPED_TRACE(::testing::Message() << c.bad.size() << " bad, host answers " << answer);
            bench::SchemeBench b(39);
            b.badBlocks(1, c.bad);
            ASSERT_TRUE(b.build());
            b.host().setReportAnswer(answer);
            const int result = b.powerUp();
            // Only the framework's own check takes the host's answer.
            EXPECT_EQ(result, c.block0 && !answer ? 1 : 0);
            const auto log = b.host().eventLog();
            EXPECT_EQ(std::count(log.begin(), log.end(), std::string("Too many early bad blocks on Skt1")),
                      static_cast<long>(c.earlyReports));
            ASSERT_EQ(b.host().failReports().size(), c.earlyReports + (c.block0 ? 1 : 0));
            for (const auto& r : b.host().failReports()) {
                EXPECT_EQ(r.op, AlgorithmTypes::READ);
                EXPECT_EQ(r.mask, 0x02);
                EXPECT_EQ(r.address, 0u);
                EXPECT_EQ(r.data, 1u);
            }
            EXPECT_EQ(b.host().eventLogContains("Block 0 is bad on Skt3"), c.block0);
            auto* palm = dynamic_cast<BBMgr_Skip_PalmOne*>(b.scheme());
            EXPECT_EQ(palm->m_bb_count[1], c.bad.size()) << "the page is prepared all the same";
        }
    }
}

TEST(PalmOneMarkOffset, IsSetBeforeInitialize) {
    for (const u32 main : {2048u, 512u}) {
        bench::Geometry g;
        g.main_words = main;
        g.spare_words = main / 32;
        bench::SchemeBench b(39, g);
        BadBlockMgr::BB_SCHEME_PARAMS p{g.dev_blocks, g.img_blocks, g.pages_per_blk, g.blk_bad_max, g.main_words,
                                        g.spare_words, &b.host(), g.width, 0, 0, 0, 0, 0};
        BadBlockMgr* m = BBMgr_Skip_PalmOne::Construct(&p);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->GetBadBlockMarkOffset(), main == 2048 ? 0u : 5u) << "asked before Initialize";
        m->DeleteObj();
    }
}

TEST(PalmOneBuffers, AreReturnedAndAMissingOneLeavesThePageOut) {
    {
        bench::SchemeBench b(39);
        ASSERT_TRUE(b.build());
        EXPECT_EQ(b.host().liveBlocks(), 16u) << "four sets of four buffers";
    }
    for (const unsigned nth : {1u, 7u, 16u}) {
        SCOPED_TRACE(nth);
        bench::SchemeBench b(39);
        b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
        b.host().failAllocNth(nth);
        ASSERT_TRUE(b.build());
        ASSERT_EQ(b.host().errorCodes(), std::vector<u32>{553});
        EXPECT_THAT(b.host().errors()[0].text.value_or(""), ::testing::HasSubstr("Not enough memory for the bad block"));
        ASSERT_EQ(b.powerUp(), 0);
        const PageAnswer a = AskPage(b.scheme(), 0, 15);
        EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_SET);
        EXPECT_THAT(a.data, ElementsAre(nullptr, nullptr, nullptr, nullptr)) << "no half-built page goes out";
    }
    {
        bench::Geometry g;
        g.blk_bad_max = 510;
        bench::SchemeBench b(39, g);
        b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
        ASSERT_TRUE(b.build());
        EXPECT_EQ(b.host().errorCodes(), std::vector<u32>{553}) << "509 entries fit between the magic words";
    }
}

// =============================================================================
// HCC EFFS
// =============================================================================

TEST(HccCodes, TheWorkedValuesAndTheBitSerialForms) {
    const u8 abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(BBMgr_Skip_HCC_EFFS::Checksum(abc, 3), 0x03794644u);
    EXPECT_EQ(pagemodel::HccChecksum(abc, 3), 0x03794644u);
    Bytes one(2048, 0);
    one[0] = 0x01;
    EXPECT_EQ(BBMgr_Skip_HCC_EFFS::PageCode(one.data(), 2048), 0x0000FFFFu);
    EXPECT_EQ(BBMgr_Skip_HCC_EFFS::PageCode(Bytes(2048, 0).data(), 2048), 0u);

    std::mt19937 rng(pagemodel::Seed());
    for (int round = 0; round < 6; ++round) {
        Bytes d(2048);
        for (auto& v : d) v = static_cast<u8>(rng() & rng());  // sparse and dense bits alike
        ASSERT_EQ(BBMgr_Skip_HCC_EFFS::Checksum(d.data(), 2040), pagemodel::HccChecksum(d.data(), 2040));
        ASSERT_EQ(BBMgr_Skip_HCC_EFFS::PageCode(d.data(), 2048), pagemodel::HccCode(d.data(), 2048));
    }
}

TEST(HccPage, TheLastPageOfLogical0CarriesEachSocketsList) {
    const std::vector<std::vector<u32>> bad = {{}, {300, 1023}, {0x0123}, {2, 3, 4}};
    bench::Geometry g;
    g.img_blocks = 8;
    bench::SchemeBench b(166, g);
    for (unsigned s = 0; s < 4; ++s) b.badBlocks(s, bad[s]);
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        const std::vector<u32> good = GoodBlocks(bad[s]);
        EXPECT_EQ(b.pageBytes(s, good[0], 63), pagemodel::HccPage(bad[s]));
        for (u32 i = 0; i < 8; ++i)
            for (u32 page = 0; page < 64; ++page)
                ASSERT_EQ(b.placed(s).at(u64(good[i]) * 64 + page).from_image, i != 0 || page != 63)
                    << "logical " << i << " page " << page;
    }
    const Bytes none = b.pageBytes(0, 0, 63);
    EXPECT_THAT(Bytes(none.begin(), none.begin() + 4), ElementsAre(0x42, 0x23, 0x1A, 0xBB));
    EXPECT_THAT(Bytes(none.begin() + 8, none.begin() + 11), ElementsAre(0, 0, 0xFF));
    Bytes zeroThenFF(2040, 0xFF);
    zeroThenFF[0] = zeroThenFF[1] = 0;
    u32 sum = 0;
    for (int i = 0; i < 4; ++i) sum |= u32(none[4 + i]) << (8 * i);
    EXPECT_EQ(sum, pagemodel::HccChecksum(zeroThenFF.data(), 2040));
    const Bytes two = b.pageBytes(1, 0, 63);
    EXPECT_THAT(Bytes(two.begin() + 8, two.begin() + 14), ElementsAre(0x02, 0x00, 0x2C, 0x01, 0xFF, 0x03));
    EXPECT_THAT(Bytes(two.begin() + 2048, two.begin() + 2052), ElementsAre(0xFF, 0xFF, 0xFF, 0xFF));
    EXPECT_THAT(Bytes(two.begin() + 2056, two.begin() + 2061), ElementsAre(0x53, 0x74, 0x98, 0x78, 0xFF));
}

TEST(HccRefusals, OtherGeometriesAnOverlongMaximumAndNoHostMemory) {
    struct Case {
        const char* what;
        bench::Geometry g;
        unsigned failNth;  ///< 0: memory is there
    };
    bench::Geometry small;
    small.main_words = 512;
    small.spare_words = 16;
    bench::Geometry narrowSpare;
    narrowSpare.spare_words = 8;
    bench::Geometry longList;
    longList.blk_bad_max = 1020;
    for (const Case& c : {Case{"512-byte pages", small, 0}, Case{"8 spare bytes", narrowSpare, 0},
                          Case{"1020 bad blocks", longList, 0}, Case{"no memory", {}, 3}}) {
        SCOPED_TRACE(c.what);
        bench::SchemeBench b(166, c.g);
        b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
        if (c.failNth != 0) b.host().failAllocNth(c.failNth);
        ASSERT_TRUE(b.build());
        ASSERT_EQ(b.host().errorCodes(), std::vector<u32>{553});
        EXPECT_EQ(b.host().errors()[0].file, "..\\BBMgr_Skip_HCC_EFFS");
        EXPECT_EQ(b.host().liveBlocks(), 0u) << "no buffer is held";
        ASSERT_EQ(b.powerUp(), 0);
        const PageAnswer a = AskPage(b.scheme(), 0, c.g.pages_per_blk - 1);
        EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_SET);
        EXPECT_THAT(a.data, ElementsAre(nullptr, nullptr, nullptr, nullptr));
    }
}

}  // namespace
