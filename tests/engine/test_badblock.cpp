// Bad block detection: the default mark scan on every socket, mark pages and
// polarity, the special mark patterns, the scheme's table and mark-page
// protocols with their fall-backs, and the check of the image's own marks.
#include "test_ops_rig.h"

#include "ose/DebugText.h"

namespace {

/// The test scheme, keeping a copy of the table pages the engine hands it.
class TableSpy : public TestScheme {
public:
    using TestScheme::TestScheme;
    static constexpr u32 kUniqueId = 901;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<TableSpy>(p); }
    // One copy per socket, held in a function-local static so that a test can read it after
    // PowerUp without reaching the scheme object. Nothing here empties it.
    static std::array<std::vector<std::uint16_t>, 4>& pages() {
        static std::array<std::vector<std::uint16_t>, 4> p;
        return p;
    }
    // Copies m_page_sz words from each socket's buffer, then lets the base class judge them. Each
    // call overwrites the copy before it, so only the last table page stays.
    int BB_TableAnalyzeResult(int i, u16** tablePages) override {
        for (int s = 0; s < 4; ++s) pages()[static_cast<std::size_t>(s)].assign(tablePages[s], tablePages[s] + m_page_sz);
        return TestScheme::BB_TableAnalyzeResult(i, tablePages);
    }
};

/// The test scheme, keeping the compare results of block 7's check page.
class MarkSpy : public TestScheme {
public:
    using TestScheme::TestScheme;
    static constexpr u32 kUniqueId = 902;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<MarkSpy>(p); }
    static std::vector<std::uint16_t>& results() {
        static std::vector<std::uint16_t> r;
        return r;
    }
    // Bit s of a result word stands for socket s. Only block 7 is kept, because the analysis of
    // later blocks would overwrite its results.
    u32 BB_MarkAnalyzePageResult(int i, int blk, u16* result) override {
        if (blk == 7) results().assign(result, result + m_page_sz);
        return TestScheme::BB_MarkAnalyzePageResult(i, blk, result);
    }
};

}  // namespace

BBMGR_REGISTER_SCHEME(TableSpy, 901, "Table Spy", "..\\TableSpy", &TableSpy::Construct)
BBMGR_REGISTER_SCHEME(MarkSpy, 902, "Mark Spy", "..\\MarkSpy", &MarkSpy::Construct)

