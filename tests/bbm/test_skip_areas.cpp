// The skip schemes of fixed areas: the EMP file system's two root blocks (146),
// the PAN boot area with its top-down replacement (127) and the read-back
// window (140).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "BBMgrPlatform.h"
#include "SchemeBench.h"
#include "skip/BBMgr_EMP_SDKR2A.h"
#include "skip/BBMgr_PAN_No_Map.h"
#include "skip/BBMgr_ReadBack.h"

namespace {

using bench::u16;
using bench::u32;
using bench::u8;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

using bench::DebugText;

using bench::Direct;

// =============================================================================
// EMP File System for SDKR2A
// =============================================================================

TEST(EmpRootBlocks, ABadRootBlockFailsTheSocketWithTheTabbedTexts) {
    struct Case {
        unsigned socket;
        std::vector<u32> bad;
        bool hostGoesOn;
        std::vector<std::string> texts;  ///< event-log lines, in order
        std::vector<u16> data;           ///< the reports' data values, in order
        int result;
    };
    const Case cases[] = {
        {2, {1, 7}, true, {"\tIFBS block of DUT3\tis bad\n"}, {0}, 0},
        {2, {1, 7}, false, {"\tIFBS block of DUT3\tis bad\n"}, {0}, 1},
        {0, {0, 1}, true, {"Block 0 is bad on Skt4", "\tMBBS block of DUT1\tis bad\n", "\tIFBS block of DUT1\tis bad\n"},
         {1, 0, 0}, 0},
        // The host stopping the job at the framework's report ends the checks there.
        {0, {0, 1}, false, {"Block 0 is bad on Skt4"}, {1}, 1},
        {3, {2, 3}, false, {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "socket " << c.socket << " first bad " << c.bad[0] << " host goes on "
                                          << c.hostGoesOn);
        bench::SchemeBench b(146);
        b.badBlocks(c.socket, c.bad);
        ASSERT_TRUE(b.build());
        b.host().clearEventLog();
        b.host().setReportAnswer(c.hostGoesOn);
        EXPECT_EQ(b.powerUp(), c.result);
        std::vector<std::string> texts;
        for (const auto& line : b.host().eventLog())
            if (line.find("is bad") != std::string::npos) texts.push_back(line);  // not the bad block report
        EXPECT_EQ(texts, c.texts);
        std::vector<u16> data;
        for (const auto& r : b.host().failReports()) {
            EXPECT_EQ(r.op, AlgorithmTypes::READ);
            EXPECT_EQ(r.mask, 1u << c.socket);
            EXPECT_EQ(r.address, 0u);
            data.push_back(r.data);
        }
        EXPECT_EQ(data, c.data);
    }
    // Logical 1 steps over the bad block 1 on that socket only.
    bench::SchemeBench b(146);
    b.badBlocks(2, {1, 7});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    u32 phys[4];
    b.scheme()->BlockNumTranslate(1, phys);
    EXPECT_THAT(phys, ElementsAre(1u, 1u, 2u, 1u));
}

TEST(EmpMarkTable, LowBytesOfSpareWords015OnBothWidthsAndReturned) {
    for (const u8 width : {8, 16}) {
        SCOPED_TRACE(static_cast<int>(width));
        bench::Geometry g;
        g.width = width;
        if (width == 16) g.main_words = 1024, g.spare_words = 32;
        Direct d(&BBMgr_EMP_SDKR2A::Construct, g);
        ASSERT_NE(d.scheme, nullptr);
        EXPECT_FALSE(d.scheme->HasSpecialBBmark());
        d.scheme->Initialize();
        ASSERT_TRUE(d.scheme->HasSpecialBBmark());
        const u16* t = d.scheme->GetSpecialBBmark();
        EXPECT_THAT(std::vector<u16>(t, t + 7), ElementsAre(3, 3, 0, 0, 0, 3, 0x000F));
        EXPECT_EQ(d.host.liveBytes(), 18u);
        d.scheme->Initialize();
        EXPECT_EQ(d.scheme->GetSpecialBBmark(), t) << "a second Initialize keeps the table";
        d.destroy();
        EXPECT_EQ(d.host.liveBlocks(), 0u);
    }
    struct Refusal {
        u8 width;
        bool noMemory;
        const char* text;
    };
    for (const Refusal& r : {Refusal{32, false, "device\tdata width specified niether 16\tnor\t8!?"},
                             Refusal{8, true, "Not enough host memory for the special bad block mark table"}}) {
        SCOPED_TRACE(r.text);
        bench::Geometry g;
        g.width = r.width;
        Direct d(&BBMgr_EMP_SDKR2A::Construct, g, true);
        d.host.failAlloc(r.noMemory);
        d.scheme->Initialize();
        ASSERT_EQ(d.host.errorCodes(), std::vector<u32>{553});
        EXPECT_EQ(d.host.errors()[0].text.value_or(""), r.text);
        EXPECT_EQ(d.host.errors()[0].file, "..\\BBMgr_EMP_SDKR2A");
        EXPECT_FALSE(d.scheme->HasSpecialBBmark()) << "the engine scans the default mark instead";
        EXPECT_EQ(d.scheme->GetSpecialBBmark(), nullptr);
    }
}

// =============================================================================
// PAN No Map style
// =============================================================================

/// The replacement rule from the target's side: the k-th bad block of the data
/// part (0 to 479) takes the (k+1)-th good block counted down from block 511.
std::map<u32, u32> PanModel(const std::set<u32>& bad) {
    std::map<u32, u32> map;
    u32 next = 511;
    for (const u32 b : bad) {
        if (b >= 480) break;
        while (next >= 480 && bad.count(next)) --next;
        if (next < 480) break;
        map[b] = next--;
    }
    return map;
}

TEST(PanReplacement, BadDataBlocksTakeReserveBlocksFromTheTopDown) {
    const std::vector<std::set<u32>> cases = {
        {5, 100}, {5, 511}, {5, 6, 510, 511}, {700, 800}, {0, 1, 2, 479, 480, 495, 511}, {},
    };
    for (const auto& bad : cases) {
        SCOPED_TRACE(::testing::PrintToString(bad));
        bench::SchemeBench b(127);
        b.badBlocks(0, std::vector<u32>(bad.begin(), bad.end()));
        b.badBlocks(3, {7});
        b.tolerateBadBlocks(bad.count(0) != 0);  // the framework fails such a socket; the map is built all the same
        ASSERT_TRUE(b.build());
        b.powerUp();
        EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 480u);
        EXPECT_TRUE(b.program());
        if (!bad.count(0)) {
            EXPECT_TRUE(b.ok()) << b.report();
        }
        const std::map<u32, u32> model = PanModel(bad);
        for (u32 log = 0; log < 480; ++log) {
            const auto it = model.find(log);
            ASSERT_EQ(b.translations().at(log)[0], it != model.end() ? it->second : log) << "logical " << log;
            ASSERT_EQ(b.translations().at(log)[3], log == 7 ? 511u : log);
        }
    }
    // The worked values.
    EXPECT_EQ(PanModel({5, 100}), (std::map<u32, u32>{{5, 511}, {100, 510}}));
    EXPECT_EQ(PanModel({5, 511}), (std::map<u32, u32>{{5, 510}}));
    EXPECT_EQ(PanModel({5, 6, 510, 511}), (std::map<u32, u32>{{5, 509}, {6, 508}}));
}

TEST(PanReplacement, MoreBadBlocksThanTheReserve) {
    std::vector<u32> high, low;
    for (u32 i = 0; i < 33; ++i) high.push_back(600 + 10 * i), low.push_back(10 + 10 * i);
    bench::Geometry g;
    g.blk_bad_max = 40;
    {
        // Beyond the boot area: the socket fails, its map stays the identity.
        bench::SchemeBench b(127, g);
        b.badBlocks(1, high);
        ASSERT_TRUE(b.build());
        ASSERT_EQ(b.powerUp(), 0);
        EXPECT_TRUE(b.host().eventLogContains("Too many bad blocks in SKT3 (33 bad blks)"));
        ASSERT_EQ(b.host().failReports().size(), 1u);
        EXPECT_EQ(b.host().failReports()[0].mask, 0x02);
        EXPECT_EQ(b.host().failReports()[0].data, 1u);
        EXPECT_TRUE(b.host().errors().empty());
        u32 phys[4];
        b.scheme()->BlockNumTranslate(470, phys);
        EXPECT_THAT(phys, ElementsAre(470u, 470u, 470u, 470u));
    }
    for (const bool hostReturns : {true, false}) {
        // In the data part: the 33rd finds no reserve block left. It is given no
        // block rather than a data block of its own part.
        SCOPED_TRACE(hostReturns);
        bench::SchemeBench b(127, g);
        b.badBlocks(1, low);
        ASSERT_TRUE(b.build());
        if (hostReturns) b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
        const int result = b.powerUp();
        ASSERT_FALSE(b.host().errors().empty());
        EXPECT_EQ(b.host().errors()[0].code, 40u);
        EXPECT_EQ(b.host().errors()[0].text.value_or(""), "Too many bad blocks in Device");
        if (!hostReturns) {
            EXPECT_EQ(result, -1);
            continue;
        }
        EXPECT_EQ(result, 0);
        u32 phys[4];
        b.scheme()->BlockNumTranslate(320, phys);
        EXPECT_EQ(phys[1], 480u) << "the 32nd takes the last good reserve block";
        b.scheme()->BlockNumTranslate(330, phys);
        EXPECT_EQ(phys[1], BBMgrPAN_No_Map::kNoBlock);
        b.activeMask(0x0D);  // the socket failed; a walk over the others
        EXPECT_TRUE(b.program());
        EXPECT_TRUE(b.ok()) << b.report();
    }
}

TEST(PanBootArea, InitializeTakesTheReserveAndAboveOutOfTheProgramSelection) {
    bench::SchemeBench b(127);
    ASSERT_TRUE(b.build());
    const auto changes = b.host().selectChanges();
    ASSERT_EQ(changes.size(), 1024u - 480u);
    for (u32 i = 0; i < changes.size(); ++i) {
        ASSERT_EQ(changes[i].kind, u32(SECTOR_SEL_PROGRAM));
        ASSERT_EQ(changes[i].block, 480 + i);
        ASSERT_FALSE(changes[i].on);
    }
    EXPECT_EQ(b.host().commits(), 0u);
    auto* pan = dynamic_cast<BBMgrPAN_No_Map*>(b.scheme());
    EXPECT_EQ(pan->N, 512u);
    EXPECT_EQ(pan->R, 32u);

    bench::Geometry g;
    g.img_blocks = 100;
    bench::SchemeBench small(127, g);
    ASSERT_TRUE(small.build());
    EXPECT_EQ(small.scheme()->NumBlocksProgGet(), 100u);
    EXPECT_EQ(small.scheme()->NumBlocksReadGet(), 100u);
}

TEST(PanBootArea, AGeometryOutsideTheTableLeavesNoBootArea) {
    bench::Geometry g;
    g.main_words = 4096;
    g.pages_per_blk = 128;
    g.spare_words = 128;
    for (const bool hostReturns : {true, false}) {
        SCOPED_TRACE(hostReturns);
        Direct d(&BBMgrPAN_No_Map::Construct, g, hostReturns);
        ASSERT_EQ(d.host.errorCodes(), std::vector<u32>{40});
        EXPECT_EQ(d.host.errors()[0].text.value_or(""), "Device with these parameters is not found in table");
        EXPECT_EQ(d.host.errors()[0].file, "..\\BBMgr_PAN_No_Map");
        if (!hostReturns) {
            EXPECT_EQ(d.scheme, nullptr) << "nothing built, the object buffer given back";
            continue;
        }
        ASSERT_NE(d.scheme, nullptr);
        d.scheme->Initialize();
        d.scheme->NewDevicesNotify();
        d.scheme->ReportBadBlock(0x01, 3);
        EXPECT_EQ(d.scheme->BadBlocksReadNotify(), 0);
        EXPECT_EQ(d.scheme->NumBlocksProgGet(), 0u);
        u32 phys[4];
        d.scheme->BlockNumTranslate(0, phys);
        EXPECT_THAT(phys, ElementsAre(BBMgrPAN_No_Map::kNoBlock, BBMgrPAN_No_Map::kNoBlock, BBMgrPAN_No_Map::kNoBlock,
                                      BBMgrPAN_No_Map::kNoBlock));
        EXPECT_EQ(d.host.errorCodes().size(), 1u);
    }
}

// =============================================================================
// BBM_ReadBack
// =============================================================================

TEST(ReadBackWindow, SettingsGiveTheWindowAndItsSummary) {
    struct Case {
        std::map<std::string, u32> settings;
        u32 first, count, logical;
        const char* summary;
    };
    const Case cases[] = {
        {{}, 0, 1024, 1024, "#0th ~ #1023th blocks of the chip will located at the same location of the image file.\n"},
        {{{"BBM RB: Move Read Blocks", 1}, {"BBM RB: Read Chip Blocks From", 100}, {"BBM RB: Total Read Blocks", 50}},
         100, 50, 50, "#100th ~ #149th blocks of the chip will located from 0th ~ #49th blocks of the image file.\n"},
        {{{"BBM RB: Read Chip Blocks From", 2000}}, 0, 1024, 1024, nullptr},
        {{{"BBM RB: Read Chip Blocks From", 100}}, 100, 924, 1024, nullptr},
        {{{"BBM RB: Read Chip Blocks From", 100}, {"BBM RB: Total Read Blocks", 2000}}, 100, 924, 1024, nullptr},
        {{{"BBM RB: Read Chip Blocks From", 100}, {"BBM RB: Total Read Blocks", 24}}, 100, 24, 1024, nullptr},
        {{{"BBM RB: Move Read Blocks", 1}, {"BBM RB: Read Chip Blocks From", 1000}, {"BBM RB: Total Read Blocks", 50}},
         1000, 24, 24, nullptr},
        {{{"BBM RB: Move Read Blocks", 1}, {"BBM RB: Read Chip Blocks From", 1023}}, 1023, 1, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.settings));
        bench::SchemeBench b(140);
        for (const auto& [name, value] : c.settings) b.setting(name, value);
        ASSERT_TRUE(b.build());
        auto* rb = dynamic_cast<BBMgr_ReadBack*>(b.scheme());
        EXPECT_EQ(rb->m_first_chip_block, c.first);
        EXPECT_EQ(rb->m_block_count, c.count);
        EXPECT_EQ(rb->NumBlocksProgGet(), c.logical);
        EXPECT_EQ(rb->NumBlocksReadGet(), c.logical);
        EXPECT_FALSE(rb->HasSpecialBBmark());
        char only[200];
        std::snprintf(only, sizeof only,
                      "Only blocks #%uth ~ #%uth of the chip will be read and other location of the image file is meaningless\n",
                      c.first, c.first + c.count - 1);
        EXPECT_TRUE(b.host().eventLogContains(only));
        if (c.summary != nullptr) {
            EXPECT_TRUE(b.host().eventLogContains(c.summary));
        }
        u32 phys[4];
        rb->BlockNumTranslate(0, phys);
        const u32 chip0 = c.logical == c.count ? c.first : 0;
        EXPECT_THAT(phys, ElementsAre(chip0, chip0, chip0, chip0));
    }
}

