// "Skip_MX51": the placement of Skip_MX31 on pages of 4096 + 224 bytes, a
// four-page workspace in 538-byte units with the 14-byte BCH code of its first
// two units recomputed and three more fixed fields, the bad block table page
// that the workspace names, and the 200-code mark table. Checked against a
// model written from the field offsets and the codec.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BchIMX51.h"
#include "BBMgrPlatform.h"
#include "Job.h"
#include "Runner.h"
#include "SchemeBench.h"
#include "TestSeed.h"
#include "dps_fixture.h"
#include "skip/BBMgr_Skip_MX51.h"

namespace {

using bench::u32;
using bench::u64;
using bench::u8;
using bench::u16;
using dpstest::Workspace;

constexpr u32 kId = 177;
constexpr u32 kDev = 1024;
constexpr u32 kPages = 8;  // enough for the workspace's four; keeps the walks small
constexpr u32 kPageBytes = 4096 + 224;
constexpr u64 kBlockBytes = u64(kPages) * kPageBytes;
constexpr u32 kUnit = 538;
constexpr u32 kUnitSpare = kUnit - 512;
constexpr u32 kWorkspaceBytes = 4 * kPageBytes;  // 0x4380
constexpr u32 kWorkspaceBlock = kDev - 4;
constexpr u32 kNone = 0xFFFFFFFFu;
constexpr u32 kTable = 300;

bench::Geometry Mx51Geometry(u32 badMax = 20) {
    bench::Geometry g;
    g.pages_per_blk = kPages;
    g.main_words = 4096;
    g.spare_words = 224;
    g.blk_bad_max = badMax;
    return g;
}

/// Image bytes: a pattern with spare byte 0 erased (an image carries no bad block marks).
u8 Pattern(u64 offset) {
    if (offset % kPageBytes == 4096) return 0xFF;
    return static_cast<u8>((offset * 13 + (offset >> 11) * 5) ^ 0x5C);
}

/// Entries 0 to 2 name blocks 1, 2 and 300, entry 3 is 0: the table is in logical block 300.
Workspace TheWorkspace() {
    Workspace ws;
    ws.block = 0xDEAD;
    ws.badCount = 0x12345678;
    for (u32 j = 0; j < 16; ++j) {
        ws.kind[j] = 0xFF;
        ws.entry[j] = 0x1111u * j + 7;  // never 0
    }
    const std::pair<u32, u32> used[] = {{1, 1}, {1, 2}, {2, kTable}, {3, 0}, {0xFF, 9}, {4, 1023}, {5, 1010}};
    for (u32 j = 0; j < std::size(used); ++j) {
        ws.kind[j] = used[j].first;
        ws.entry[j] = used[j].second;
    }
    return ws;
}

std::vector<u8> ImageWorkspace(const Workspace& ws) {
    std::vector<u8> bytes(kWorkspaceBytes);
    const u64 base = u64(kWorkspaceBlock) * kBlockBytes;
    for (u32 i = 0; i < kWorkspaceBytes; ++i) bytes[i] = Pattern(base + i);
    dpstest::Write(bytes.data(), ws, kUnitSpare);
    return bytes;
}

/// The image: the pattern, the workspace at the start of block 1020, and page 0
/// of block `table` beginning with "BADT" when `signed_`.
std::function<u8(u64)> ImageWith(const Workspace& ws = TheWorkspace(), u32 table = kTable, bool signed_ = true) {
    auto copy = std::make_shared<std::vector<u8>>(ImageWorkspace(ws));
    return [copy, table, signed_](u64 offset) {
        const u64 base = u64(kWorkspaceBlock) * kBlockBytes;
        if (offset >= base && offset < base + kWorkspaceBytes) return (*copy)[offset - base];
        const u64 tableAt = u64(table) * kBlockBytes;
        if (signed_ && offset >= tableAt && offset < tableAt + 4) return static_cast<u8>("BADT"[offset - tableAt]);
        return Pattern(offset);
    };
}

std::vector<u8> ImagePage(const std::function<u8(u64)>& gen, u32 blk, u32 page) {
    std::vector<u8> p(kPageBytes);
    const u64 at = u64(blk) * kBlockBytes + u64(page) * kPageBytes;
    for (u32 i = 0; i < kPageBytes; ++i) p[i] = gen(at + i);
    return p;
}

/// The code of one unit: 14 of the codec's 16 bytes, nothing past the unit.
void UnitCode(u8* unit) {
    u8 code[16];
    imx51_bch::ECC_Skip_MX51_14BYTE(unit, code);
    std::memcpy(unit + 524, code, 14);
}

u32 Placed(const std::set<u32>& bad, u32 badMax, u32 log) {
    if (log + badMax < kDev) return dpstest::Up(bad, log);
    if (log >= kDev - 4) return dpstest::TopGood(bad, kDev, kDev - log);
    return kNone;
}

/// The four pages a socket with bad blocks `bad` must receive.
std::vector<u8> ExpectedCopy(const std::set<u32>& bad, u32 badMax, const Workspace& ws = TheWorkspace()) {
    std::vector<u8> copy = ImageWorkspace(ws);
    u8* p = copy.data();
    const u8 boot[4] = {0x02, 0x00, 0x00, 0xCB};
    std::memcpy(p + 40, boot, 4);
    dpstest::Put32(p, 52, Placed(bad, badMax, kDev - badMax - 4), kUnitSpare);
    dpstest::Put32(p, 56, 1, kUnitSpare);
    dpstest::Put32(p, 60, 1, kUnitSpare);
    dpstest::Put32(p, 68, static_cast<u32>(bad.size()), kUnitSpare);
    for (u32 j = 0; j < 16; ++j) {
        if (ws.kind[j] == 0xFF) continue;
        dpstest::Put32(p, 104 + 48 * j, ws.entry[j] < kDev ? Placed(bad, badMax, ws.entry[j]) : kNone, kUnitSpare);
    }
    UnitCode(p);
    UnitCode(p + kUnit);
    return copy;
}

/// Page 0 of the table block for a socket with bad blocks `bad`.
std::vector<u8> ExpectedTablePage(const std::set<u32>& bad, const std::function<u8(u64)>& gen = ImageWith()) {
    std::vector<u8> p = ImagePage(gen, kTable, 0);
    if (bad.empty()) return p;
    u32 at = 4;
    auto put = [&](u32 v) {
        for (int i = 0; i < 4; ++i) p[at++] = static_cast<u8>(v >> (8 * i));
    };
    put(static_cast<u32>(bad.size()));
    for (u32 b : bad) put(b);
    UnitCode(p.data());
    return p;
}

const std::vector<std::set<u32>> kBad = {{1023}, {5, 700}, {}, {3, 1000, 1021}};

struct PoweredUp {
    bench::SchemeBench b;
    explicit PoweredUp(bench::Geometry g = Mx51Geometry(), std::function<u8(u64)> gen = ImageWith()) : b(kId, g) {
        b.imageGenerator(std::move(gen));
        for (unsigned s = 0; s < 4; ++s) b.badBlocks(s, {kBad[s].begin(), kBad[s].end()});
    }
    bool run() { return b.build() && b.powerUp() == 0; }
};

struct Page {
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_GANG;
    u8* data[4] = {nullptr, nullptr, nullptr, nullptr};
};

Page Get(BadBlockMgr* m, u32 blk, u32 page, dpstest::BlockWindow& w) {
    Page p;
    m->PageDataGet(blk, page, p.mode, p.data, w.info);
    return p;
}

// --- geometry and settings -----------------------------------------------------------------------

struct GeometryCase {
    const char* name;
    u32 mainWords, spareWords;
    u8 width;
    bool served;
};

class SkipMx51Geometry : public ::testing::TestWithParam<GeometryCase> {};

// Only pages of 4096 + 224 bytes are served; any other geometry is refused
// with error 40 after the debug line, and nothing at all is selected, so that
// even a host that returns from the error programs nothing.
TEST_P(SkipMx51Geometry, OnlyPagesOf4096And224BytesAreServed) {
    const GeometryCase& c = GetParam();
    bench::Geometry g = Mx51Geometry();
    g.main_words = c.mainWords;
    g.spare_words = c.spareWords;
    g.width = c.width;
    bench::SchemeBench b(kId, g);
    b.imageGenerator(ImageWith());
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    bbmgr_platform::StandInDebugTextClear();
    ASSERT_TRUE(b.build());
    const std::string debug = bench::DebugText();
    EXPECT_NE(debug.find("page pattern: " + std::to_string(c.mainWords * c.width / 8) + " + " +
                         std::to_string(c.spareWords * c.width / 8) + "\n"),
              std::string::npos)
        << debug;
    const bool refused = debug.find("BBM Skip_MX51 only support device with 4096 + 224 bytes page size.\n") !=
                         std::string::npos;
    EXPECT_EQ(refused, !c.served);
    EXPECT_EQ(b.host().errorCodes(), c.served ? std::vector<u32>{} : std::vector<u32>{40});
    u32 selected = 0;
    for (u32 blk = 0; blk < kDev; ++blk) selected += b.host().selected(1, blk) ? 1 : 0;
    EXPECT_EQ(selected, c.served ? 1004u : 0u);
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    EXPECT_EQ(b.placed(0).empty(), !c.served);
}

INSTANTIATE_TEST_SUITE_P(Cases, SkipMx51Geometry,
                         ::testing::Values(GeometryCase{"Served", 4096, 224, 8, true},
                                           GeometryCase{"SixteenBitWords", 2048, 112, 16, true},
                                           GeometryCase{"ThisDevice", 2048, 64, 8, false},
                                           GeometryCase{"OtherSpare", 4096, 128, 8, false}),
                         [](const ::testing::TestParamInfo<GeometryCase>& p) { return std::string(p.param.name); });

struct MarkOffsetCase {
    u32 value;
    u32 pageWords;
    u32 offset;
    bool refused;
};

class SkipMx51MarkOffset : public ::testing::TestWithParam<MarkOffsetCase> {};

TEST_P(SkipMx51MarkOffset, Values0To3On4096WordPages) {
    const MarkOffsetCase& c = GetParam();
    bench::Geometry g = Mx51Geometry();
    g.main_words = c.pageWords;
    g.spare_words = c.pageWords == 4096 ? 224 : 64;
    bench::SchemeBench b(kId, g);
    b.imageGenerator(ImageWith());
    b.setting("Bad Block Marker Offset", c.value);
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    b.build();
    ASSERT_NE(b.scheme(), nullptr);
    EXPECT_EQ(b.scheme()->GetBadBlockMarkOffset(), c.offset);
    bool refused = false;
    for (const auto& e : b.host().errors())
        refused |= e.code == 553 && e.text.value_or("") == "Invalid setting for \"BB Marker Offset\"";
    EXPECT_EQ(refused, c.refused);
}

// 2 on this build's 2048-byte pages: refused at construction (and the geometry after).
INSTANTIATE_TEST_SUITE_P(Values, SkipMx51MarkOffset,
                         ::testing::Values(MarkOffsetCase{0, 4096, 0, false}, MarkOffsetCase{2, 4096, 96, false},
                                           MarkOffsetCase{3, 4096, 183, false}, MarkOffsetCase{1, 4096, 0, false},
                                           MarkOffsetCase{2, 2048, 0, true}, MarkOffsetCase{0, 2048, 0, true}));

// --- placement and selection ------------------------------------------------------------------

// The selection has the bounds of Skip_MX31: blocks 1000 to 1019 out, every
// other block in. Logical block 1000 is placed bottom-up and may lie on a
// workspace block's physical block (20 bad blocks below it move it to 1020
// there), so it is out too: no physical block receives two logical blocks.
TEST(SkipMx51, SelectionKeepsTheImageBelowTheWorkspaceBlocks) {
    bench::SchemeBench b(kId, Mx51Geometry());
    b.imageGenerator(ImageWith());
    std::vector<u32> low;
    for (u32 blk = 1; blk <= 20; ++blk) low.push_back(blk);
    b.badBlocks(2, low);
    ASSERT_TRUE(b.build());
    EXPECT_TRUE(b.host().errors().empty());
    for (u32 blk = 0; blk < kDev; ++blk) EXPECT_EQ(b.host().selected(1, blk), blk < 1000 || blk >= 1020) << blk;
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    for (u32 log = 0; log < kDev; ++log) {
        u32 phys[4];
        b.scheme()->BlockNumTranslate(log, phys);
        for (unsigned s = 0; s < 4; ++s) {
            const std::set<u32> bad = s == 2 ? std::set<u32>(low.begin(), low.end()) : std::set<u32>{};
            ASSERT_EQ(phys[s], Placed(bad, 20, log)) << "socket " << s << " logical " << log;
        }
    }
    u32 phys[4];
    b.scheme()->BlockNumTranslate(1000, phys);
    EXPECT_EQ(phys[2], 1020u);  // placed, but never programmed
    EXPECT_EQ(b.translations().count(1000), 0u);
    b.scheme()->BlockNumTranslate(kWorkspaceBlock, phys);
    EXPECT_EQ(phys[2], 1020u);
}

// --- the workspace copies ---------------------------------------------------------------------

TEST(SkipMx51, EachSocketsCopyIsTheWorkspacePatchedForIt) {
    PoweredUp p;
    ASSERT_TRUE(p.run());
    EXPECT_TRUE(p.b.host().errors().empty());
    BadBlockMgr* m = p.b.scheme();
    const auto gen = ImageWith();
    for (u32 blk = kWorkspaceBlock; blk < kDev; ++blk) {
        dpstest::BlockWindow w(blk, gen, kPages, kPageBytes);
        for (u32 page = 0; page <= 4; ++page) {
            SCOPED_TRACE("block " + std::to_string(blk) + " page " + std::to_string(page));
            const Page got = Get(m, blk, page, w);
            if (page == 4) {  // the image from page 4 on
                EXPECT_EQ(got.mode, BadBlockMgr::DATA_MODE_GANG);
                EXPECT_EQ(got.data[0], w.bytes.data() + 4 * kPageBytes);
                continue;
            }
            ASSERT_EQ(got.mode, BadBlockMgr::DATA_MODE_SET);
            for (unsigned s = 0; s < 4; ++s) {
                ASSERT_NE(got.data[s], nullptr);
                const std::vector<u8> want = ExpectedCopy(kBad[s], 20);
                ASSERT_TRUE(std::equal(got.data[s], got.data[s] + kPageBytes, want.begin() + page * kPageBytes))
                    << "socket " << s;
            }
        }
    }
    // Socket index 1 (bad 5 and 700), read straight from the copy.
    dpstest::BlockWindow w(kDev - 2, gen, kPages, kPageBytes);
    const Page got = Get(m, kDev - 2, 0, w);
    const u8* c = got.data[1];
    EXPECT_EQ(std::vector<u8>(c + 40, c + 44), (std::vector<u8>{0x02, 0x00, 0x00, 0xCB}));
    EXPECT_EQ(dpstest::Get32(c, 56, kUnitSpare), 1u);
    EXPECT_EQ(dpstest::Get32(c, 68, kUnitSpare), 2u);
    EXPECT_EQ(dpstest::Get32(c, 52, kUnitSpare), 1002u);          // logical 1000 passes bad blocks 5 and 700
    EXPECT_EQ(dpstest::Get32(c, 104 + 48 * 2, kUnitSpare), 301u);  // the table block moves with the image
    EXPECT_EQ(dpstest::Get32(c, 104 + 48 * 4, kUnitSpare), 9u);    // an empty entry keeps its number
    EXPECT_EQ(dpstest::Get32(c, 104 + 48 * 6, kUnitSpare), kNone); // a gap block has no physical block
    // Each code is 14 bytes: the first bytes of the next unit (where the codec's
    // last two bytes, 0 and 0, would go) stay the image's.
    const std::vector<u8> image = ImageWorkspace(TheWorkspace());
    for (u32 at : {kUnit, kUnit + 1, 2 * kUnit, 2 * kUnit + 1}) EXPECT_EQ(c[at], image[at]) << "byte " << at;
    EXPECT_NE(image[kUnit] | image[kUnit + 1], 0);
    EXPECT_NE(image[2 * kUnit] | image[2 * kUnit + 1], 0);
    EXPECT_NE(std::vector<u8>(c + 524, c + 538), std::vector<u8>(image.begin() + 524, image.begin() + 538));
}

// --- the table page -------------------------------------------------------------------------------

TEST(SkipMx51, TheTableBlockCarriesEachSocketsBadBlocks) {
    PoweredUp p;
    ASSERT_TRUE(p.run());
    auto* m = dynamic_cast<BBMgr_Skip_MX51*>(p.b.scheme());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->TableBlock(), kTable);
    dpstest::BlockWindow w(kTable, ImageWith(), kPages, kPageBytes);
    const Page got = Get(m, kTable, 0, w);
    ASSERT_EQ(got.mode, BadBlockMgr::DATA_MODE_SET);
    for (unsigned s = 0; s < 4; ++s) {
        const std::vector<u8> want = ExpectedTablePage(kBad[s]);
        ASSERT_TRUE(std::equal(got.data[s], got.data[s] + kPageBytes, want.begin())) << "socket " << s;
    }
    EXPECT_EQ(std::vector<u8>(got.data[1] + 4, got.data[1] + 16),
              (std::vector<u8>{0x02, 0, 0, 0, 0x05, 0, 0, 0, 0xBC, 0x02, 0, 0}));
    // A socket without bad blocks gets the image's page as it is.
    const std::vector<u8> image = ImagePage(ImageWith(), kTable, 0);
    EXPECT_TRUE(std::equal(got.data[2], got.data[2] + kPageBytes, image.begin()));
    // Page 1 of the table block and page 0 of its neighbours are the image's.
    for (auto [blk, page] : {std::pair<u32, u32>{kTable, 1}, {kTable + 1, 0}, {kTable - 1, 0}}) {
        dpstest::BlockWindow other(blk, ImageWith(), kPages, kPageBytes);
        EXPECT_EQ(Get(m, blk, page, other).mode, BadBlockMgr::DATA_MODE_GANG) << blk << ":" << page;
    }