namespace {

using rig::Rig;
using u32 = std::uint32_t;
using Bytes = std::vector<std::uint8_t>;

/// An erased page of this device with some spare bytes set.
Bytes PageWith(std::initializer_list<std::pair<u32, std::uint8_t>> bytes) {
    // A page is 2048 main and 64 spare bytes, so offset 2048 is the first spare byte. Offsets must
    // stay below 2112, as they are not checked.
    Bytes p(2112, 0xFF);
    for (const auto& [at, v] : bytes) p[at] = v;
    return p;
}

TEST(Scan, FindsEachSocketsOwnFactoryMarks) {
    Rig r;
    r.d(0).setFactoryBad(3);
    r.d(0).setFactoryBad(100);
    r.d(1).setFactoryBad(100);
    r.d(3).setFactoryBad(1023);
    auto& n = r.init();
    n.PowerUp();
    EXPECT_TRUE(r.host().errors().empty());
    std::vector<std::pair<u32, int>> bad;
    // The map has one entry per block and one bit per socket. Block 100 is marked on sockets 0 and
    // 1, giving 0x1 | 0x2 = 0x3; block 1023 on socket 3 gives 0x8.
    for (u32 b = 0; b < 1024; ++b)
        if (n.m_PrimaryBadBlockInfo_p[b]) bad.emplace_back(b, n.m_PrimaryBadBlockInfo_p[b]);
    EXPECT_EQ((std::vector<std::pair<u32, int>>{{3, 0x1}, {100, 0x3}, {1023, 0x8}}), bad);
    // The report of scheme None lists them per socket (socket number 4 - index).
    EXPECT_TRUE(r.host().eventLogContains("Skt4 bad blocks= < 2> 3, 100,"));
    // Only the mark word of each of the two mark pages was read out.
    for (int s = 0; s < 4; ++s) EXPECT_EQ(2u * 1024u, r.d(s).counters().dataOutCycles) << s;
}

TEST(Scan, AMarkOnEitherMarkPageMakesTheBlockBad) {
    Rig r;
    // One marked page is enough: socket 2 sets bit 2, so block 20 reads 0x4. The same byte on page
    // 2 of block 21 leaves its entry at 0.
    r.d(2).loadPage(20, 1, PageWith({{2048, 0x00}}));  // page 1 only
    r.d(2).loadPage(21, 2, PageWith({{2048, 0x00}}));  // not a mark page
    auto& n = r.init();
    n.PowerUp();
    EXPECT_EQ(0x4, n.m_PrimaryBadBlockInfo_p[20]);
    EXPECT_EQ(0x0, n.m_PrimaryBadBlockInfo_p[21]);
}

TEST(Scan, MarkPagesFollowTheRecord) {
    struct Case {
        u32 bits;
        std::vector<int> pages;
    };
    // With 64 pages in a block, 62 and 63 are the last two. The bits select a combination, not one
    // page each: 0x30 gives both last pages, 0x50 the first and the last.
    for (const Case& c : {Case{0x00, {0, 1}}, Case{0x40, {0}}, Case{0x30, {62, 63}}, Case{0x50, {0, 63}},
                          Case{0x60, {0, 62}}, Case{0x70, {0, 62, 63}}}) {
        SCOPED_TRACE(c.bits);
        Rig r;
        r.parms.AlgOptions |= c.bits;
        auto& n = r.init();
        std::vector<int> pages;
        for (int k = 0; k < n.GetBBMarkPages(5); ++k) pages.push_back(n.GetRealBBMarkPage(5, k));
        EXPECT_EQ(c.pages, pages);
    }
    // A device marked on its last two pages is read there.
    sim::SimProgrammer::Options opt;
    // Two settings have to agree: markPages places the simulated device's factory marks, while
    // AlgOptions tells the engine where to look. With only one changed, the mark on block 9 would
    // be missed.
    opt.nand.markPages = {62, 63};
    Rig r(opt);
    r.parms.AlgOptions |= 0x30;
    r.d(1).setFactoryBad(9);
    auto& n = r.init();
    n.PowerUp();
    EXPECT_EQ(0x2, n.m_PrimaryBadBlockInfo_p[9]);
}

TEST(Scan, InvertedPolarityTakesOnlyAZeroMarkAsBad) {
    sim::SimProgrammer::Options opt;
    Rig r(opt);
    r.parms.AlgOptions |= 0x80;
    // Both sockets hold a non-erased mark byte, but with 0x80 set only the 0x00 counts. The 0x5A
    // on socket 1 adds nothing, so the entry is 0x1.
    r.d(0).loadPage(30, 0, PageWith({{2048, 0x00}}));
    r.d(1).loadPage(30, 0, PageWith({{2048, 0x5A}}));
    auto& n = r.init();
    n.PowerUp();
    EXPECT_EQ(0x1, n.m_PrimaryBadBlockInfo_p[30]);
    for (u32 b : {0u, 31u, 1023u}) EXPECT_EQ(0, n.m_PrimaryBadBlockInfo_p[b]) << b;  // erased: good
}

// A 16-bit device with 8-bit marks: the mark is one byte of the first spare
// word, the low byte when the host's byte-order flag is set, else the high one.
// Only that byte counts; a program and verify of the same device pass.
TEST(Scan, A16BitDeviceWith8BitMarksComparesOnlyTheMarkByte) {
    for (const bool lowByte : {true, false}) {
        SCOPED_TRACE(lowByte);
        sim::SimProgrammer::Options opt;
        opt.nand.geometry.busWidth = 16;
        opt.nand.geometry.mainUnits = 1024;
        opt.nand.geometry.spareUnits = 32;
        opt.nand.markValue = lowByte ? 0xFF00 : 0x00FF;  // the mark byte 0, the other erased
        ops::OpsRig r(opt);
        r.parms.DataWidth = 16;
        r.params.MainWords = 1024;
        r.params.SpareWords = 32;
        r.host().setHostFlag(8, lowByte);
        r.d(1).setFactoryBad(9);
        // The other byte alone is not a mark.
        Bytes other(2112, 0xFF);
        other[lowByte ? 2049 : 2048] = 0x00;
        r.d(2).loadPage(11, 0, other);
        r.image = ops::makeImage(2, 13);
        r.selectImageOnly();
        auto& n = r.build(true);
        n.Initialize();
        n.PowerUp();
        EXPECT_TRUE(r.errors().empty());
        for (u32 b = 0; b < 1024; ++b) EXPECT_EQ(b == 9 ? 0x2 : 0, n.m_PrimaryBadBlockInfo_p[b]) << b;
        r.d(2).loadPage(11, 0, Bytes(2112, 0xFF));
        EXPECT_EQ(0, r.program());
        EXPECT_EQ(0, r.verify());
        EXPECT_TRUE(r.host().failReports().empty());
        EXPECT_EQ(ops::imagePage(r.image, 1, 7), r.d(3).pageBytes(1, 7));
    }
}

TEST(Scan, SpecialMarkPatternsCombineTheirWords) {
    struct Case {
        // One entry for each spare word, starting at the first, closed by 0x000F. A 0 skips the
        // word, words under 1 must all be marked, and one marked word under 2 is enough.
        std::vector<std::uint16_t> pattern;
        // Bit s stands for socket s. {1, 1} needs both words, which only socket 0 has: 0x1. {2, 2}
        // accepts either: 0x7. {0, 2} looks at word 1 alone, marked on sockets 0 and 2: 0x5.
        int bad;  // sockets bad at block 5
    };
    // Socket 0: spare words 0 and 1 non-erased; socket 1: word 0 only; socket 2: word 1 only.
    for (const Case& c : {Case{{1, 1, 0x000F}, 0x1}, Case{{2, 2, 0x000F}, 0x7}, Case{{0x000F}, 0x0},
                          Case{{0, 2, 0x000F}, 0x5}, Case{{3, 0x000F}, 0x3}}) {
        SCOPED_TRACE(c.pattern.size());
        Rig r;
        TestScheme::config().specialMark = c.pattern;
        r.d(0).loadPage(5, 0, PageWith({{2048, 0x00}, {2049, 0x00}}));
        r.d(1).loadPage(5, 0, PageWith({{2048, 0x00}}));
        r.d(2).loadPage(5, 0, PageWith({{2049, 0x12}}));
        auto& n = r.initTestScheme();
        n.PowerUp();
        EXPECT_EQ(c.bad, n.m_PrimaryBadBlockInfo_p[5]);
    }
}

// Scans that end with an error: a special mark flag type without its flag, no
// host memory for the table protocol's pages, a table page past the device. The
// error ends the scan with a host that ends the operation; either way the host
// gets its normal mode back and the data compare mask is restored.
struct FailingScan {
    const char* name;
    u32 code;
    const char* error;
    void (*setUp)(Rig& r);
};

class FailingScans : public ::testing::TestWithParam<FailingScan> {};

TEST_P(FailingScans, GiveTheScanModeBack) {
    const FailingScan c = GetParam();
    for (const bool throws : {true, false}) {
        SCOPED_TRACE(throws);
        Rig r;
        c.setUp(r);
        auto& n = r.initTestScheme();
        if (!throws) r.host().setErrorMode(sim::SimHost::ErrorMode::Return);
        r.host().clearCalls();
        if (throws) {
            EXPECT_THROW(n.PowerUp(), HostErrorAbort);
        } else {
            n.PowerUp();
        }
        EXPECT_TRUE(r.raised(c.code, c.error));
        EXPECT_EQ((std::vector<sim::SimHost::Call>{{"ScanModeSet", {0}}, {"ScanModeSet", {1}}}),
                  r.host().calls("ScanModeSet"));
        // (A returning host lets the power up go on to its closing reset.)
        if (throws) {
            EXPECT_EQ(n.DataCompMaskGet(), r.fpga.compareMask());
        }
    }
}

void TableScan(Rig& r, std::pair<int, int> page) {
    TestScheme::config().style = BBMARK_TABLE;
    TestScheme::config().tablePages = {page};
    r.host().setValue("bad block detection", 2);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, FailingScans,
    ::testing::Values(FailingScan{"FlagTypeWithoutFlag", 552, "Cannot find Special BB mark",
                                  [](Rig& r) {
                                      TestScheme::config().specialMark = {2, 0x000F};
                                      r.host().setValue("Bad Block Flag Type", 1);
                                  }},
                      FailingScan{"NoMemoryForTablePages", 553, "No enough memory allocated",
                                  [](Rig& r) {
                                      TableScan(r, {10, 2});
                                      r.host().failAllocSize(2 * 2112);
                                  }},
                      FailingScan{"TablePagePastTheDevice", 40, "beyond the device",
                                  [](Rig& r) { TableScan(r, {1024, 0}); }}),
    [](const ::testing::TestParamInfo<FailingScan>& p) { return std::string(p.param.name); });

TEST(Scan, TheZeroFillOfInitialBadBlocksReachesOnlyTheirSockets) {
    Rig r;
    // Has to be set before init, which already stores it in m_bFill00InitialBB.
    r.host().setValue("Fill00 to Initial BB", 1);
    r.d(1).setFactoryBad(9);
    auto& n = r.init();
    ASSERT_TRUE(n.m_bFill00InitialBB);
    n.PowerUp();
    // The fill covers both mark pages whole, main and spare area. The other sockets have no mark
    // on block 9, so theirs must stay erased.
    EXPECT_EQ(Bytes(2112, 0x00), r.d(1).pageBytes(9, 0));
    EXPECT_EQ(Bytes(2112, 0x00), r.d(1).pageBytes(9, 1));
    for (int s : {0, 2, 3}) EXPECT_TRUE(r.d(s).blockErased(9)) << s;
}

// --- the scheme's protocols ----------------------------------------------------------------------

struct ProtocolCase {
    BB_MARK_STYLE_E style;
    // Decides what follows when the scheme leaves the map unfilled: at 1 the power-up fails with
    // an error, above 1 the engine falls back to the default mark scan.
    u32 detection;
    bool schemeFills;
};

void PrintTo(const ProtocolCase& c, std::ostream* os) {
    *os << "style " << c.style << ", detection " << c.detection << (c.schemeFills ? ", scheme fills" : "");
}

class Protocols : public ::testing::TestWithParam<ProtocolCase> {};

TEST_P(Protocols, FillTheMapOrFallBack) {
    const ProtocolCase& c = GetParam();
    Rig r;
    auto& cfg = TestScheme::config();
    cfg.style = c.style;
    cfg.tablePages = {{10, 2}, {11, 0}};
    cfg.markChecks = 1;
    cfg.fillsBadBlockInfo = c.schemeFills;
    // The scheme's answer and the factory mark lie on different blocks, so the map shows which
    // path filled it: 0x5 at block 44 (sockets 0 and 2) or 0x8 at block 600.
    cfg.infoBlocks = {{44, 0x5}};
    r.host().setValue("bad block detection", c.detection);
    r.d(3).setFactoryBad(600);  // what the default scan would find
    auto& n = r.initTestScheme();
    r.host().setErrorMode(sim::SimHost::ErrorMode::Return);
    n.PowerUp();
    if (c.style == BBMARK_TABLE) {
        EXPECT_EQ(2u, TestScheme::callsOf("BB_TableAnalyzeResult").size());
    } else {
        EXPECT_EQ(1024u, TestScheme::callsOf("BB_MarkAnalyzePageResult").size());
    }
    if (c.schemeFills) {
        EXPECT_EQ(0x5, n.m_PrimaryBadBlockInfo_p[44]);
        EXPECT_EQ(0x0, n.m_PrimaryBadBlockInfo_p[600]);  // no default scan
        EXPECT_TRUE(r.host().errors().empty());
    } else if (c.detection > 1) {
        EXPECT_TRUE(r.host().eventLogContains("Use BBMARK_DEFAULT BB mark style As error met"));
        EXPECT_EQ(0x8, n.m_PrimaryBadBlockInfo_p[600]);
        EXPECT_TRUE(r.host().errors().empty());
    } else {
        // Without a fall-back the failure is laid on all four sockets, mask 0xF, at address 0,
        // along with error 553. The ASSERT guards the reads of reports[0].
        const auto reports = r.host().failReports();
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(AlgorithmTypes::BADBLOCK, reports[0].op);
        EXPECT_EQ(0xF, reports[0].mask);
        EXPECT_EQ(0u, reports[0].address);
        EXPECT_TRUE(r.raised(553, "Unknown error calling BadBlockMemUpdate"));
    }
}

INSTANTIATE_TEST_SUITE_P(Styles, Protocols,
                         ::testing::Values(ProtocolCase{BBMARK_TABLE, 1, true}, ProtocolCase{BBMARK_TABLE, 1, false},
                                           ProtocolCase{BBMARK_TABLE, 2, false},
                                           ProtocolCase{BBMARK_PAGECHECK, 1, true},
                                           ProtocolCase{BBMARK_PAGECHECK, 1, false},
                                           ProtocolCase{BBMARK_PAGECHECK, 2, false}));

TEST(Scan, TheTableProtocolReadsEachSocketsOwnPage) {
    Rig r;
    auto& cfg = TestScheme::config();
    cfg.style = BBMARK_TABLE;
    cfg.tablePages = {{10, 2}};
    cfg.fillsBadBlockInfo = true;
    r.host().setValue("bad block detection", 1);
    r.host().setValue("Bad block handling type", TableSpy::kUniqueId);
    // Socket 2, for example, holds 0x12 at word 0 and 0xA2 at word 1000, so swapped buffers would
    // show. The 0x42 at 2111 proves that the read reaches the end of the page.
    for (int s = 0; s < 4; ++s)
        r.d(s).loadPage(10, 2, PageWith({{0, std::uint8_t(0x10 + s)}, {1000, std::uint8_t(0xA0 + s)}, {2111, 0x42}}));
    auto& n = r.init();
    n.PowerUp();
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        const auto& page = TableSpy::pages()[static_cast<std::size_t>(s)];
        ASSERT_EQ(2112u, page.size());
        EXPECT_EQ(0x10 + s, page[0] & 0xFF);
        EXPECT_EQ(0xA0 + s, page[1000] & 0xFF);
        EXPECT_EQ(0x42, page[2111] & 0xFF);
        EXPECT_EQ(0xFF, page[1] & 0xFF);
    }
}