TEST(ReadBackWindow, TheNoticeComesFirstAndTheBadBlockHintOnlyWhenBadBlocksAreRead) {
    for (const u32 readBad : {0u, 1u}) {
        bench::SchemeBench b(140);
        b.setting("BBM RB: Read Bad Blocks", readBad);
        ASSERT_TRUE(b.build());
        const auto log = b.host().eventLog();
        const auto at = std::find(log.begin(), log.end(), "BBMgr_ReadBack::Initialize()\n");
        ASSERT_NE(at, log.end());
        ASSERT_GE(log.end() - at, 7);
        EXPECT_EQ(at[2], "This BBM can only be used for 'Load Master' or 'Read Job'\n");
        EXPECT_EQ(at[6], "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n\n");
        EXPECT_EQ(b.host().eventLogContains("___2nd, Verify may have errors because of the error-bits;\n\n"),
                  readBad == 1);
        EXPECT_EQ(log.back(),
                  "\nPlease Note that this BBM may automatically adjust some parameters if you settings had been over range!\n");
    }
}

TEST(ReadBackMarks, StyleAndLocationBuildTheTableOrAreRefused) {
    struct Case {
        std::optional<u32> location;
        const char* error;  ///< null: the table is built
    };
    for (const Case& c : {Case{5, nullptr}, Case{0, nullptr}, Case{63, nullptr}, Case{64, "'BBM RB: BB Mark Location' has bad value"},
                          Case{std::nullopt, "'BBM RB: BB Mark Location' missed"}}) {
        SCOPED_TRACE(c.location.value_or(999));
        bench::SchemeBench b(140);
        b.setting("BBM RB: BB Mark Style", 3);
        if (c.location) b.setting("BBM RB: BB Mark Location", *c.location);
        b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
        ASSERT_TRUE(b.build());
        if (c.error != nullptr) {
            ASSERT_EQ(b.host().errorCodes(), std::vector<u32>{553});
            EXPECT_EQ(b.host().errors()[0].text.value_or(""), c.error);
            EXPECT_FALSE(b.scheme()->HasSpecialBBmark()) << "no table to scan with";
            EXPECT_EQ(b.scheme()->GetSpecialBBmark(), nullptr);
            continue;
        }
        ASSERT_TRUE(b.scheme()->HasSpecialBBmark());
        const u16* t = b.scheme()->GetSpecialBBmark();
        const u32 loc = *c.location;
        for (u32 i = 0; i <= 64; ++i) ASSERT_EQ(t[i], i < loc ? 0 : i == loc ? 3 : 0x000F) << "entry " << i;
        EXPECT_EQ(b.host().liveBytes(), 2u * 64 + 20);
        char line[80];
        std::snprintf(line, sizeof line, "BB mark located at #%uth of spare area, style is 0x3\n", loc);
        EXPECT_TRUE(b.host().eventLogContains(line));
    }
}

