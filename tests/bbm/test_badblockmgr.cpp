// The base class of the bad block schemes: its defaults, lists, checks, reports
// and helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "BBMgrImagePage.h"
#include "BBMgrPlatform.h"
#include "BadBlockMgr.h"
#include "SchemeBench.h"

namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

/// The smallest concrete scheme: only what every scheme must supply.
class Plain : public BadBlockMgr {
public:
    // The 64 pages per block are fixed here, so 63 is the last valid page in the page data tests.
    // The closing 7 is the value that GetBadBlockMarkOffset is expected to hand back.
    Plain(FlashProgAPI* api, u32 dev_blocks = 1024, u32 blk_bad_max = 20, u32 main = 2048, u32 spare = 64,
          u8 width = 8, u32 dev_area = 0)
        : BadBlockMgr(dev_blocks, dev_blocks, 64, blk_bad_max, main, spare, api, width, 0, 0, 0, 0, dev_area, 7) {}
    void BlockNumTranslate(u32 log, u32* phys) override {
        for (u32 s = 0; s < 4; ++s) phys[s] = log;
    }
    u32 NumBlocksProgGet() override { return m_img_blocks; }
    u32 NumBlocksReadGet() override { return m_img_blocks; }
};

class BadBlockMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        // In this mode an error is recorded and the call under test goes on, so that code, line
        // and text can be read from host.errors() afterwards. A test that builds its own BenchHost
        // and expects errors has to set the mode again.
        host.setErrorMode(bench::BenchHost::ErrorMode::Return);
    }
    // Bit n of the mask is socket index n, so 0x4 files the blocks under index 2 and 0x3 files
    // them under indices 0 and 1.
    void report(Plain& m, u16 mask, std::initializer_list<u32> blocks) {
        for (u32 b : blocks) m.ReportBadBlock(mask, b);
    }
    bench::BenchHost host;
};

// --- defaults -------------------------------------------------------------------

TEST_F(BadBlockMgrTest, DefaultsOfTheOperations) {
    Plain m(&host);
    // Needed before the first case: until then the spare words are left out of a programmed page,
    // and the answer would be 2048 rather than 2112.
    m.Initialize();
    u16 w[4] = {};
    u16* pages[4] = {w, w, w, w};
    // -1 is no page or block number; the checks after the loop use it to show that the default
    // queries wrote nothing here.
    int page = -1, blk = -1;
    u32 phys[4] = {1, 2, 3, 4};
    u8 map[4] = {};
    int cnt[4] = {};
    u32* lists[4] = {};
    u8 markPage[4] = {};
    int markPageCnt = 0;
    u32 pi = 0;
    struct Case {
        const char* op;
        std::function<long long()> call;
        long long expected;
    };
    // The calls run in order on the shared locals above. Results are widened to long long, so an
    // unsigned 0xFFFFFFFF compares as 4294967295, while a signed -1 would fail.
    const std::vector<Case> cases = {
        {"NumWordsProgPerPageGet", [&] { return m.NumWordsProgPerPageGet(0, 0); }, 2048 + 64},
        {"NumWordsReadPerPageGet", [&] { return m.NumWordsReadPerPageGet(0, 0); }, 2048 + 64},
        {"ReportBackBadBlock", [&] { return m.ReportBackBadBlock(map); }, 0},
        {"GetBadBlockMarkOffset", [&] { return m.GetBadBlockMarkOffset(); }, 7},
        {"GetBlocksToMarkBad", [&] { return m.GetBlocksToMarkBad(cnt, lists, markPage, &markPageCnt); }, 2},
        {"FillBadBlocksWithZeros", [&] { return m.FillBadBlocksWithZeros(); }, 0},
        {"EraseBadBlockBeforeFillWithZeros", [&] { return m.EraseBadBlockBeforeFillWithZeros(); }, 0},
        {"HasSpecialBBmark", [&] { return m.HasSpecialBBmark(); }, 0},
        {"GetSpecialBBmark", [&] { return m.GetSpecialBBmark() == nullptr; }, 1},
        {"GetNumBlocksPreProg", [&] { return m.GetNumBlocksPreProg(); }, 0},
        {"GetPreProgBlock", [&] { return m.GetPreProgBlock(0, phys); }, 0xFFFFFFFFll},
        {"BBMDisturbBlankCheck", [&] { return m.BBMDisturbBlankCheck(); }, 0},
        {"BB_QueryStyle", [&] { return m.BB_QueryStyle(); }, BBMARK_DEFAULT},
        {"BB_InitialHandleBBMark", [&] { return m.BB_InitialHandleBBMark(); }, 1},
        {"BB_MarkQueryPage", [&] { return m.BB_MarkQueryPage(0, 5, page, w, w); }, 0},
        {"BB_MarkAnalyzePageResult", [&] { return m.BB_MarkAnalyzePageResult(0, 5, w); }, 0xFF00},
        {"BB_MarkGetNumPages", [&] { return m.BB_MarkGetNumPages(5); }, 0},
        {"BB_TableQueryPage", [&] { return m.BB_TableQueryPage(0, blk, page); }, 0},
        {"BB_TableAnalyzeResult", [&] { return m.BB_TableAnalyzeResult(0, pages); }, 0},
        {"BB_TableGetNumPages", [&] { return m.BB_TableGetNumPages(); }, 0},
        {"BB_GetBadBlockInfo", [&] { return m.BB_GetBadBlockInfo(map); }, 0},
        {"GetPIValue", [&] { return m.GetPIValue(&pi, 0); }, 0},
        {"QueryExpOnChipECCState", [&] { return m.QueryExpOnChipECCState(5); }, ONCHIP_ECC_NONE},
        {"NeedBBMStyleErase", [&] { return m.NeedBBMStyleErase(); }, 0},
        {"ErrorBitsAllowedPerSector", [&] { return m.ErrorBitsAllowedPerSector(5); }, 0xFFFFFFFFll},
        {"TotallyErrorBitsAllowedInBlock", [&] { return m.TotallyErrorBitsAllowedInBlock(5); }, 0xFFFFFFFFll},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        EXPECT_EQ(c.call(), c.expected);
    }
    // The operations that answer nothing leave everything as it was.
    m.NewImageDataNotify();
    m.CleanUpGetBlocksToMarkBad(cnt, lists);
    EXPECT_EQ(page, -1);
    EXPECT_EQ(blk, -1);
    EXPECT_EQ(phys[0], 1u);
    EXPECT_EQ(w[0], 0u);
    EXPECT_EQ(markPage[0], 0u);
    EXPECT_TRUE(host.errors().empty());
}

