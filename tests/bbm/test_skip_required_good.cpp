// Skip schemes that bound what they accept: devices with a bad block in a range
// the target needs intact are refused socket by socket ("Skip_Inventec",
// "Skip with Required Good Blocks"), and the logical block space of the private
// area scheme is the operator's area, never more than the device can hold.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "BBMgrPlatform.h"
#include "SchemeBench.h"
#include "skip/BBMgr_Skip_Inventec.h"
#include "skip/BBMgr_Skip_PrivateArea.h"
#include "skip/BBMgr_Skip_RGB.h"

namespace {

using bench::u16;
using bench::u32;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

using bench::DebugText;

constexpr const char* kStart = "Required good block area: Start block";
constexpr const char* kNumber = "Required good block area: Number of blocks";

struct Report {
    u32 mask, address, data;
    bool operator==(const Report&) const = default;
};
std::vector<Report> Reports(bench::SchemeBench& b) {
    std::vector<Report> out;
    for (const auto& r : b.host().failReports()) {
        EXPECT_EQ(r.op, AlgorithmTypes::READ);
        out.push_back({r.mask, r.address, r.data});
    }
    return out;
}
void PrintTo(const Report& r, std::ostream* os) {
    *os << "{mask " << r.mask << ", address 0x" << std::hex << r.address << std::dec << ", data " << r.data << "}";
}

// --- the refusal ----------------------------------------------------------------------

TEST(SkipRequiredGood, InventecRefusesABadBlockAmongBlocks0To9OnThatSocketAlone) {
    bench::SchemeBench b(88);
    b.badBlocks(2, {9, 10}).badBlocks(1, {12});
    ASSERT_TRUE(b.build());
    bbmgr_platform::RecentDebugWritesClear();
    ASSERT_EQ(b.powerUp(), 0);
    EXPECT_EQ(Reports(b), (std::vector<Report>{{0x04, 0x9800, 0}}));
    EXPECT_THAT(DebugText(), HasSubstr("BBMgr_Skip_Inventec::ReportBadBlock() ERROR:  badblk#9 found within the "
                                       "block#0~#9 is not allowed\n"));
    // The refused block is not listed; the next one is, and is skipped. Neither
    // is counted among the bad blocks found: the report opens with "< 0>".
    EXPECT_EQ(b.scheme()->BadBlockNum[2], 1u);
    EXPECT_EQ(b.scheme()->m_bad_blk_list[2][0].bad_blk, 10u);
    EXPECT_TRUE(b.host().eventLogContains("Skt2 bad blocks= < 0> 10,"));
    EXPECT_TRUE(b.host().eventLogContains("Skt3 bad blocks= < 0> 12,"));
    u32 phys[4];
    b.scheme()->BlockNumTranslate(10, phys);
    EXPECT_THAT(phys, ElementsAre(10u, 10u, 11u, 10u));
    b.scheme()->BlockNumTranslate(12, phys);
    EXPECT_THAT(phys, ElementsAre(12u, 13u, 13u, 12u));
}

TEST(SkipRequiredGood, ABlockBadOnSeveralSocketsIsJudgedSocketBySocket) {
    bench::SchemeBench b(88);
    b.badBlocks(0, {0}).badBlocks(3, {0, 3}).badBlocks(1, {3});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    // No "Block 0 is bad" from the framework: block 0 never reaches the list.
    EXPECT_EQ(Reports(b), (std::vector<Report>{{0x01, 0x0800, 0}, {0x08, 0x0800, 0}, {0x02, 0x3800, 0},
                                               {0x08, 0x3800, 0}}));
    EXPECT_FALSE(b.host().eventLogContains("Block 0 is bad"));
}

TEST(SkipRequiredGood, RangeOfTheRequiredGoodBlockSettings) {
    struct Case {
        u32 start, number;
        u32 bad;
        std::optional<u32> refusedAddress;  ///< none: listed
    };
    const Case cases[] = {
        {100, 20, 119, (119u << 12) + 0x800}, {100, 20, 120, std::nullopt}, {100, 20, 100, (100u << 12) + 0x800},
        {100, 20, 99, std::nullopt},          {100, 0, 100, std::nullopt},  {0, 1, 0, 0x800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "start " << c.start << " number " << c.number << " bad " << c.bad);
        bench::SchemeBench b(94);
        b.setting(kStart, c.start).setting(kNumber, c.number).badBlocks(1, {c.bad});
        bbmgr_platform::RecentDebugWritesClear();
        ASSERT_TRUE(b.build());
        EXPECT_THAT(DebugText(), HasSubstr("RequiredGood Block start=#" + std::to_string(c.start) +
                                           ", Number of Required good block=#" + std::to_string(c.number) + "\n"));
        ASSERT_EQ(b.powerUp(), 0);
        if (c.refusedAddress) {
            EXPECT_EQ(Reports(b), (std::vector<Report>{{0x02, *c.refusedAddress, 0}}));
            EXPECT_EQ(b.scheme()->BadBlockNum[1], 0u);
            EXPECT_THAT(DebugText(), HasSubstr("BBMgr_Skip_RGB::ReportBadBlock() ERROR:  badblk#" +
                                               std::to_string(c.bad) + " found within the block#" +
                                               std::to_string(c.start) + "~#" +
                                               std::to_string(c.start + c.number - 1) + " is not allowed\n"));
        } else {
            // The framework reads the same two settings, and its own check does
            // not refuse a block outside the range either.
            EXPECT_TRUE(b.host().failReports().empty());
            EXPECT_EQ(b.scheme()->BadBlockNum[1], 1u);
            EXPECT_TRUE(b.host().eventLogContains("Skt3 bad blocks= < 0> " + std::to_string(c.bad) + ","));
        }
        EXPECT_FALSE(b.host().eventLogContains("Bad block in Required good block area"));
    }
}

TEST(SkipRequiredGood, AMissingRangeSettingIsAnErrorAndLeavesItsValueAt0) {
    for (const char* missing : {kStart, kNumber}) {
        SCOPED_TRACE(missing);
        bench::SchemeBench b(94);
        b.setting(kStart, 30).setting(kNumber, 5);
        b.host().removeSetting(missing);
        b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
        ASSERT_TRUE(b.build());
        ASSERT_EQ(b.host().errors().size(), 1u);
        EXPECT_EQ(b.host().errors()[0].code, 553u);
        EXPECT_EQ(b.host().errors()[0].file, "..\\BBMgr_Skip_RGB");
        EXPECT_EQ(b.host().errors()[0].text, std::string("Missed Special Feature '") + missing + "'");
        auto* rgb = dynamic_cast<BBMgr_Skip_RGB*>(b.scheme());
        ASSERT_NE(rgb, nullptr);
        EXPECT_EQ(rgb->m_req_good_start, missing == kStart ? 0u : 30u);
        EXPECT_EQ(rgb->m_req_good_size, missing == kNumber ? 0u : 5u);
    }
}

TEST(SkipRequiredGood, AFalseAnswerOfTheHostGives1) {
    for (const u32 id : {88u, 94u}) {
        SCOPED_TRACE(id);
        bench::SchemeBench b(id);
        b.setting(kStart, 0).setting(kNumber, 10);
        ASSERT_TRUE(b.build());
        b.scheme()->NewDevicesNotify();
        b.host().setReportAnswer(false);
        EXPECT_EQ(b.scheme()->ReportBadBlock(0x05, 4), 1);
        EXPECT_EQ(b.host().failReports().size(), 2u) << "every socket is still reported";
        b.host().setReportAnswer(true);
        EXPECT_EQ(b.scheme()->ReportBadBlock(0x05, 4), 0);
        EXPECT_EQ(b.scheme()->ReportBadBlock(0x05, 10), 0);
        EXPECT_EQ(b.scheme()->BadBlockNum[0], 1u);
    }
}

TEST(SkipRequiredGood, BeforeInitializeAReportIsAnErrorAndListsNothing) {
    bench::BenchHost host;
    host.setErrorMode(bench::BenchHost::ErrorMode::Return);
    BadBlockMgr::BB_SCHEME_PARAMS p{1024, 1024, 64, 20, 2048, 64, &host, 8, 0, 0, 0, 0, 0};
    for (const auto ctor : {&BBMgr_Skip_Inventec::Construct, &BBMgr_Skip_RGB::Construct}) {
        BadBlockMgr* m = ctor(&p);
        ASSERT_NE(m, nullptr);
        host.clearErrors();
        EXPECT_EQ(m->ReportBadBlock(0x01, 500), 0);
        ASSERT_EQ(host.errorCodes(), std::vector<u32>{32});
        EXPECT_EQ(host.errors()[0].text, "not intialized");
        EXPECT_EQ(m->BadBlockNum[0], 0u);
        m->DeleteObj();
    }
}

// --- the mark pattern and the geometry --------------------------------------------------

TEST(SkipRequiredGood, MarkPatternsAndTheLargePageCheck) {
    bench::Geometry small;
    small.main_words = 512;
    small.spare_words = 16;
    bench::Geometry wide;  // a 16-bit large-page device has 32 spare words
    wide.width = 16;
    wide.main_words = 1024;
    wide.spare_words = 32;
    const char* large = "Only Large page devices supportted by this BBM now";
    const struct {
        const char* name;
        u32 id;
        bench::Geometry g;
        std::vector<std::string> errors;         ///< 553 texts, in order
        std::vector<std::pair<u32, u16>> codes;  ///< non-zero entries, the end code included
    } cases[] = {
        {"88, this device", 88, {}, {}, {{5, 4}, {21, 4}, {37, 4}, {53, 4}, {63, 0x0F}}},
        {"94, this device", 94, {}, {}, {{5, 3}, {63, 0x0F}}},
        // The pattern keeps its length: bytes past a small spare area are left out.
        {"88, small pages", 88, small, {large}, {{5, 4}, {15, 0x0F}}},
        {"94, small pages", 94, small, {large}, {{5, 3}, {15, 0x0F}}},
        // The 16-bit branch only ever runs after the large-page error.
        {"88, 16-bit", 88, wide, {large}, {{0, 1}, {31, 0x0F}}},
        {"94, 16-bit", 94, wide, {large}, {{0, 1}, {31, 0x0F}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bench::SchemeBench b(c.id, c.g);
        b.setting(kStart, 0).setting(kNumber, 0);
        b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
        ASSERT_TRUE(b.build());
        std::vector<std::string> texts;
        for (const auto& e : b.host().errors()) {
            EXPECT_EQ(e.code, 553u);
            texts.push_back(e.text.value_or(""));
        }
        EXPECT_EQ(texts, c.errors);
        EXPECT_FALSE(b.scheme()->HasSpecialBBmark()) << "the engine never scans with it";
        const u16* table = b.scheme()->GetSpecialBBmark();
        ASSERT_NE(table, nullptr);
        std::vector<std::pair<u32, u16>> codes;
        for (u32 i = 0; i < c.g.spare_words; ++i) {
            if (table[i] != 0) codes.emplace_back(i, table[i]);
        }
        EXPECT_EQ(codes, c.codes);
    }
}

TEST(SkipRequiredGood, PatternWithoutHostMemoryOrWithAWrongBusWidth) {
    {
        bench::SchemeBench b(88);
        b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
        b.host().failAllocSize(64 * 2);
        ASSERT_TRUE(b.build());
        EXPECT_EQ(b.host().errorCodes(), std::vector<u32>{553});
        EXPECT_EQ(b.scheme()->GetSpecialBBmark(), nullptr);
        ASSERT_EQ(b.powerUp(), 0) << "the scheme still places the image";
    }
    {
        bench::Geometry g;
        g.width = 32;
        bench::SchemeBench b(94, g);
        b.setting(kStart, 0).setting(kNumber, 0);
        b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
        ASSERT_TRUE(b.build());
        ASSERT_EQ(b.host().errors().size(), 1u);
        EXPECT_EQ(b.host().errors()[0].text, "device data width specified niether 16 nor 8!?");
        const u16* table = b.scheme()->GetSpecialBBmark();
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table[5], 0u);
        EXPECT_EQ(table[63], 0x0Fu);
    }
}

TEST(SkipRequiredGood, DestructorsWriteTheirLineAndReturnThePattern) {
    struct Case {
        u32 id;
        const std::type_info& type;
        const char* lines;
    };
    for (const Case c : {Case{88, typeid(BBMgr_Skip_Inventec), "BBMgr_Skip_Inventec: dtor\nBadBlockMgr: dtor\n"},
                         Case{94, typeid(BBMgr_Skip_RGB), "BBMgr_Skip_RGB: dtor\nBadBlockMgr: dtor\n"},
                         Case{107, typeid(BBMgr_Skip_PRA), "BBMgr_Skip_PRA: dtor\nBadBlockMgr: dtor\n"}}) {
        SCOPED_TRACE(c.id);
        {
            // The bench's host treats host memory still held at its end as a
            // leak: the pattern must be back by then.
            bench::SchemeBench b(c.id);
            b.setting(kStart, 0).setting(kNumber, 0).setting("Blocks of Private Area", 40);
            ASSERT_TRUE(b.build());
            EXPECT_TRUE(typeid(*b.scheme()) == c.type);
            EXPECT_EQ(b.host().liveBlocks(), c.id == 107 ? 0u : 1u);
            bbmgr_platform::RecentDebugWritesClear();
        }
        EXPECT_EQ(DebugText(), c.lines);
    }
}

// --- the private area -----------------------------------------------------------------

TEST(SkipPrivateArea, TheAreaBoundsTheLogicalBlocks) {
    struct Case {
        const char* name;
        std::optional<u32> area;  ///< none: the setting is missing
        u32 imgBlocks;
        u32 logical;
        const char* error;  ///< 553 text, or null
    };
    const Case cases[] = {
        {"100 blocks", 100, 1024, 100, nullptr},
        {"the largest area", 1004, 1024, 1004, nullptr},
        {"one more, refused: the largest is used", 1005, 1024, 1004,
         "the value of 'Blocks of Private Area' is over range!"},
        {"far past the device", 0xFFFFFFFF, 1024, 1004, "the value of 'Blocks of Private Area' is over range!"},
        {"missing: the default", std::nullopt, 1024, 33, "Missed Special Feature 'Blocks of Private Area'"},
        {"a smaller image", 100, 60, 60, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bench::Geometry g;
        g.img_blocks = c.imgBlocks;
        bench::SchemeBench b(107, g);
        if (c.area) b.setting("Blocks of Private Area", *c.area);
        b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
        bbmgr_platform::RecentDebugWritesClear();
        ASSERT_TRUE(b.build());
        EXPECT_THAT(DebugText(), HasSubstr("BBMgr_Skip_PRA::Initialize ()\n"));
        if (c.error != nullptr) {
            ASSERT_EQ(b.host().errors().size(), 1u);
            EXPECT_EQ(b.host().errors()[0].code, 553u);
            EXPECT_EQ(b.host().errors()[0].file, "..\\BBMgr_Skip_PrivateArea");
            EXPECT_EQ(b.host().errors()[0].text, c.error);
        } else {
            EXPECT_TRUE(b.host().errors().empty());
        }
        const u32 area = dynamic_cast<BBMgr_Skip_PRA&>(*b.scheme()).m_private_area_blocks;
        EXPECT_THAT(DebugText(), HasSubstr("Blocks of Private Area=#" + std::to_string(area) + "\n"));
        EXPECT_EQ(b.scheme()->NumBlocksProgGet(), c.logical);
        EXPECT_EQ(b.scheme()->NumBlocksReadGet(), c.logical);
    }
}

TEST(SkipPrivateArea, OnlyTheAreaIsProgrammedAndEveryLogicalBlockFindsAGoodBlock) {
    // A socket at the allowed maximum, crowded into the area, still holds the
    // largest area on good blocks.
    std::vector<u32> crowded;
    for (u32 i = 0; i < 20; ++i) crowded.push_back(3 + 2 * i);
    bench::Geometry g;
    g.pages_per_blk = 2;  // page count does not enter the placement
    bench::SchemeBench b(107, g);
    b.setting("Blocks of Private Area", 1004).badBlocks(1, crowded).badBlocks(2, {1000, 1001});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    EXPECT_EQ(b.translations().size(), 1004u);
    EXPECT_EQ(b.translations().at(1003)[1], 1023u);
    EXPECT_EQ(b.translations().at(1003)[2], 1005u);
    EXPECT_TRUE(b.host().errors().empty());

    bench::SchemeBench small(107);
    small.setting("Blocks of Private Area", 100);
    ASSERT_TRUE(small.build());
    ASSERT_EQ(small.powerUp(), 0);
    ASSERT_TRUE(small.program());
    EXPECT_EQ(small.translations().size(), 100u);
    EXPECT_EQ(small.placed(0).size(), 100u * 64u);
}

TEST(SkipPrivateArea, LargePagesOnly) {
    bench::Geometry g;
    g.main_words = 512;
    g.spare_words = 16;
    bench::SchemeBench b(107, g);
    b.setting("Blocks of Private Area", 40);
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.host().errors().size(), 1u);
    EXPECT_EQ(b.host().errors()[0].text, "Only Large page devices supportted by this BBM now");
    EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 40u) << "the initialisation goes on";
}

}  // namespace