TEST(Scan, TheMarkPageProtocolComparesEveryWordAgainstTheSchemesValues) {
    Rig r;
    auto& cfg = TestScheme::config();
    cfg.style = BBMARK_PAGECHECK;
    cfg.markChecks = 1;
    cfg.markCheckPages = {3};
    cfg.markExpect = 0x00C3;
    cfg.markMask = 0xFF00;  // the low byte of this 8-bit bus
    cfg.fillsBadBlockInfo = true;
    r.host().setValue("bad block detection", 1);
    r.host().setValue("Bad block handling type", MarkSpy::kUniqueId);
    Bytes page(2112, 0xC3);
    // All sockets start with a matching page. The buffer is then altered step by step, so socket 1
    // gets only word 100 wrong and socket 3 gets both words wrong.
    for (int s = 0; s < 4; ++s) r.d(s).loadPage(7, 3, page);
    page[100] = 0x00;
    r.d(1).loadPage(7, 3, page);
    page[2100] = 0x00;
    r.d(3).loadPage(7, 3, page);
    auto& n = r.init();
    n.PowerUp();
    const auto& res = MarkSpy::results();
    ASSERT_EQ(2112u, res.size());
    EXPECT_EQ(0x0, res[0]);
    // Word 100 is wrong on sockets 1 and 3: 0x2 | 0x8 = 0xA. Word 2100 is wrong on socket 3 alone,
    // and the count shows that no other word was flagged.
    EXPECT_EQ(0xA, res[100]);
    EXPECT_EQ(0x8, res[2100]);
    EXPECT_EQ(2u, static_cast<std::size_t>(std::count_if(res.begin(), res.end(), [](std::uint16_t v) { return v != 0; })));
}