TEST_F(BadBlockMgrTest, ConstructionDerivesTheByteSizes) {
    // A 16-bit device has words of 2 bytes: 256 main words are 512 bytes, 8 spare words are 16,
    // and the page of 264 words is 528.
    Plain m(&host, 2048, 40, 256, 8, 16);
    EXPECT_EQ(m.m_page_sz, 264u);
    EXPECT_EQ(m.m_mainarea_sz_bytes, 512u);
    EXPECT_EQ(m.m_spare_sz_bytes, 16u);
    EXPECT_EQ(m.m_full_page_bytes, 528u);
    EXPECT_EQ(m.m_page_sz_bytes, 528u);
    EXPECT_EQ(m.m_dev_word_size, 2u);
    EXPECT_EQ(m.m_spare_area_prog, 0u);
    EXPECT_EQ(m.m_bbm_initialized, 0u);
    EXPECT_EQ(m.m_bad_blk_list[0], nullptr);
    // Before Initialize the spare area is not part of a programmed page.
    EXPECT_EQ(m.NumWordsProgPerPageGet(0, 0), 256u);
    m.Initialize();
    EXPECT_EQ(m.NumWordsProgPerPageGet(0, 0), 264u);
}

// --- lists ------------------------------------------------------------------------

TEST_F(BadBlockMgrTest, ListsNeedInitialize) {
    Plain m(&host);
    // Without lists the report answers 0 and records an error, and NewDevicesNotify adds a second
    // one. The expected line values tell which of the two checks spoke, and the counters below
    // must stay at 0.
    EXPECT_EQ(m.ReportBadBlock(0x1, 5), 0);
    m.NewDevicesNotify();
    ASSERT_EQ(host.errors().size(), 2u);
    EXPECT_EQ(host.errors()[0].code, 32u);
    EXPECT_EQ(host.errors()[0].line, 1243u);
    EXPECT_EQ(host.errors()[0].text, "not intialized");
    EXPECT_EQ(host.errors()[0].file, "..\\BadBlockMgr");
    EXPECT_EQ(host.errors()[1].line, 684u);
    EXPECT_EQ(m.BadBlockNum[0], 0u);
    EXPECT_EQ(m.m_bad_blk_found[0], 0u);
}

TEST_F(BadBlockMgrTest, ListsKeepOneMoreThanAllowedAndCountTheRest) {
    Plain m(&host);
    m.Initialize();
    m.NewDevicesNotify();
    // With a maximum of 20 a list has room for 21 entries: blocks 100 to 120 fill indices 0 to 20,
    // while block 121 raises only m_bad_blk_found, to 22.
    for (u32 b = 100; b < 122; ++b) m.ReportBadBlock(0x3, b);  // 22 blocks on sockets 0 and 1
    for (u32 s = 0; s < 2; ++s) {
        EXPECT_EQ(m.BadBlockNum[s], 21u);
        EXPECT_EQ(m.m_bad_blk_found[s], 22u);
        EXPECT_EQ(m.m_bad_blk_list[s][20].bad_blk, 120u);
        EXPECT_EQ(m.m_bad_blk_list[s][20].rep_blk, 0u);
    }
    EXPECT_EQ(m.BadBlockNum[2], 0u);

    m.PostBadBlockInfo();
    ASSERT_FALSE(host.eventLog().empty());
    // Socket index 0 is shown as Skt4: the displayed number is 4 minus the index. The text gives
    // both counts, because one block was found but not listed.
    EXPECT_EQ(host.eventLog()[0].rfind("Skt4 bad blocks= <22> found(only 21 listed) 100, 101,", 0), 0u)
        << host.eventLog()[0];

    host.clearEventLog();
    // Both sockets are over the limit, yet the answer is 0, the result ReadNotifyTest expects when
    // the host chooses to go on. The list counts are then cut back from 21 to the allowed 20.
    EXPECT_EQ(m.BadBlocksReadNotify(), 0);
    // The 22 is not necessarily the found count: the OneTooMany case of ReadNotifyTest reports
    // only 21 blocks and expects the same number. What the two have in common is a list filled to
    // 21.
    const std::vector<std::string> expected = {"To many bad blocks on Skt4, need:22 blocks",
                                               "To many bad blocks on Skt3, need:22 blocks"};
    EXPECT_EQ(host.eventLog(), expected);
    EXPECT_EQ(m.BadBlockNum[0], 20u);
    EXPECT_EQ(m.BadBlockNum[1], 20u);

    // New devices empty everything.
    m.NewDevicesNotify();
    EXPECT_EQ(m.BadBlockNum[0], 0u);
    EXPECT_EQ(m.m_bad_blk_found[0], 0u);
    EXPECT_EQ(m.m_bad_blk_list[0][0].bad_blk, 0u);
}