    // Through the bench: the table page lands on each socket's own block of logical 300.
    ASSERT_TRUE(p.b.program());
    EXPECT_TRUE(p.b.ok()) << p.b.report();
    for (unsigned s = 0; s < 4; ++s) {
        const std::vector<u8> want = ExpectedTablePage(kBad[s]);
        EXPECT_EQ(p.b.pageBytes(s, Placed(kBad[s], 20, kTable), 0), want) << "socket " << s;
    }
}

struct TableBlockCase {
    const char* name;
    std::vector<u32> entries;  ///< block numbers of entries 0, 1, ...; the rest 7
    u32 table;
};

class SkipMx51TableBlock : public ::testing::TestWithParam<TableBlockCase> {};

// The table block is the block number before a 0, the last such place; a
// workspace without one, or one naming a block the image's part does not
// place, has none: every page 0 is then the image's.
TEST_P(SkipMx51TableBlock, NamedByTheEntryBeforeAZero) {
    const TableBlockCase& c = GetParam();
    Workspace ws = TheWorkspace();
    for (u32 j = 0; j < 16; ++j) ws.entry[j] = j < c.entries.size() ? c.entries[j] : 7;
    PoweredUp p(Mx51Geometry(), ImageWith(ws, c.table == kNone ? kTable : c.table));
    ASSERT_TRUE(p.run());
    auto* m = dynamic_cast<BBMgr_Skip_MX51*>(p.b.scheme());
    EXPECT_EQ(m->TableBlock(), c.table);
    ASSERT_TRUE(p.b.program());
    EXPECT_TRUE(p.b.ok()) << p.b.report();
    u32 ownPages0 = 0;
    for (const auto& [at, placed] : p.b.placed(1))
        if (placed.page == 0 && !placed.from_image && placed.log_blk < kWorkspaceBlock) ++ownPages0;
    EXPECT_EQ(ownPages0, c.table == kNone ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SkipMx51TableBlock,
    ::testing::Values(TableBlockCase{"FirstPlace", {1, 2, 300, 0}, 300},
                      TableBlockCase{"LastPlaceWins", {40, 0, 0, 60, 0}, 60},
                      TableBlockCase{"LeadingZeroNamesNone", {0, 5}, kNone},
                      TableBlockCase{"NoZero", {}, kNone},
                      TableBlockCase{"GapBlock", {1010, 0}, kNone},
                      TableBlockCase{"WorkspaceBlock", {1021, 0}, kNone}),
    [](const ::testing::TestParamInfo<TableBlockCase>& p) { return std::string(p.param.name); });

struct SignatureCase {
    const char* name;
    bool answer;  ///< what the host answers the failure reports
};

class SkipMx51TableSignature : public ::testing::TestWithParam<SignatureCase> {};

// An image whose table page lacks "BADT": each socket with bad blocks is
// reported once per differing byte; when the host stops, that socket and the
// ones after it keep the image's page.
TEST_P(SkipMx51TableSignature, EachSocketWithBadBlocksIsReportedPerDifferingByte) {
    PoweredUp p(Mx51Geometry(), ImageWith(TheWorkspace(), kTable, false));
    ASSERT_TRUE(p.run());
    p.b.host().setReportAnswer(GetParam().answer);
    p.b.host().clearEventLog();
    const u32 before = static_cast<u32>(p.b.host().failReports().size());
    dpstest::BlockWindow w(kTable, ImageWith(TheWorkspace(), kTable, false), kPages, kPageBytes);
    const Page got = Get(p.b.scheme(), kTable, 0, w);
    const auto reports = p.b.host().failReports();
    const std::vector<u8> image = ImagePage(ImageWith(TheWorkspace(), kTable, false), kTable, 0);
    std::vector<u8> masks;
    for (std::size_t i = before; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].op, AlgorithmTypes::READ);
        EXPECT_EQ(reports[i].address, 0u);
        EXPECT_EQ(reports[i].data, 1u);
        masks.push_back(reports[i].mask);
    }
    if (GetParam().answer) {
        // Sockets 0, 1 and 3 have bad blocks; the pattern differs from "BADT" in all four bytes.
        EXPECT_EQ(masks, (std::vector<u8>{1, 1, 1, 1, 2, 2, 2, 2, 8, 8, 8, 8}));
        EXPECT_TRUE(p.b.host().eventLogContains("BBT Signature is not correct in SKT3"));
        EXPECT_TRUE(p.b.host().eventLogContains("BBT Signature is not correct in SKT1"));
        EXPECT_FALSE(p.b.host().eventLogContains("BBT Signature is not correct in SKT2"));
        EXPECT_EQ(dpstest::Get32(got.data[1], 4, 0), 2u);  // the list is written all the same
    } else {
        EXPECT_EQ(masks, (std::vector<u8>{1}));
        for (unsigned s = 0; s < 4; ++s)
            EXPECT_TRUE(std::equal(got.data[s], got.data[s] + kPageBytes, image.begin())) << "socket " << s;
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, SkipMx51TableSignature,
                         ::testing::Values(SignatureCase{"HostGoesOn", true}, SignatureCase{"HostStops", false}),
                         [](const ::testing::TestParamInfo<SignatureCase>& p) { return std::string(p.param.name); });