TEST(Scan, AFailedReadSetUpNamesItsOwnProtocol) {
    // A check page whose read never ends on socket 1: the wait after it fails,
    // and the next block's address phase finds the socket still busy.
    Rig r;
    auto& cfg = TestScheme::config();
    cfg.style = BBMARK_PAGECHECK;
    cfg.markChecks = 1;
    cfg.fillsBadBlockInfo = true;
    r.host().setValue("bad block detection", 1);
    r.host().setValue("forcely close safety ID check", 1);
    r.host().setValue("Bad block handling type", TestScheme::kUniqueId);
    // Block 1020 leaves three more blocks to scan, so there is a next address phase that can meet
    // the busy socket.
    r.d(1).inject({sim::NandFault::Kind::NeverReady, 1020, 0});
    r.d(1).expectHazards(true);
    auto& n = r.init();
    r.host().setErrorMode(sim::SimHost::ErrorMode::Return);
    r.host().setReportPolicy(sim::SimHost::ReportPolicy::AlwaysFalse);
    sim::DebugText::clear();
    n.PowerUp();
    EXPECT_TRUE(sim::DebugText::contains("BusyWait(m_read_timeout, READ, addr) != 0\n"));
    EXPECT_TRUE(sim::DebugText::contains(
        "BlkAddSet(READ_MAIN_ARRAY, false, usBlkCnt, dieblocks, checkpageindex, m_read_timeout) != 0\n"));
    EXPECT_FALSE(sim::DebugText::contains("BBMARK_TABLE"));
}