TEST_F(BadBlockMgrTest, InitializeTwiceStartsWithFreshLists) {
    Plain m(&host);
    m.Initialize();
    m.ReportBadBlock(0x1, 9);
    m.m_blk_bad_max = 40;  // a scheme resizing before the base Initialize
    m.Initialize();
    EXPECT_EQ(m.BadBlockNum[0], 0u);
    // Blocks 1 to 41 fill the new maximum of 40 and the one extra entry. If the second Initialize
    // kept lists sized for 20, the count would stop at 21.
    for (u32 b = 0; b < 41; ++b) m.ReportBadBlock(0x1, b + 1);
    EXPECT_EQ(m.BadBlockNum[0], 41u);
}

// --- BadBlocksReadNotify ------------------------------------------------------------

struct ReadNotifyCase {
    const char* name;
    // The area covers the blocks from areaStart to areaStart + areaSize - 1; a size of 0 requires
    // none.
    u32 areaStart, areaSize;
    // An index from 0 to 3, turned into a mask bit for the report. The expected texts show 4 minus
    // this index, so index 2 reads Skt2 but index 3 reads Skt1.
    u32 socket;
    std::vector<u32> blocks;
    const char* text;  // null: accepted
};

class ReadNotifyTest : public BadBlockMgrTest, public ::testing::WithParamInterface<ReadNotifyCase> {};

TEST_P(ReadNotifyTest, ChecksEverySocket) {
    const ReadNotifyCase& c = GetParam();
    // Each case runs with both host answers: the answer decides only the result of a failed check,
    // while the logged text and the fail report must be the same.
    for (bool answer : {true, false}) {
        SCOPED_TRACE(answer ? "host goes on" : "host stops");
        bench::BenchHost h;
        h.setErrorMode(bench::BenchHost::ErrorMode::Return);
        h.setReportAnswer(answer);
        // Set before Initialize, which already compares the area with the size of the device.
        h.setValue("Required good block area: Start block", c.areaStart);
        h.setValue("Required good block area: Number of blocks", c.areaSize);
        Plain m(&h);
        m.Initialize();
        m.NewDevicesNotify();
        for (u32 b : c.blocks) m.ReportBadBlock(static_cast<u16>(1u << c.socket), b);
        const int r = m.BadBlocksReadNotify();
        if (c.text == nullptr) {
            EXPECT_EQ(r, 0);
            EXPECT_TRUE(h.eventLog().empty());
            EXPECT_TRUE(h.failReports().empty());
            continue;
        }
        // If the host goes on, a failed check still ends as success (0); only a host that stops
        // turns it into 1.
        EXPECT_EQ(r, answer ? 0 : 1);
        // One message and one report are expected even where a socket breaks two rules, so the
        // check has to end at the first.
        EXPECT_EQ(h.eventLog(), std::vector<std::string>{c.text});
        ASSERT_EQ(h.failReports().size(), 1u);
        const auto f = h.failReports()[0];
        EXPECT_EQ(f.op, AlgorithmTypes::READ);
        EXPECT_EQ(f.mask, 1u << c.socket);
        EXPECT_EQ(f.address, 0u);
        EXPECT_EQ(f.data, 1u);
    }
}