// A second power-up with more bad blocks: copies and table pages are built
// again from the image's workspace and page, not on top of the first ones.
TEST(SkipMx51, NewDevicesGetTheirOwnCopiesAndTables) {
    PoweredUp p;
    ASSERT_TRUE(p.run());
    std::vector<std::set<u32>> next = {{}, {6}, {2, 4, 1022}, {}};
    for (unsigned s = 0; s < 4; ++s) {
        p.b.badBlocks(s, {next[s].begin(), next[s].end()});  // added to the first devices' ones
        next[s].insert(kBad[s].begin(), kBad[s].end());
    }
    ASSERT_EQ(p.b.powerUp(), 0);
    dpstest::BlockWindow w(kTable, ImageWith(), kPages, kPageBytes);
    const Page table = Get(p.b.scheme(), kTable, 0, w);
    dpstest::BlockWindow top(kDev - 1, ImageWith(), kPages, kPageBytes);
    const Page copy = Get(p.b.scheme(), kDev - 1, 0, top);
    for (unsigned s = 0; s < 4; ++s) {
        const std::vector<u8> wantTable = ExpectedTablePage(next[s]);
        EXPECT_TRUE(std::equal(table.data[s], table.data[s] + kPageBytes, wantTable.begin())) << "socket " << s;
        const std::vector<u8> wantCopy = ExpectedCopy(next[s], 20);
        EXPECT_TRUE(std::equal(copy.data[s], copy.data[s] + kPageBytes, wantCopy.begin())) << "socket " << s;
    }
}

