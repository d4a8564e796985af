// The skip schemes one by one: their registrations, what each does beyond the
// plain skip (block 0 fixed, the extra logical block, the block-0-only program
// selection, the navigation mark table), and the worked examples of the skip
// translation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <typeinfo>
#include <vector>

#include "BBMgrPlatform.h"
#include "BuildAnnouncement.h"
#include "skip/BBMgr_Block0Only.h"
#include "skip/BBMgr_Magellan_Nav_Skip.h"
#include "skip/BBMgr_Qualcomm.h"
#include "skip/BBMgr_SKIP_OMAP4FX7500.h"
#include "skip/BBMgr_Skip.h"
#include "skip/BBMgr_Skip_BCH24EC.h"
#include "skip/BBMgr_Skip_DPS.h"
#include "skip/BBMgr_Skip_MX31.h"
#include "skip/BBMgr_Skip_MX51.h"
#include "skip/BBMgr_Skip_Monahans_ECC.h"
#include "skip/BBMgr_Skip_With_ReedSolomonECC.h"
#include "skip/BBMgr_Skip_with_Check_image_ECC.h"
#include "skip/BBMgr_Thales_Nav_Skip.h"
#include "SchemeBench.h"

namespace {

using bench::u16;
using bench::u32;
using bench::u8;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

using bench::DebugText;

using bench::Direct;

// --- registrations ---------------------------------------------------------------

struct Registration {
    u32 id;
    const char* name;
    const char* file;
    const std::type_info& type;
    const char* dtorLines;  ///< what destroying it writes to the debug text service
};

const Registration kRegistrations[] = {
    {1, "Skip Bad Blocks", "..\\BBMgr_Skip", typeid(BBMgr_Skip), "BBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
    {181, "Skip with Atmel BBM Largepage", "..\\BBMgr_Skip_Atmel_Largepage", typeid(BBMgr_Skip),
     "BBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
    {278, "Skip With 3 ByteECC", "..\\BBMgr_Skip_With_3ByteECC", typeid(BBMgr_Skip),
     "BBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
    {6, "Qualcomm MSM6100 style", "..\\BBMgr_Qualcomm", typeid(BBMgr_Qualcomm),
     "BBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
    {192, "Skip With Monahans ECC", "..\\BBMgr_Skip_Monahans_ECC", typeid(BBMgr_Skip_Monahans_ECC),
     "BBMgr_Skip_Monahans_ECC: dtor\nBadBlockMgr: dtor\n"},
    {251, "Skip BCH24-EC", "..\\BBMgr_Skip_BCH24EC", typeid(BBMgr_Skip_BCH24EC),
     "BBMgr_Skip_BCH24EC: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
    {23, "Thales Navigation Skip", "..\\BBMgr_Thales_Nav_Skip", typeid(BBMgr_Thales_Nav_Skip),
     "BBMgr_Thales_Nav_Skip: dtor\nBadBlockMgr: dtor\n"},
    {150, "Magellan Navigation large blocks", "..\\BBMgr_Magellan_Nav_Skip", typeid(BBMgr_Magellan_Nav_Skip),
     "BBMgr_Magellan_Nav_Skip: dtor\nBadBlockMgr: dtor\n"},
    {242, "Skip With ReedSolomonECC", "..\\BBMgr_Skip_With_ReedSolomonECC", typeid(BBMgr_Skip_With_ReedSolomonECC),
     "BBMgr_MTK6516: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
    {228, "SKIP OMAP4FX7500", "..\\BBMgr_SKIP_OMAP4FX7500", typeid(BBMgr_SKIP_OMAP4FX7500),
     "BBMgr_SKIP_OMAP4FX7500: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
    {254, "Skip with Check image ECC", "..\\BBMgr_Skip_with_Check_image_ECC", typeid(BBMgr_Skip_with_Check_image_ECC),
     "BBMgr_Skip_with_Check_image_ECC: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
    {209, "Block 0 Only", "..\\BBMgr_Block0Only", typeid(BBMgr_Block0OnlyType),
     "BBMgr_Block0OnlyType: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
    {84, "Skip with DPS", "..\\BBMgr_Skip_DPS", typeid(BBMgr_Skip_DPS), "BBMgr_Skip_DPS: dtor\nBadBlockMgr: dtor\n"},
    {134, "Skip_MX31", "..\\BBMgr_Skip_MX31", typeid(BBMgr_Skip_MX31),
     "BBMgr_Skip_MX31: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
    // On this device's pages Skip_MX51 refuses the geometry and builds no mark table.
    {177, "Skip_MX51", "..\\BBMgr_Skip_MX51", typeid(BBMgr_Skip_MX51),
     "BBMgr_Skip_MX51: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
};

TEST(SkipRegistrations, EachIdBuildsItsClassUnderItsOwnNameAndFile) {
    for (const Registration& r : kRegistrations) {
        SCOPED_TRACE(r.name);
        BadBlockMgr::BBSchemeQuery query = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(static_cast<int>(r.id), &query));
        const char* name = nullptr;
        ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(query, &name));
        EXPECT_STREQ(name, r.name);
        void* file = nullptr;
        ASSERT_TRUE(query(BadBlockMgr::BB_SUPPORT_FILE_NAME, &file));
        EXPECT_STREQ(static_cast<const char*>(file), r.file);

        {
            bench::SchemeBench b(r.id);
            // Skip_MX31 finds no signed boot workspace in the bench's image: errors are recorded.
            b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
            ASSERT_TRUE(b.build());
            EXPECT_TRUE(b.host().eventLogContains(std::string("Bad blocking scheme = ") + r.name));
            EXPECT_TRUE(typeid(*b.scheme()) == r.type) << typeid(*b.scheme()).name();
            // Only the scheme that accepts a bad block 0 erases through its logical blocks.
            EXPECT_EQ(b.scheme()->NeedBBMStyleErase(), r.id == 254);
            EXPECT_EQ(b.scheme()->HasSpecialBBmark(), r.id == 150 || r.id == 84);
            EXPECT_EQ(b.scheme()->BBMDisturbBlankCheck(), false);
            EXPECT_EQ(b.scheme()->GetNumBlocksPreProg(), 0);
            bbmgr_platform::StandInDebugTextClear();
        }
        EXPECT_EQ(std::string(DebugText()), r.dtorLines);
    }
}

// --- the skip translation --------------------------------------------------------

TEST(SkipTranslation, WorkedExampleWithAndWithoutAStartBlock) {
    bench::SchemeBench b(1);
    b.badBlocks(1, {2, 3, 7});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    auto* skip = dynamic_cast<BBMgr_Skip*>(b.scheme());
    ASSERT_NE(skip, nullptr);

    struct Case {
        u32 log, start, onSocket1;
    };
    for (const Case c : {Case{0, 0, 0}, Case{1, 0, 1}, Case{2, 0, 4}, Case{5, 0, 8}, Case{2, 5, 2}, Case{6, 5, 6},
                         Case{7, 5, 8}}) {
        SCOPED_TRACE(::testing::Message() << "logical " << c.log << " start " << c.start);
        u32 phys[4];
        skip->BlockNumTranslate(c.log, phys, c.start);
        EXPECT_THAT(phys, ElementsAre(c.log, c.onSocket1, c.log, c.log));
    }
    // The engine's two-argument form is the three-argument one from block 0.
    u32 phys[4];
    b.scheme()->BlockNumTranslate(5, phys);
    EXPECT_THAT(phys, ElementsAre(5u, 8u, 5u, 5u));
    EXPECT_TRUE(b.host().errors().empty());
}

TEST(SkipTranslation, RangeCheckCoversEverySocketActiveOrNot) {
    // A derived scheme that hands over a block past the skip bound: the plain
    // skip raises error 40 for each socket concerned, and (when the host lets
    // it return) fills all four entries, keeping the result of the failing one.
    bench::SchemeBench b(1);
    b.badBlocks(0, {1020});
    b.activeMask(0x01);
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    auto* skip = dynamic_cast<BBMgr_Skip*>(b.scheme());
    u32 phys[4];
    skip->BlockNumTranslate(1023, phys, 0);
    EXPECT_THAT(phys, ElementsAre(1024u, 1023u, 1023u, 1023u));
    ASSERT_EQ(b.host().errorCodes(), std::vector<u32>{40});
    b.host().clearErrors();
    skip->BlockNumTranslate(1024, phys, 0);
    EXPECT_EQ(b.host().errorCodes(), (std::vector<u32>{40, 40, 40, 40}));
}

// --- block 0 fixed: 228 against 254 ------------------------------------------------

TEST(SkipBlock0Fixed, OmapRefusesABadBlock0WhileCheckImageEccProgramsIt) {
    for (const u32 id : {228u, 254u}) {
        SCOPED_TRACE(::testing::Message() << "ID " << id);
        bench::SchemeBench b(id);
        b.badBlocks(2, {0, 5});
        ASSERT_TRUE(b.build());
        ASSERT_EQ(b.powerUp(), 0);
        if (id == 228) {
            EXPECT_TRUE(b.host().eventLogContains("Block 0 is bad on Skt2"));
            ASSERT_EQ(b.host().failReports().size(), 1u);
            EXPECT_EQ(b.host().failReports()[0].mask, 0x04);
            EXPECT_EQ(b.host().failReports()[0].op, AlgorithmTypes::READ);
        } else {
            EXPECT_FALSE(b.host().eventLogContains("Block 0 is bad"));
            EXPECT_TRUE(b.host().failReports().empty());
        }
        u32 phys[4];
        b.scheme()->BlockNumTranslate(0, phys);
        EXPECT_THAT(phys, ElementsAre(0u, 0u, 0u, 0u));
        // From logical 1 on the skip counts from block 0, so the bad block 0
        // still counts as one skipped block and physical 1 receives nothing.
        b.scheme()->BlockNumTranslate(1, phys);
        EXPECT_THAT(phys, ElementsAre(1u, 1u, 2u, 1u));
        b.scheme()->BlockNumTranslate(4, phys);
        EXPECT_THAT(phys, ElementsAre(4u, 4u, 6u, 4u));
    }
}

TEST(SkipBlock0Fixed, BothKeepTheRequiredAreaAndCapacityChecks) {
    struct Case {
        std::vector<u32> bad;
        unsigned socket;
        const char* text;  ///< null: the socket passes
    };
    const Case cases[] = {
        {{14}, 3, "Bad block in Required good block area on Skt1"},
        {{15}, 3, nullptr},
        {{10, 11}, 1, "Bad block in Required good block area on Skt3"},
        {[] {
             std::vector<u32> v;
             for (u32 i = 0; i < 21; ++i) v.push_back(100 + 3 * i);
             return v;
         }(),
         0, "To many bad blocks on Skt4, need:22 blocks"},
    };
    for (const u32 id : {228u, 254u}) {
        for (const bool hostGoesOn : {true, false}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(::testing::Message() << "ID " << id << " socket " << c.socket << " first bad "
                                                  << c.bad.front() << " host goes on " << hostGoesOn);
                bench::SchemeBench b(id);
                b.setting("Required good block area: Start block", 10);
                b.setting("Required good block area: Number of blocks", 5);
                b.badBlocks(c.socket, c.bad);
                ASSERT_TRUE(b.build());
                b.host().setReportAnswer(hostGoesOn);
                const int result = b.powerUp();
                if (c.text == nullptr) {
                    EXPECT_EQ(result, 0);
                    EXPECT_TRUE(b.host().failReports().empty());
                    continue;
                }
                EXPECT_EQ(result, hostGoesOn ? 0 : 1);
                EXPECT_THAT(b.host().eventLog(), ::testing::Contains(std::string(c.text)));
                ASSERT_EQ(b.host().failReports().size(), 1u);
                EXPECT_EQ(b.host().failReports()[0].mask, 1u << c.socket);
                EXPECT_EQ(b.host().failReports()[0].address, 0u);
                EXPECT_EQ(b.host().failReports()[0].data, 1u);
                EXPECT_LE(b.scheme()->BadBlockNum[c.socket], 20u);
            }
        }
    }
}

// --- one extra logical block (242) --------------------------------------------------

TEST(SkipExtraBlock, TheExtraBlockRunsOffASocketWithTheMaximumBelowIt) {
    auto below1000 = [](u32 n) {
        std::vector<u32> v;
        for (u32 i = 0; i < n; ++i) v.push_back(40 + 45 * i);  // up to 895
        return v;
    };
    {
        bench::SchemeBench b(242);
        b.badBlocks(0, below1000(19));
        ASSERT_TRUE(b.build());
        ASSERT_EQ(b.powerUp(), 0);
        EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 1005u);
        EXPECT_EQ(b.scheme()->NumBlocksReadGet(), 1005u);
        u32 phys[4];
        b.scheme()->BlockNumTranslate(1004, phys);
        EXPECT_THAT(phys, ElementsAre(1023u, 1004u, 1004u, 1004u));
        EXPECT_TRUE(b.host().errors().empty());
    }
    {
        // Twenty is still accepted by the checks, so the failure comes mid-job.
        bench::SchemeBench b(242);
        b.badBlocks(0, below1000(20));
        b.imageBlocks(0);
        ASSERT_TRUE(b.build());
        ASSERT_EQ(b.powerUp(), 0);
        EXPECT_TRUE(b.host().failReports().empty());
        EXPECT_FALSE(b.program());
        ASSERT_EQ(b.host().errors().size(), 1u);
        EXPECT_EQ(b.host().errors()[0].code, 40u);
        EXPECT_EQ(b.host().errors()[0].file, "..\\BBMgr_Skip_With_ReedSolomonECC");
        EXPECT_EQ(b.translations().rbegin()->first, 1003u) << "blocks up to 1003 are placed before the error";
    }
}

TEST(SkipExtraBlock, WritesItsDeveloperLinesAndSwapsBytePairs) {
    bbmgr_platform::StandInDebugTextClear();
    bench::SchemeBench b(242);
    ASSERT_TRUE(b.build());
    EXPECT_THAT(DebugText(), HasSubstr("BBMgr_Skip_With_Hamming_ECC::Initialize\n"));
    ASSERT_EQ(b.powerUp(), 0);
    EXPECT_THAT(DebugText(), HasSubstr("m_bSetBBTable = 1\n"));

    auto* rs = dynamic_cast<BBMgr_Skip_With_ReedSolomonECC*>(b.scheme());
    ASSERT_NE(rs, nullptr);
    u8 bytes[] = {1, 2, 3, 4};
    rs->SwapBuff(bytes, sizeof bytes);
    EXPECT_THAT(bytes, ElementsAre(2, 1, 4, 3));
}

// --- block 0 only (209) -----------------------------------------------------------------

/// A host that records every change of the job's selection.
class SelectionHost : public bench::BenchHost {
public:
    struct Change {
        u32 kind, block;
        bool on;
    };
    void SectorSelectSet(u32 kind, u32 block, bool on) override {
        changes.push_back({kind, block, on});
        BenchHost::SectorSelectSet(kind, block, on);
    }
    void SectorSelectCommit() override {
        ++commits;
        commitAfter = changes.size();
        BenchHost::SectorSelectCommit();
    }
    std::vector<Change> changes;
    unsigned commits = 0;
    std::size_t commitAfter = 0;
};

TEST(SkipBlock0Only, InitializeKeepsBlock0AndTheLastBlockInTheProgramSelection) {
    bbmgr_platform::StandInDebugTextClear();
    Direct<SelectionHost> d(&BBMgr_Block0OnlyType::Construct);
    ASSERT_NE(d.scheme, nullptr);
    EXPECT_THAT(DebugText(), HasSubstr("BBMgr_Block0OnlyType: construct\n"));
    d.scheme->Initialize();

    EXPECT_TRUE(std::regex_search(DebugText(),
                                  std::regex(R"(\*{7}StdNand was built at \d\d:\d\d:\d\d\*{19}\n)")));
    // The module's build time, as the algorithm's signature block carries it.
    EXPECT_THAT(DebugText(), HasSubstr("was built at " + bbmgr::ModuleBuildStamp().time + "*"));
    const auto& ch = d.host.changes;
    ASSERT_EQ(ch.size(), 1023u);  // block 0 on, blocks 1..1022 off
    EXPECT_EQ(ch[0].kind, static_cast<u32>(SECTOR_SEL_PROGRAM));
    EXPECT_EQ(ch[0].block, 0u);
    EXPECT_TRUE(ch[0].on);
    for (u32 i = 1; i < ch.size(); ++i) {
        ASSERT_EQ(ch[i].kind, static_cast<u32>(SECTOR_SEL_PROGRAM));
        ASSERT_EQ(ch[i].block, i);
        ASSERT_FALSE(ch[i].on);
    }
    EXPECT_EQ(d.host.commits, 1u);
    EXPECT_EQ(d.host.commitAfter, ch.size()) << "one commit, after the whole batch";
    EXPECT_TRUE(d.host.SectorSelectGet(SECTOR_SEL_PROGRAM, 1023));
    EXPECT_TRUE(d.host.SectorSelectGet(SECTOR_SEL_ERASE, 500)) << "the erase selection is not touched";
}

TEST(SkipBlock0Only, TinyDevicesTakeNothingOutOfTheSelection) {
    for (const u32 blocks : {1u, 2u, 3u}) {
        SCOPED_TRACE(blocks);
        bench::Geometry g;
        g.dev_blocks = blocks;
        g.img_blocks = blocks;
        g.blk_bad_max = 0;
        Direct<SelectionHost> d(&BBMgr_Block0OnlyType::Construct, g);
        ASSERT_NE(d.scheme, nullptr);
        d.scheme->Initialize();
        EXPECT_EQ(d.host.changes.size(), blocks == 3 ? 2u : 1u);
        EXPECT_EQ(d.host.commits, 1u);
    }
}

TEST(SkipBlock0Only, ProgramsBlock0ThenRunsOffTheDeviceAtTheLastBlock) {
    bench::SchemeBench b(209);
    b.badBlocks(1, {700});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 1024u);
    EXPECT_FALSE(b.program());
    // Block 0 went out on every socket; the host's still-selected last block
    // then needs a 1025th block on socket 1 and ends the job.
    ASSERT_EQ(b.translations().size(), 1u);
    EXPECT_THAT(b.translations().at(0), ElementsAre(0u, 0u, 0u, 0u));
    EXPECT_EQ(b.host().errorCodes(), std::vector<u32>{40});
    EXPECT_EQ(b.host().errors()[0].file, "..\\BBMgr_Skip");
    EXPECT_FALSE(b.pageBytes(0, 0, 0).empty());

    bench::SchemeBench clean(209);
    ASSERT_TRUE(clean.build());
    ASSERT_EQ(clean.powerUp(), 0);
    EXPECT_TRUE(clean.program());
    EXPECT_TRUE(clean.ok()) << clean.report();
    EXPECT_EQ(clean.translations().size(), 2u);
}

TEST(SkipBlock0Only, ABadBlock0FailsTheSocket) {
    bench::SchemeBench b(209);
    b.badBlocks(3, {0});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    EXPECT_TRUE(b.host().eventLogContains("Block 0 is bad on Skt1"));
    ASSERT_EQ(b.host().failReports().size(), 1u);
    EXPECT_EQ(b.host().failReports()[0].mask, 0x08);
}

// --- navigation schemes ------------------------------------------------------------------

TEST(SkipNavigation, BadBlocksOnOneSocketMoveOnlyThatSocket) {
    for (const u32 id : {23u, 150u}) {
        SCOPED_TRACE(id);
        bench::SchemeBench b(id);
        b.badBlocks(1, {2, 3});
        ASSERT_TRUE(b.build());
        ASSERT_EQ(b.powerUp(), 0);
        u32 phys[4];
        b.scheme()->BlockNumTranslate(2, phys);
        EXPECT_THAT(phys, ElementsAre(2u, 4u, 2u, 2u));
    }
}

TEST(SkipNavigation, MagellanMarkTableLooksAtSpareByte5AndSurvivesASecondInitialize) {
    Direct<> d(&BBMgr_Magellan_Nav_Skip::Construct);
    ASSERT_NE(d.scheme, nullptr);
    EXPECT_EQ(d.scheme->GetSpecialBBmark(), nullptr);
    d.scheme->Initialize();
    u16* table = d.scheme->GetSpecialBBmark();
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(d.scheme->HasSpecialBBmark());
    for (u32 i = 0; i < BBMgr_Magellan_Nav_Skip::kMarkCodes; ++i) {
        const u16 expect = i == 5 ? SPBBMARK_LOW_AND : i == 63 ? SPBBMARK_END : SPBBMARK_SKIP;
        EXPECT_EQ(table[i], expect) << "entry " << i;
    }
    EXPECT_EQ(d.host.liveBlocks(), 1u);

    // The engine's bad block scan reads the mark through the table; a second
    // Initialize (and the power-up after it) keeps the very same table.
    d.scheme->Initialize();
    EXPECT_EQ(d.scheme->GetSpecialBBmark(), table);
    EXPECT_EQ(d.host.liveBlocks(), 1u);
    EXPECT_EQ(table[5], SPBBMARK_LOW_AND);

    d.destroy();
    EXPECT_EQ(d.host.liveBlocks(), 0u) << "the destructor gives the table back";
}

TEST(SkipNavigation, MagellanMarkTableOnOtherBusWidths) {
    {
        bench::Geometry g;
        g.width = 16;
        g.main_words = 1024;
        g.spare_words = 32;
        Direct<> d(&BBMgr_Magellan_Nav_Skip::Construct, g);
        d.scheme->Initialize();
        u16* table = d.scheme->GetSpecialBBmark();
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table[0], SPBBMARK_WORD_AND);
        EXPECT_EQ(table[5], SPBBMARK_SKIP);
        EXPECT_EQ(table[63], SPBBMARK_END);
    }
    {
        bench::Geometry g;
        g.width = 32;
        Direct<> d(&BBMgr_Magellan_Nav_Skip::Construct, g);
        d.host.setErrorMode(bench::BenchHost::ErrorMode::Return);
        d.scheme->Initialize();
        ASSERT_EQ(d.host.errors().size(), 1u);
        EXPECT_EQ(d.host.errors()[0].code, 553u);
        EXPECT_EQ(d.host.errors()[0].text.value_or(""), "device data width specified niether 16 nor 8!?");
        EXPECT_EQ(d.host.errors()[0].file, "..\\BBMgr_Magellan_Nav_Skip");
        u16* table = d.scheme->GetSpecialBBmark();
        ASSERT_NE(table, nullptr);
        for (u32 i = 0; i < 63; ++i) EXPECT_EQ(table[i], SPBBMARK_SKIP);
        EXPECT_EQ(table[63], SPBBMARK_END);
    }
}

TEST(SkipNavigation, MagellanWithoutHostMemoryFallsBackToTheDefaultMarkScan) {
    Direct<> d(&BBMgr_Magellan_Nav_Skip::Construct);
    d.host.failAlloc(true);
    d.host.setErrorMode(bench::BenchHost::ErrorMode::Return);
    d.scheme->Initialize();
    ASSERT_EQ(d.host.errorCodes(), std::vector<u32>{553});
    EXPECT_FALSE(d.scheme->HasSpecialBBmark());
    EXPECT_EQ(d.scheme->GetSpecialBBmark(), nullptr);
    EXPECT_EQ(d.scheme->m_bbm_initialized, 1u) << "the rest of Initialize still runs";

    // With the host throwing, the error ends Initialize and nothing is held.
    Direct<> t(&BBMgr_Magellan_Nav_Skip::Construct);
    t.host.failAlloc(true);
    EXPECT_THROW(t.scheme->Initialize(), HostErrorAbort);
    t.destroy();
    EXPECT_EQ(t.host.liveBlocks(), 0u);
}

}  // namespace