// Start 10 with size 5 covers blocks 10 to 14, so 14 is refused while 9 and 15 pass. The lists of
// 20 and 21 blocks lie on either side of the maximum. The last case breaks two rules on one
// socket, with block 0 bad and block 3 inside the area 1 to 5, and expects only the message about
// block 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadNotifyTest,
    ::testing::Values(
        ReadNotifyCase{"ExactlyTheMaximum", 0, 0, 0,
                       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, nullptr},
        ReadNotifyCase{"OneTooMany", 0, 0, 2,
                       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21},
                       "To many bad blocks on Skt2, need:22 blocks"},
        ReadNotifyCase{"Block0OnSocket3", 0, 0, 3, {0, 500}, "Block 0 is bad on Skt1"},
        ReadNotifyCase{"InRequiredArea", 10, 5, 1, {14}, "Bad block in Required good block area on Skt3"},
        ReadNotifyCase{"JustAboveRequiredArea", 10, 5, 1, {15}, nullptr},
        ReadNotifyCase{"BelowRequiredArea", 10, 5, 1, {9}, nullptr},
        ReadNotifyCase{"Block0ReportedBeforeTheArea", 1, 5, 0, {0, 3}, "Block 0 is bad on Skt4"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(BadBlockMgrTest, RequiredAreaBeyondTheDevice) {
    // The device has 1024 blocks: 1000 + 24 ends exactly at its end and is allowed, 1000 + 30 goes
    // 6 blocks too far. In 32 bits 0xFFFFFFF0 + 0x20 wraps to 0x10, which a plain comparison of
    // the sum would accept, so the last case demands an error to rule that out.
    struct {
        u32 start, size;
        bool error;
    } cases[] = {{1000, 30, true}, {1000, 24, false}, {0xFFFFFFF0u, 0x20, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "+" + std::to_string(c.size));
        bench::BenchHost h;
        h.setErrorMode(bench::BenchHost::ErrorMode::Return);
        h.setValue("Required good block area: Start block", c.start);
        h.setValue("Required good block area: Number of blocks", c.size);
        Plain m(&h);
        m.Initialize();
        EXPECT_EQ(m.m_bbm_initialized, 1u);  // initialisation completes either way
        if (c.error) {
            ASSERT_EQ(h.errors().size(), 1u);
            EXPECT_EQ(h.errors()[0].code, 553u);
            EXPECT_EQ(h.errors()[0].line, 545u);
            EXPECT_EQ(h.errors()[0].text, "NeededGoodBlock area exceeds device size.");
        } else {
            EXPECT_TRUE(h.errors().empty());
        }
    }
}

TEST_F(BadBlockMgrTest, SpareAreaSettingIsLogged) {
    // The values 0 to 5 have names of their own; 6 checks the text used for a value outside them.
    const std::pair<u32, const char*> cases[] = {{0, "unused"},    {1, "enabled"},          {2, "ecc"},
                                                 {3, "ecc linux"}, {4, "update ecc field"}, {5, "ecc imx31"},
                                                 {6, "unkonw option"}};
    for (const auto& [value, name] : cases) {
        SCOPED_TRACE(name);
        bench::BenchHost h;
        h.setValue("Spare area", value);
        Plain m(&h);
        m.Initialize();
        EXPECT_EQ(h.eventLog(), std::vector<std::string>{std::string("Spare Area settings = ") + name});
        EXPECT_EQ(m.m_spare_area_prog, 1u);  // the value changes nothing
    }
    // The fixture's host holds no "Spare area" value, and then nothing may be logged.
    Plain m(&host);
    m.Initialize();
    EXPECT_TRUE(host.eventLog().empty());
}

// --- reports ----------------------------------------------------------------------------

TEST_F(BadBlockMgrTest, PostBadBlockInfoShortLines) {
    // 0x0B is binary 1011, so bit 2 is clear.
    host.setActiveMask(0x0B);  // socket index 2 disabled
    Plain m(&host);
    m.Initialize();
    m.NewDevicesNotify();
    report(m, 0x1, {12, 57, 300});
    report(m, 0x4, {8});
    m.PostBadBlockInfo();
    // Indices 0 to 3 print as Skt4 down to Skt1, with counts padded to two characters. The
    // disabled socket shows a word in place of its count but still lists block 8.
    const std::vector<std::string> expected = {"Skt4 bad blocks= < 3> 12, 57, 300,", "Skt3 bad blocks= < 0>",
                                               "Skt2 bad blocks= <disabled>  8,", "Skt1 bad blocks= < 0>"};
    EXPECT_EQ(host.eventLog(), expected);
    EXPECT_EQ(m.m_post_info_cnt, 1u);
}

TEST_F(BadBlockMgrTest, PostBadBlockInfoSplitKeepsEveryBlock) {
    Plain m(&host, 1024, 40);
    m.Initialize();
    m.NewDevicesNotify();
    std::string whole = "Skt4 bad blocks= <29>";
    // 974 to 1002 are 29 blocks, below the maximum of 40, and the numbers grow from three to four
    // digits on the way. Heading and list come to 21 + 26 x 5 + 3 x 6 = 169 characters, more than
    // one line of 85 can hold.
    for (u32 b = 974; b <= 1002; ++b) {
        m.ReportBadBlock(0x1, b);
        whole += " " + std::to_string(b) + ",";
    }
    m.PostBadBlockInfo();
    // Socket 4's report comes first; the other three sockets follow with one line each.
    const auto log = host.eventLog();
    ASSERT_GE(log.size(), 4u);
    std::string joined;
    // Stops before the last three lines, which belong to the other sockets. The pieces are joined
    // without a separator and must give the whole text back, so splitting may neither lose nor add
    // a character.
    for (std::size_t i = 0; i + 3 < log.size(); ++i) {
        SCOPED_TRACE(log[i]);
        EXPECT_LE(log[i].size(), 85u);
        EXPECT_EQ(log[i].back(), ',');
        joined += log[i];
    }
    EXPECT_EQ(joined, whole);
    EXPECT_NE(joined.find(" 1002,"), std::string::npos);
    EXPECT_EQ(log[log.size() - 3], "Skt3 bad blocks= < 0>");
}

TEST_F(BadBlockMgrTest, PostBadBlockInfoNeverRunsPastItsBuffer) {
    // Block numbers of eight digits take ten characters each, more than the
    // eight the buffer is sized for: the report stops with its assert instead.
    Plain m(&host, 0xFFFFFFFFu, 20);
    m.Initialize();
    m.NewDevicesNotify();
    for (u32 b = 0; b < 20; ++b) m.ReportBadBlock(0x1, 10000000 + b);
    m.PostBadBlockInfo();
    // Only the first error is compared, so the test does not depend on how many more follow while
    // the host lets the call go on.
    ASSERT_FALSE(host.errors().empty());
    EXPECT_EQ(host.errors()[0].code, 32u);
    EXPECT_EQ(host.errors()[0].line, 742u);
    EXPECT_EQ(host.errors()[0].text, "assert failed: strlen(msg)+6 < buf_len");
    std::string joined;
    for (const auto& line : host.eventLog()) {
        // A further line that begins with Skt is the next socket's heading and ends the
        // collection. The test for an empty string lets the first heading through.
        if (line.rfind("Skt", 0) == 0 && !joined.empty()) break;
        joined += line;
    }
    EXPECT_EQ(joined.rfind("Skt4 bad blocks= <20> 10000000, 10000001,", 0), 0u) << joined;
    // The heading has 21 characters and 20 entries of 10 would add 200, making 221. A joined text
    // below 220 therefore shows that the list was cut short.
    EXPECT_LT(joined.size(), 8u * 20u + 60u);
}

TEST_F(BadBlockMgrTest, MgrLogMsgSplitsAfterTheLastComma) {
    Plain m(&host);
    // 100 characters: "aaaa," repeated.
    std::string text;
    while (text.size() < 100) text += "aaaa,";
    // The length of 200 is only an upper limit; the text ends first, after 100 characters.
    m.MgrLogMsg(text.c_str(), 200);
    ASSERT_EQ(host.eventLog().size(), 2u);
    EXPECT_EQ(host.eventLog()[0], text.substr(0, 85));  // the last comma within 85 is the 85th character
    EXPECT_EQ(host.eventLog()[1], text.substr(85));

    // No comma at all: single characters until the rest fits.
    host.clearEventLog();
    // Of the 87 characters, one goes out and leaves 86, still over the limit; a second leaves 85,
    // which go out whole.
    const std::string plain(87, 'x');
    m.MgrLogMsg(plain.c_str(), 100);
    EXPECT_EQ(host.eventLog(), (std::vector<std::string>{"x", "x", std::string(85, 'x')}));

    // Short texts and a limited buffer length.
    host.clearEventLog();
    // A length shorter than the text cuts it, an empty text still makes one event, and a length of
    // 0 stands for the whole text.
    m.MgrLogMsg("abc,def", 3);
    m.MgrLogMsg("", 10);
    m.MgrLogMsg("whole", 0);
    EXPECT_EQ(host.eventLog(), (std::vector<std::string>{"abc", "", "whole"}));
}

// --- helpers ---------------------------------------------------------------------------------

TEST_F(BadBlockMgrTest, SocketNumChange) {
    // The argument counts from 1, not from 0: n becomes 5 - n, so 1 and 4 change places.
    EXPECT_EQ(BadBlockMgr::SocketNumChange(1), 4u);
    EXPECT_EQ(BadBlockMgr::SocketNumChange(2), 3u);
    EXPECT_EQ(BadBlockMgr::SocketNumChange(4), 1u);
}

TEST_F(BadBlockMgrTest, SFValueGetPrivate) {
    Plain m(&host);
    host.setValue("Present", 42);
    u32 v = 7;
    EXPECT_TRUE(m.SFValueGetPrivate("Present", &v, 12, "..\\BBMgr_X"));
    EXPECT_EQ(v, 42u);
    // Set back to 7 so that the check below shows that a missing setting leaves the output
    // variable alone. The line and file passed in must come back in the recorded error, which is
    // how the failing caller can be told.
    v = 7;
    EXPECT_FALSE(m.SFValueGetPrivate("Absent one", &v, 321, "..\\BBMgr_X"));
    EXPECT_EQ(v, 7u);
    ASSERT_EQ(host.errors().size(), 1u);
    EXPECT_EQ(host.errors()[0].code, 553u);
    EXPECT_EQ(host.errors()[0].line, 321u);
    EXPECT_EQ(host.errors()[0].file, "..\\BBMgr_X");
    EXPECT_EQ(host.errors()[0].text, "Missing parameter: Absent one");
}

TEST_F(BadBlockMgrTest, GetBadBlockTable) {
    Plain m(&host);
    m.Initialize();
    m.NewDevicesNotify();
    report(m, 0x2, {5, 9, 77});
    u32* table = nullptr;
    EXPECT_EQ(m.GetBadBlockTable(1, &table), 3u);
    ASSERT_NE(table, nullptr);
    // The array holds bare block numbers, and the entry after the last one is 0.
    EXPECT_EQ(std::vector<u32>(table, table + 4), (std::vector<u32>{5, 9, 77, 0}));
    EXPECT_EQ(m.GetBadBlockTable(0, &table), 0u);  // the shared array is overwritten
    EXPECT_EQ(table[0], 0u);

    // A null output pointer and index 4, the first past the four sockets, are each answered with 0
    // and one recorded error.
    EXPECT_EQ(m.GetBadBlockTable(0, nullptr), 0u);
    EXPECT_EQ(m.GetBadBlockTable(4, &table), 0u);
    ASSERT_EQ(host.errors().size(), 2u);
    EXPECT_EQ(host.errors()[0].line, 1304u);
    EXPECT_EQ(host.errors()[0].text, "assert failed: pBBTable != NULL");
    EXPECT_EQ(host.errors()[1].line, 1305u);
    EXPECT_EQ(host.errors()[1].text, "assert failed: nDUT < MAX_SOCKET_NUM");

    Plain fresh(&host);  // no lists yet: an error, no table
    host.clearErrors();
    // Any non-null value will do here, as long as the pointer is not already null: only then does
    // the null below show that the call cleared it.
    table = reinterpret_cast<u32*>(&fresh);
    EXPECT_EQ(fresh.GetBadBlockTable(0, &table), 0u);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(host.errorCodes(), std::vector<u32>{32});
}

TEST_F(BadBlockMgrTest, UserDataSizeCheck) {
    struct Case {
        const char* name;
        u32 devArea, dieAreaStart, dieImageStart, dieAreaEnd, dieImageEnd;
        const char* size;
        u32 max;
        u32 line;  // 0: fits
        const char* text;
    };
    // Each failing case passes the checks before its own. A device area of 0 sets no limit, as
    // "fits" shows. The die cases compare lengths, not end addresses: "die image" needs 300 - 100
    // = 200 bytes where 200 - 100 = 100 are available, and "die area" needs 3000 - 0 against a
    // maximum of 2000. Equal sizes are accepted, as in "fits" and "die fits".
    const Case cases[] = {
        {"fits", 0, 0, 0, 0, 0, "4096", 4096, 0, nullptr},
        {"no size", 0, 0, 0, 0, 0, nullptr, 4096, 0, nullptr},
        {"too large", 0, 0, 0, 0, 0, "5000", 4096, 617,
         "User data image size exceeds maximum available size (5000 bytes provided, 4096 bytes max)"},
        {"device", 4000, 0, 0, 0, 0, "5000", 9000, 627,
         "Whole user data image size exceeds whole maximum available size on the devic (5000 bytes provided, 4000 "
         "bytes max)"},
        {"die image", 9000, 100, 100, 200, 300, "5000", 9000, 637,
         "User data image size for the Die exceeds maximum available size on the Die (200 bytes provided, 100 bytes "
         "max)"},
        {"die area", 9000, 0, 0, 3000, 1000, "500", 2000, 647,
         "User data image size exceeds maximum available size on the Die for the requirement of the BadBlockScheme "
         "(3000 bytes provided, 2000 bytes max)"},
        {"die fits", 9000, 0, 0, 3000, 1000, "500", 3000, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bench::BenchHost h;
        h.setErrorMode(bench::BenchHost::ErrorMode::Return);
        // For "no size" the entry stays unset, and the check is then expected to pass.
        if (c.size != nullptr) h.setJobInfo(18, c.size);
        // Plain takes no parameters for the die bounds, so this subclass writes the fields once
        // the base part is constructed.
        class Bounded : public Plain {
        public:
            Bounded(FlashProgAPI* api, const Case& c) : Plain(api) {
                m_dev_area_size = c.devArea;
                m_die_area_start = c.dieAreaStart;
                m_die_image_start = c.dieImageStart;
                m_die_area_end = c.dieAreaEnd;
                m_die_image_end = c.dieImageEnd;
            }
        } m(&h, c);
        EXPECT_EQ(m.UserDataSizeCheck(c.max), c.line == 0);
        if (c.line == 0) {
            EXPECT_TRUE(h.errors().empty());
        } else {
            ASSERT_EQ(h.errors().size(), 1u);
            EXPECT_EQ(h.errors()[0].code, 41u);
            EXPECT_EQ(h.errors()[0].line, c.line);
            EXPECT_EQ(h.errors()[0].text, c.text);
        }
    }
}

TEST_F(BadBlockMgrTest, SwapEndianTable) {
    struct Case {
        const char* name;
        std::vector<u8> in;
        u32 bytes;
        u8 width;
        bool inPlace;
        std::vector<u8> out;  // expected destination; empty with an error
        u32 line;             // 0: no error
        const char* text;
    };
    // Width 16 swaps pairs, 32 reverses groups of four and 8 copies. A byte count that is no
    // multiple of the word size is refused, as with 3 bytes at width 16 or 6 at width 32, and so
    // is the width 24. Each refusal has its own line value.
    const std::vector<Case> cases = {
        {"16", {1, 2, 3, 4}, 4, 16, false, {2, 1, 4, 3}, 0, nullptr},
        {"32", {1, 2, 3, 4}, 4, 32, false, {4, 3, 2, 1}, 0, nullptr},
        {"32 in place", {1, 2, 3, 4, 5, 6, 7, 8}, 8, 32, true, {4, 3, 2, 1, 8, 7, 6, 5}, 0, nullptr},
        {"16 in place", {1, 2, 3, 4}, 4, 16, true, {2, 1, 4, 3}, 0, nullptr},
        {"8 copies", {1, 2, 3}, 3, 8, false, {1, 2, 3}, 0, nullptr},
        {"0 is the device width", {1, 2, 3}, 3, 0, false, {1, 2, 3}, 0, nullptr},
        {"16 odd", {1, 2, 3}, 3, 16, false, {}, 1076, "wrong parameters A\n"},
        {"32 not a multiple", {1, 2, 3, 4, 5, 6}, 6, 32, false, {}, 1089, "wrong parameters A\n"},
        {"24", {1, 2, 3}, 3, 24, false, {}, 1104, "wrong parameters 2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.clearErrors();
        Plain m(&host);
        std::vector<u8> src = c.in;
        // 0xEE occurs in none of the inputs, so an untouched destination can be told from a
        // written one.
        std::vector<u8> dst(c.in.size(), 0xEE);
        // A null destination asks for the conversion inside the source buffer, so the result is
        // then looked for in src.
        m.BBMgr_SwapEndian(src.data(), c.bytes, c.inPlace ? nullptr : dst.data(), c.width);
        const std::vector<u8>& result = c.inPlace ? src : dst;
        if (c.line == 0) {
            EXPECT_TRUE(host.errors().empty());
            EXPECT_EQ(result, c.out);
        } else {
            ASSERT_EQ(host.errors().size(), 1u);
            EXPECT_EQ(host.errors()[0].code, 553u);
            EXPECT_EQ(host.errors()[0].line, c.line);
            EXPECT_EQ(host.errors()[0].text, c.text);
            EXPECT_EQ(dst, std::vector<u8>(c.in.size(), 0xEE));  // nothing converted
            EXPECT_EQ(src, c.in);
        }
    }
    // No buffer at all.
    host.clearErrors();
    Plain m(&host);
    m.BBMgr_SwapEndian(nullptr, 4, nullptr, 16);
    ASSERT_EQ(host.errors().size(), 1u);
    EXPECT_EQ(host.errors()[0].line, 1055u);
    EXPECT_EQ(host.errors()[0].text, "wrong parameters 1\n");
    // 0 bytes is one full page at the device's width (16-bit device: pairs swapped).
    host.clearErrors();
    Plain wide(&host, 1024, 20, 256, 8, 16);
    // 256 main and 8 spare words of 2 bytes make the 528 bytes of a page. The fill starts again at
    // 0 after 256 bytes, so index 526 holds 14, and swapping the last pair moves that value to
    // index 527.
    std::vector<u8> page(528);
    std::iota(page.begin(), page.end(), 0);
    wide.BBMgr_SwapEndian(page.data(), 0, nullptr, 0);
    EXPECT_TRUE(host.errors().empty());
    EXPECT_EQ(page[0], 1u);
    EXPECT_EQ(page[1], 0u);
    EXPECT_EQ(page[527], 526 & 0xFF);
}

TEST_F(BadBlockMgrTest, FlexmemcpyTable) {
    Plain narrow(&host);
    // Each source word takes two bytes. Width 8 keeps the second byte of each, which gives 0x41
    // and 0x42. The count of 2 means words, so the last two destination bytes keep their filler.
    std::vector<u8> src = {0x00, 0x41, 0x00, 0x42};
    std::vector<u8> dst(4, 0xEE);
    narrow.BBTable_Flexmemcpy(dst.data(), src.data(), 2, 8);
    EXPECT_EQ(dst, (std::vector<u8>{0x41, 0x42, 0xEE, 0xEE}));

    dst.assign(4, 0xEE);
    narrow.BBTable_Flexmemcpy(dst.data(), src.data(), 2, 16);
    EXPECT_EQ(dst, src);

    // Width 0 is the device's; 0 words is a full page of main plus spare words.
    std::vector<u8> words(2 * (2048 + 64));
    // Both bytes of word i hold i modulo 256, so bytes[300] must be 44 and bytes[2111] must be 63,
    // whichever byte of the word is kept.
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<u8>(i / 2);
    // One byte more than the 2112 results, to show a write past the page.
    std::vector<u8> bytes(2048 + 64 + 1, 0xEE);
    narrow.BBTable_Flexmemcpy(bytes.data(), words.data(), 0, 0);
    EXPECT_EQ(bytes[0], 0u);
    EXPECT_EQ(bytes[300], static_cast<u8>(300));
    EXPECT_EQ(bytes[2111], static_cast<u8>(2111));
    EXPECT_EQ(bytes[2112], 0xEEu);

    // In place.
    narrow.BBTable_Flexmemcpy(src.data(), src.data(), 2, 8);
    // Sharing one buffer works for narrowing because result i goes to index i while its source
    // lies at 2i + 1, so a forward pass does not overwrite words still to be read.
    EXPECT_EQ(src[0], 0x41u);
    EXPECT_EQ(src[1], 0x42u);
    EXPECT_TRUE(host.errors().empty());

    narrow.BBTable_Flexmemcpy(nullptr, src.data(), 2, 8);  // no buffer: refused like a bad width
    narrow.BBTable_Flexmemcpy(dst.data(), nullptr, 2, 8);
    EXPECT_EQ(host.errorCodes(), (std::vector<u32>{553, 553}));
    host.clearErrors();

    dst.assign(4, 0xEE);
    // Width 32, which BBMgr_SwapEndian accepts, is refused here, and the destination must keep its
    // filler.
    narrow.BBTable_Flexmemcpy(dst.data(), src.data(), 2, 32);
    ASSERT_EQ(host.errors().size(), 1u);
    EXPECT_EQ(host.errors()[0].code, 553u);
    EXPECT_EQ(host.errors()[0].line, 1217u);
    EXPECT_EQ(host.errors()[0].text, "BBTable_Flexmemcpy Error\n");
    EXPECT_EQ(dst, std::vector<u8>(4, 0xEE));
}

TEST_F(BadBlockMgrTest, SkipTranslation) {
    Plain m(&host, 64, 20);
    m.Initialize();
    m.NewDevicesNotify();
    // The good blocks on socket index 0 are 1, 4, 5, 6, 7, 8, 9, 11 and so on, so logical block 7
    // lands on 11. On index 1 only block 5 is left out, so 7 lands on 8. Indices 2 and 3 have no
    // bad blocks and keep the logical number.
    report(m, 0x1, {0, 2, 3, 10});
    report(m, 0x2, {5});
    u32 phys[4];
    struct {
        u32 log, start;
        u32 s0, s1;
    } cases[] = {{0, 0, 1, 0}, {1, 0, 4, 1}, {2, 0, 5, 2}, {5, 0, 8, 6}, {6, 0, 9, 7}, {7, 0, 11, 8}, {5, 4, 5, 6}};
    // The last case starts at 4, so bad blocks below 4 do not count: on index 0 block 5 stays 5,
    // while on index 1 the bad block 5 itself moves it to 6.
    for (const auto& c : cases) {
        SCOPED_TRACE("log " + std::to_string(c.log) + " start " + std::to_string(c.start));
        m.BlockNumTranslate_Skip(c.log, phys, c.start);
        EXPECT_EQ(phys[0], c.s0);
        EXPECT_EQ(phys[1], c.s1);
        EXPECT_EQ(phys[2], c.log);
        EXPECT_EQ(phys[3], c.log);
    }
    EXPECT_TRUE(host.errors().empty());

    // Past the device: an error on an active socket, which is then left unmapped;
    // an inactive socket keeps its value.
    host.setActiveMask(0x0E);
    // Four skipped blocks take 62 to 66, past the last block 63 of this device; the single skip on
    // index 1 gives exactly 63, which is still valid.
    m.BlockNumTranslate_Skip(62, phys, 0);
    EXPECT_EQ(phys[0], 66u);  // socket index 0 is inactive
    EXPECT_EQ(phys[1], 63u);
    EXPECT_TRUE(host.errors().empty());
    host.setActiveMask(0x0F);
    m.BlockNumTranslate_Skip(62, phys, 0);
    EXPECT_EQ(phys[0], 0xFFFFFFFFu);
    EXPECT_EQ(phys[1], 63u);
    ASSERT_EQ(host.errors().size(), 1u);
    EXPECT_EQ(host.errors()[0].code, 40u);
    EXPECT_EQ(host.errors()[0].line, 1164u);
    EXPECT_FALSE(host.errors()[0].text.has_value());

    // When the error ends the call, the sockets after the failing one hold the
    // logical block, not what the caller had left in them.
    host.clearErrors();
    host.setErrorMode(bench::BenchHost::ErrorMode::Throw);
    // The filler would reveal a socket that was never written. Index 1 ends at 62 and not at its
    // final 63, so the logical number has to be stored for all sockets before the first one is
    // worked out.
    u32 fresh[4] = {0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF};
    EXPECT_THROW(m.BlockNumTranslate_Skip(62, fresh, 0), HostErrorAbort);
    EXPECT_EQ(fresh[0], 0xFFFFFFFFu);
    EXPECT_EQ(fresh[1], 62u);
    EXPECT_EQ(fresh[2], 62u);
    EXPECT_EQ(fresh[3], 62u);
}

// --- page data --------------------------------------------------------------------------------

class PageDataTest : public BadBlockMgrTest {
protected:
    /// A window over blocks [first, first + blocks) of the image.
    void window(Plain& m, u32 first, u32 blocks) {
        // Two blocks of 64 pages with 2112 bytes each make 270336 bytes. Note that end_data_p
        // below points at the last byte, not past it.
        buf.assign(static_cast<std::size_t>(blocks) * m.m_pages_per_blk * m.m_page_sz_bytes, 0);
        info = ImagePageInfo{};
        info.beg_data_p = buf.data();
        info.end_data_p = buf.data() + buf.size() - 1;
        // The byte address of the window within the image: block 2 gives 270336. The high word
        // stays 0, which is enough for windows this low; the test with the larger image fills in
        // both words itself.
        info.beg_addr_lo = first * m.m_pages_per_blk * m.m_page_sz_bytes;
    }
    std::vector<u8> buf;
    ImagePageInfo info{};
};

TEST_F(PageDataTest, PagesOfTheWindow) {
    Plain m(&host);
    m.Initialize();
    window(m, 2, 2);
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SET;
    u8* data[4] = {};
    m.PageDataGet(2, 0, mode, data, info);
    // The mode changes from SET to GANG, which goes with all four sockets sharing one pointer.
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_GANG);
    for (u8* d : data) EXPECT_EQ(d, buf.data());
    m.PageDataGet(3, 63, mode, data, info);  // the window's last page
    // Block 3 is the second block of the window, so its page 63 lies 64 + 63 = 127 pages after the
    // start.
    EXPECT_EQ(data[3], buf.data() + (64 + 63) * 2112);
    EXPECT_TRUE(host.errors().empty());

    u8* dst = nullptr;
    m.PageDataGetRead(2, 1, dst, info);
    EXPECT_EQ(dst, buf.data() + 2112);

    struct {
        // Block 4 page 0 and block 1 page 63 exist on the device but lie just after and just
        // before the window. Page 64 and block 1024 are past the limits of the device. The two
        // kinds are told apart by the line value.
        u32 blk, page, line;
    } bad[] = {{4, 0, 1003}, {1, 63, 1003}, {2, 64, 993}, {1024, 0, 993}};
    for (const auto& c : bad) {
        SCOPED_TRACE("block " + std::to_string(c.blk) + " page " + std::to_string(c.page));
        host.clearErrors();
        u8* untouched[4] = {nullptr, nullptr, nullptr, nullptr};
        m.PageDataGet(c.blk, c.page, mode, untouched, info);
        ASSERT_EQ(host.errors().size(), 1u);
        EXPECT_EQ(host.errors()[0].code, 40u);
        EXPECT_EQ(host.errors()[0].line, c.line);
        EXPECT_EQ(untouched[0], nullptr);
    }
}

TEST_F(PageDataTest, WindowsBeyondFourGigabytes) {
    // 8192 blocks x 128 pages x 4320 bytes: the image runs past 2^32 bytes and the
    // window's device address keeps only its low word.
    class Large : public BadBlockMgr {
    public:
        explicit Large(FlashProgAPI* api)
            : BadBlockMgr(8192, 8192, 128, 100, 4096, 224, api, 8, 0, 0, 0, 0, 0, 0) {}
        void BlockNumTranslate(u32 log, u32* phys) override {
            for (u32 s = 0; s < 4; ++s) phys[s] = log;
        }
        u32 NumBlocksProgGet() override { return m_img_blocks; }
        u32 NumBlocksReadGet() override { return m_img_blocks; }
    } m(&host);
    m.Initialize();
    const u32 blk = 7800;  // starts at 7800 x 128 x 4320 > 2^32
    // The product is 4313088000, which leaves 18120704 in the low word and 1 in the high word. The
    // first factor is widened before multiplying, since the product would wrap in 32 bits.
    const std::uint64_t start = std::uint64_t{blk} * 128 * 4320;
    // Guards the premise of the test: with a start below 2^32 the high word would be 0 and the
    // case would prove nothing.
    ASSERT_GT(start, 0xFFFFFFFFull);
    buf.assign(128u * 4320u, 0);
    info = ImagePageInfo{};
    info.beg_data_p = buf.data();
    info.end_data_p = buf.data() + buf.size() - 1;
    info.beg_addr_lo = static_cast<u32>(start);
    info.beg_addr_hi = static_cast<u32>(start >> 32);
    BadBlockMgr::DATA_MODE_E mode;
    u8* data[4] = {};
    m.PageDataGet(blk, 3, mode, data, info);
    EXPECT_EQ(data[0], buf.data() + 3 * 4320);
    m.PageDataGet(blk, 127, mode, data, info);
    EXPECT_EQ(data[0], buf.data() + 127 * 4320);
    EXPECT_TRUE(host.errors().empty());
    m.PageDataGet(blk - 1, 127, mode, data, info);  // the page before the window
    EXPECT_EQ(host.errorCodes(), std::vector<u32>{40});
}

TEST_F(PageDataTest, ReadUsesTheBasePageData) {
    class Override : public Plain {
    public:
        using Plain::Plain;
        // Hands out null pointers in place of page data. PageDataGetRead must not arrive here
        // through the virtual call: dst would then be null instead of pointing five pages, 10560
        // bytes, into the window.
        void PageDataGet(u32, u32, DATA_MODE_E& mode, u8** data, ImagePageInfo&) override {
            mode = DATA_MODE_SET;
            for (int s = 0; s < 4; ++s) data[s] = nullptr;
        }
    };
    Override m(&host);
    m.Initialize();
    window(m, 0, 1);
    u8* dst = nullptr;
    m.PageDataGetRead(0, 5, dst, info);
    EXPECT_EQ(dst, buf.data() + 5 * 2112);
}

}  // namespace