TEST(ReadBackBadBlocks, ABlockBadOnAnySocketIsReadOnNoneAndIsNeverChecked) {
    struct Case {
        u32 readBad, move, from;
        u32 imageBlock;
        bool read;
        std::array<bool, 4> mapped;
    };
    // Bad: chip 7 on socket 1, chip 9 on socket 3, chip 107 on socket 2, block 0 everywhere.
    const Case cases[] = {
        {0, 0, 0, 7, false, {true, false, true, true}},  {0, 0, 0, 9, false, {true, true, true, false}},
        {0, 0, 0, 8, true, {true, true, true, true}},    {0, 0, 0, 0, false, {false, false, false, false}},
        {1, 0, 0, 7, true, {true, true, true, true}},    {0, 1, 100, 7, false, {true, true, false, true}},
        {0, 1, 100, 9, true, {true, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "read bad " << c.readBad << " move " << c.move << " from " << c.from
                                          << " image block " << c.imageBlock);
        bench::SchemeBench b(140);
        for (unsigned s = 0; s < 4; ++s) b.badBlocks(s, {0});
        b.badBlocks(1, {7});
        b.badBlocks(3, {9});
        b.badBlocks(2, {107});
        b.setting("BBM RB: Read Bad Blocks", c.readBad);
        b.setting("BBM RB: Move Read Blocks", c.move);
        b.setting("BBM RB: Read Chip Blocks From", c.from);
        b.setting("BBM RB: Total Read Blocks", 200);
        ASSERT_TRUE(b.build());
        EXPECT_EQ(b.powerUp(), 0);
        EXPECT_TRUE(b.host().failReports().empty());
        std::vector<u8> window(std::size_t(200) * 64 * 2112);
        ImagePageInfo info{};
        info.beg_data_p = window.data();
        info.end_data_p = window.data() + window.size() - 1;
        bbmgr_platform::RecentDebugWritesClear();
        u8* dst = nullptr;
        b.scheme()->PageDataGetRead(c.imageBlock, 0, dst, info);
        EXPECT_EQ(dst != nullptr, c.read);
        if (c.read) {
            EXPECT_EQ(dst, window.data() + std::size_t(c.imageBlock) * 64 * 2112);
        } else {
            EXPECT_THAT(DebugText(), HasSubstr("PageDataGetRead Bad block at dut #"));
        }
        u32 phys[4];
        b.scheme()->BlockNumTranslate(c.imageBlock, phys);
        for (unsigned s = 0; s < 4; ++s)
            EXPECT_EQ(phys[s], c.mapped[s] ? c.imageBlock + c.from : 0xFFFFFFFFu) << "socket " << s;
        // Program and verify see the same page.
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SET;
        u8* data[4] = {nullptr, nullptr, nullptr, nullptr};
        b.scheme()->PageDataGet(c.imageBlock, 0, mode, data, info);
        EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_GANG);
        EXPECT_EQ(data[0], dst);
    }
}