TEST(Scan, ATablePageBeyondTheDeviceIsNeverRead) {
    Rig r;
    auto& cfg = TestScheme::config();
    cfg.style = BBMARK_TABLE;
    // Blocks run from 0 to 1023 and pages from 0 to 63, so 1024 and 64 are the first values out of
    // range.
    cfg.tablePages = {{1024, 0}, {3, 64}, {3, 1}};  // past the device, past the block, fine
    cfg.fillsBadBlockInfo = true;
    r.host().setValue("bad block detection", 1);
    auto& n = r.initTestScheme();
    r.host().setErrorMode(sim::SimHost::ErrorMode::Return);
    for (int s = 0; s < 4; ++s) r.d(s).clearCounters();
    n.PowerUp();
    EXPECT_TRUE(r.raised(40, "Table page 0 of block 1024"));
    EXPECT_TRUE(r.raised(40, "Table page 64 of block 3"));
    // A refused entry is skipped but keeps its place: the third page is analysed under index 2,
    // not 0.
    EXPECT_EQ((std::vector<std::string>{"BB_TableAnalyzeResult(2)"}), TestScheme::callsOf("BB_TableAnalyzeResult"));
    for (int s = 0; s < 4; ++s) EXPECT_TRUE(r.d(s).hazards().empty());
}