// Random workspaces and bad blocks through the bench: its invariants hold and
// every copy and table page is the model's.
TEST(SkipMx51, RandomWorkspacesAndBadBlocksMatchTheModel) {
    const unsigned seed = nandtest::TestSeed();
    std::mt19937 rng(seed);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Workspace ws = TheWorkspace();
        ws.block = rng();
        for (u32 j = 0; j < 16; ++j) {
            ws.kind[j] = rng() % 3 == 0 ? 0xFFu : rng() % 8;
            ws.entry[j] = rng() % 4 == 0 ? rng() : 1 + rng() % 1100;
        }
        ws.entry[rng() % 3] = kTable;
        const u32 zeroAt = 3 + rng() % 12;
        ws.entry[zeroAt] = 0;
        ws.entry[zeroAt - 1] = kTable;
        for (u32 j = zeroAt + 1; j < 16; ++j) ws.entry[j] = ws.entry[j] == 0 ? 1 : ws.entry[j];
        std::vector<std::set<u32>> bad;
        bench::SchemeBench b(kId, Mx51Geometry());
        b.imageGenerator(ImageWith(ws));
        for (unsigned s = 0; s < 4; ++s) {
            bad.push_back(dpstest::RandomBadBlocks(rng, 20, kDev));
            b.badBlocks(s, {bad[s].begin(), bad[s].end()});
        }
        ASSERT_TRUE(b.build());
        ASSERT_EQ(b.powerUp(), 0);
        ASSERT_TRUE(b.program());
        EXPECT_TRUE(b.ok()) << b.report();
        for (unsigned s = 0; s < 4; ++s) {
            const std::vector<u8> copy = ExpectedCopy(bad[s], 20, ws);
            for (u32 page = 0; page < 4; ++page) {
                const std::vector<u8> got = b.pageBytes(s, Placed(bad[s], 20, kDev - 1 - round % 4), page);
                ASSERT_TRUE(std::equal(got.begin(), got.end(), copy.begin() + page * kPageBytes))
                    << "socket " << s << " page " << page;
            }
            EXPECT_EQ(b.pageBytes(s, Placed(bad[s], 20, kTable), 0), ExpectedTablePage(bad[s], ImageWith(ws)))
                << "socket " << s;
        }
    }
}