TEST(ReadBackBadBlocks, OutsideTheReadWindowNothingIsReadAndOutsideTheImageWindowError40) {
    bench::SchemeBench b(140);
    b.setting("BBM RB: Read Chip Blocks From", 10);
    b.setting("BBM RB: Total Read Blocks", 5);
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    std::vector<u8> window(std::size_t(20) * 64 * 2112);
    ImagePageInfo info{};
    info.beg_data_p = window.data();
    info.end_data_p = window.data() + window.size() - 1;
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    for (const u32 blk : {9u, 10u, 14u, 15u}) {
        bbmgr_platform::RecentDebugWritesClear();
        u8* dst = nullptr;
        b.scheme()->PageDataGetRead(blk, 0, dst, info);
        EXPECT_EQ(dst != nullptr, blk >= 10 && blk < 15) << blk;
        if (dst == nullptr) {
            EXPECT_EQ(DebugText(), "PageDataGetRead Block #" + std::to_string(blk) + " over range A\n");
        }
    }
    EXPECT_TRUE(b.host().errors().empty());
    u8* dst = window.data();
    b.scheme()->PageDataGetRead(20, 0, dst, info);
    EXPECT_EQ(dst, nullptr);
    EXPECT_EQ(b.host().errorCodes(), std::vector<u32>{40});
    EXPECT_EQ(b.host().errors()[0].file, "..\\BBMgr_ReadBack");
}

}  // namespace