// --- the image's own marks ----------------------------------------------------------------------------

TEST(ImageMarks, APageWithAMarkInItsSpareAreaIsRefused) {
    struct Case {
        const char* name;
        // Number of page words to examine. With 2048 the spare area is left out, so a zero at
        // offset 2048 goes unseen.
        u32 words;
        Bytes page;
        std::vector<std::uint16_t> pattern;  // empty: the default mark
        bool refused;
    };
    // The default mark is spare word 0 alone, so a zero at 2049 passes. Under {1, 1} a zero at
    // 2048 with 0xFF at 2049 still passes, because both words have to be marked.
    const std::vector<Case> cases = {
        {"clean", 2112, PageWith({}), {}, false},
        {"mark byte", 2112, PageWith({{2048, 0x00}}), {}, true},
        {"other spare byte", 2112, PageWith({{2049, 0x00}}), {}, false},
        {"main area only", 2048, PageWith({{2048, 0x00}}), {}, false},
        {"OR pattern", 2112, PageWith({{2049, 0x00}}), {2, 2, 0x000F}, true},
        {"AND pattern, one clean word", 2112, PageWith({{2048, 0x00}}), {1, 1, 0x000F}, false},
        {"AND pattern, no clean word", 2112, PageWith({{2048, 0x00}, {2049, 0x00}, {2050, 0x00}}), {1, 1, 0x000F}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        auto& n = r.init();
        r.host().setErrorMode(sim::SimHost::ErrorMode::Return);
        Bytes page = c.page;
        std::uint8_t* data[4] = {page.data(), nullptr, nullptr, nullptr};
        n.CheckImageBadBlkmark(c.words, data, BadBlockMgr::DATA_MODE_GANG, 3, 1,
                               c.pattern.empty() ? nullptr : c.pattern.data());
        EXPECT_EQ(c.refused, r.raised(553, "")) << testing::PrintToString(r.errors());
        EXPECT_EQ(c.refused, r.host().eventLogContains("Datafile has invalid bad block mark: blk=3, page=1"));
    }
}

TEST(ImageMarks, PerSocketDataNamesTheSocketAndAPatternNeverReadsPastThePage) {
    Rig r;
    auto& n = r.init();
    r.host().setErrorMode(sim::SimHost::ErrorMode::Return);
    Bytes clean = PageWith({}), marked = PageWith({{2050, 0x00}});
    // The null buffer of socket 1 is passed over. The pattern skips spare words 0 and 1 and looks
    // at word 2, offset 2050, which is marked on socket 2; hence skt=2 and i = 2.
    std::uint8_t* data[4] = {clean.data(), nullptr, marked.data(), clean.data()};
    const std::vector<std::uint16_t> pattern = {0, 0, 2, 0x000F};
    n.CheckImageBadBlkmark(2112, data, BadBlockMgr::DATA_MODE_SET, 8, 0, pattern.data());
    EXPECT_TRUE(r.host().eventLogContains("blk=8, page=0 skt=2 BBmark != NULL i =  2"));
    EXPECT_EQ(1u, r.errors().size());

    // A pattern longer than the spare area stops at the end of the page data
    // (the buffers are exactly one page: a read past them is a fault).
    std::vector<std::uint16_t> longPattern(200, 2);
    // The 200 entries run far past the 64 spare words and the end mark comes after them, so the
    // check has to be bounded by the page size as well.
    longPattern.push_back(0x000F);
    r.host().clearErrors();
    std::uint8_t* one[4] = {clean.data(), nullptr, nullptr, nullptr};
    n.CheckImageBadBlkmark(2112, one, BadBlockMgr::DATA_MODE_GANG, 8, 0, longPattern.data());
    EXPECT_TRUE(r.errors().empty());
}

TEST(ImageMarks, IsBlockBadRefusesABlockPastTheDevice) {
    Rig r;
    auto& n = r.init();
    r.host().setErrorMode(sim::SimHost::ErrorMode::Return);
    // Block numbers end at 1023. The false answer comes with error 32, so on its own it does not
    // show that a block is good.
    EXPECT_FALSE(n.IsBlockBad(0, 1024));
    EXPECT_TRUE(r.raised(32, "assert failed: nBlockNum<m_DevBlocks"));
}

}  // namespace