// --- the workspace's checks, the mark table, host memory -------------------------------------------

TEST(SkipMx51, EachDifferingSignatureByteIsPostedAndRaised) {
    Workspace ws = TheWorkspace();
    ws.signature = {0xB1, 0x00, 0x0D, 0x41};
    bench::SchemeBench b(kId, Mx51Geometry());
    b.imageGenerator(ImageWith(ws));
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    bbmgr_platform::StandInDebugTextClear();
    ASSERT_TRUE(b.build());
    EXPECT_EQ(b.host().errorCodes(), (std::vector<u32>{40, 40}));
    for (const auto& e : b.host().errors()) EXPECT_EQ(e.file, "..\\BBMgr_Skip_MX51");
    const auto log = b.host().eventLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "Wrong DPS Signature in data file"), 2);
    const std::string debug = bench::DebugText();
    EXPECT_NE(debug.find("Wrong DPS Signature.\nWrong DPS Signature.\n"), std::string::npos) << debug;
}

struct MarkCase {
    const char* name;
    u8 width;
    u32 valid, offset;
    std::vector<std::pair<u32, u16>> codes;  ///< entries other than SKIP, the end code not listed
    bool refused;
};

class SkipMx51MarkTable : public ::testing::TestWithParam<MarkCase> {};

TEST_P(SkipMx51MarkTable, TwoHundredCodesWithTheOperatorsPosition) {
    const MarkCase& c = GetParam();
    bench::Geometry g = Mx51Geometry();
    if (c.width == 16) {
        g.width = 16;
        g.main_words = 2048;
        g.spare_words = 112;
    }
    bench::SchemeBench b(kId, g);
    b.imageGenerator(ImageWith());
    b.setting("Special BB Mark Valid", c.valid);
    b.setting("Bad Block Marker Offset", c.offset);
    b.setting("Bad Block Mark Masks", 2);  // not this scheme's setting
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    ASSERT_TRUE(b.build());
    ASSERT_TRUE(b.scheme()->HasSpecialBBmark());
    const u16* t = b.scheme()->GetSpecialBBmark();
    std::vector<std::pair<u32, u16>> codes;
    for (u32 i = 0; i < 199; ++i)
        if (t[i] != 0) codes.emplace_back(i, t[i]);
    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(t[199], 0x000F);
    bool refused = false;
    for (const auto& e : b.host().errors()) refused |= e.code == 553;
    EXPECT_EQ(refused, c.refused);
    const auto queries = b.host().settingQueries();
    EXPECT_EQ(std::count(queries.begin(), queries.end(), "Bad Block Mark Masks"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SkipMx51MarkTable,
    ::testing::Values(MarkCase{"Default", 8, 0, 50, {{0, 3}}, false},
                      MarkCase{"OperatorsByte", 8, 1, 50, {{0, 3}, {50, 3}}, false},
                      MarkCase{"LastRoom", 8, 1, 198, {{0, 3}, {198, 3}}, false},
                      MarkCase{"NoRoomAtTheEndCode", 8, 1, 199, {{0, 3}}, true},
                      MarkCase{"SixteenBitWords", 16, 1, 7, {{0, 1}, {7, 1}}, false}),
    [](const ::testing::TestParamInfo<MarkCase>& p) { return std::string(p.param.name); });

// Any one host allocation that fails: 553 with its text, no crash, and what
// was not taken is left out (no map: nothing placed; no page buffers: the
// image's table page; no mark table: the engine's own scan).
TEST(SkipMx51, AnyFailedAllocationLeavesItsStepOut) {
    for (unsigned n = 1; n <= 12; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        PoweredUp p;
        p.b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
        p.b.host().failAllocNth(n);
        ASSERT_TRUE(p.b.build());
        ASSERT_EQ(p.b.powerUp(), 0);
        ASSERT_TRUE(p.b.program());
        EXPECT_TRUE(p.b.ok()) << p.b.report();
        for (const auto& e : p.b.host().errors()) {
            EXPECT_EQ(e.code, 553u);
            EXPECT_FALSE(e.text.value_or("").empty());
        }
    }
    PoweredUp p;
    p.b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    p.b.host().failAllocSize(kPageBytes);
    ASSERT_TRUE(p.run());
    ASSERT_EQ(p.b.host().errors().size(), 1u);
    EXPECT_EQ(p.b.host().errors()[0].text.value_or(""), "No Enough memory allocated\n");
    dpstest::BlockWindow w(kTable, ImageWith(), kPages, kPageBytes);
    EXPECT_EQ(Get(p.b.scheme(), kTable, 0, w).mode, BadBlockMgr::DATA_MODE_GANG);
}

// A table holds at most 129 bad blocks: with room for more the scheme writes none.
TEST(SkipMx51, MoreAllowedBadBlocksThanTheTableHoldsWritesNoTable) {
    bench::SchemeBench b(kId, Mx51Geometry(130));
    b.imageGenerator(ImageWith());
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    ASSERT_TRUE(b.build());
    EXPECT_EQ(b.host().errorCodes(), (std::vector<u32>{553}));
    EXPECT_EQ(dynamic_cast<BBMgr_Skip_MX51*>(b.scheme())->TableBlock(), BBMgr_Skip_MX51::kNoTable);
}

// --- end to end -------------------------------------------------------------------------------

// This build's device has pages of 2048 + 64 bytes: nandprog's job fails at
// initialisation with error 40 and no device receives a byte (each dump is the
// erased device with its factory marks).
TEST(SkipMx51EndToEnd, ThisDevicesPagesAreRefusedAndNothingIsProgrammed) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("skip_mx51_e2e_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const std::vector<std::set<u32>> bad = {{}, {5, 6}, {}, {1023}};
    nandprog::Job job = dpstest::WorkspaceJob("", kId, bad, 20, (dir / "dump").string());
    job.image.clear();
    job.generateBlocks = 64;
    std::ostringstream events;
    const nandprog::JobOutcome out = nandprog::runJob(job, events);
    EXPECT_EQ(nandprog::exitCode(out), 1);
    ASSERT_FALSE(out.ops.empty());
    EXPECT_EQ(out.ops.front().name, "initialize");
    ASSERT_EQ(out.errors.size(), 1u) << nandprog::formatSummary(out);
    EXPECT_EQ(out.errors[0].rfind("initialize: error 40 at ..\\BBMgr_Skip_MX51", 0), 0u) << out.errors[0];
    const u64 block = u64(dpstest::kPages) * dpstest::kPageBytes;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_FALSE(out.sockets[s].ran);
        EXPECT_EQ(out.sockets[s].pagesProgrammed, 0u);
        dpstest::Dump dump(dir / "dump" / ("socket" + std::to_string(s) + ".bin"), block);
        for (u32 phys = 0; phys < kDev; ++phys) {
            std::vector<u8> want(block, 0xFF);
            if (bad[s].count(phys)) want[2048] = want[dpstest::kPageBytes + 2048] = 0x00;
            ASSERT_TRUE(dump.block(phys) == want) << "physical " << phys;
        }
    }
    fs::remove_all(dir);
}

}  // namespace
