// The relocation-table schemes through the scheme test bench: what all six
// share (the table page, the replacements, the pool left out of programming,
// the reserved count, the refusals) over every member on both buses, then each
// member's own code, settings and on-chip ECC answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "BBMgrPlatform.h"
#include "relocation_model.h"

namespace {

using namespace reloctest;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr const char* kMonCount = "MON: Number of Reserved blocks";
constexpr const char* kRbaCount = "RBA area: Number of blocks";

enum class Code { SixByte, Erased, Atmel, BootRom, BootRomDeviceOrder };

struct Member {
    u32 id;
    const char* cls;    ///< the class name of its debug lines
    const char* count;  ///< the setting of the reserved count
    Code code;          ///< the table page's code with "Spare area" set
    u8 onChip;          ///< on-chip ECC answer for a block past block 0
};

const Member kMembers[] = {
    {108, "BBMgr_Monahans", kMonCount, Code::SixByte, ONCHIP_ECC_NONE},
    {201, "BBMgr_Monahans_AtmelECC", kMonCount, Code::Atmel, ONCHIP_ECC_NONE},
    {225, "BBMgr_BootRom", kRbaCount, Code::BootRom, ONCHIP_ECC_NONE},
    {230, "BBMgr_Monahans_InternalECC", kMonCount, Code::Erased, ONCHIP_ECC_EXPECTED},
    {233, "BBMgr_Monahans_InternalECC_V2", kMonCount, Code::SixByte, ONCHIP_ECC_EXPECTED},
    {248, "BBMgr_Monahans", kMonCount, Code::BootRomDeviceOrder, ONCHIP_ECC_NONE},
};

void PrintTo(const Member& m, std::ostream* os) { *os << m.id; }

/// This device with an image of `imageBlocks` blocks.
bench::Geometry Image(u32 imageBlocks) {
    bench::Geometry g;
    g.img_blocks = imageBlocks;
    return g;
}

bench::Geometry Bus16(u32 imageBlocks = 1024) {
    bench::Geometry g;
    g.img_blocks = imageBlocks;
    g.main_words = 1024;
    g.spare_words = 32;
    g.width = 16;
    return g;
}

/// The member's code on a model page.
void ApplyCode(std::vector<u8>& page, const Member& m, u32 wordSize) {
    switch (m.code) {
        case Code::SixByte: PlaceSixByte(page, wordSize); break;
        case Code::Erased: PlaceErased(page); break;
        case Code::Atmel: PlaceAtmel(page, wordSize, false); break;
        case Code::BootRom: PlaceBootRom(page, wordSize, false); break;
        case Code::BootRomDeviceOrder: PlaceBootRom(page, wordSize, true); break;
    }
}

class RelocationFamily : public ::testing::TestWithParam<Member> {
protected:
    /// A bench for the member with `reserved` blocks and the code switched on.
    std::unique_ptr<bench::SchemeBench> Bench(u32 reserved = 16, bench::Geometry g = {}) {
        auto b = std::make_unique<bench::SchemeBench>(GetParam().id, g);
        b->setting(GetParam().count, reserved);
        b->setting("Spare area", 1);
        return b;
    }
};

// --- the table page and the replacements --------------------------------------------------

struct BusCase {
    const char* name;
    bench::Geometry geometry;
};

TEST_P(RelocationFamily, EachSocketsTablePageAndReplacementsOnBothBuses) {
    const std::vector<std::set<u32>> bad = {{}, {5, 1010, 1015}, {5, 1023}, {7, 300, 301, 1008}};
    for (const BusCase& bus : {BusCase{"8-bit", bench::Geometry{}}, BusCase{"16-bit", Bus16()}}) {
        SCOPED_TRACE(bus.name);
        auto b = Bench(16, bus.geometry);
        for (unsigned s = 0; s < 4; ++s) b->badBlocks(s, {bad[s].begin(), bad[s].end()});
        ASSERT_TRUE(b->build());
        EXPECT_EQ(b->scheme()->NumBlocksProgGet(), 1008u);
        for (u32 blk : {1007u, 1008u, 1023u}) EXPECT_EQ(b->host().selected(1, blk), blk < 1008) << blk;
        ASSERT_EQ(b->powerUp(), 0);
        ASSERT_TRUE(b->program());
        EXPECT_TRUE(b->ok()) << b->report();
        const u32 ws = bus.geometry.width / 8;
        for (unsigned s = 0; s < 4; ++s) {
            SCOPED_TRACE(::testing::Message() << "socket " << s);
            const Table t = ModelTable(bad[s], Pool{});
            std::vector<u8> want = ModelPage(t, 16, ws, b->imagePage(0, 63));
            ApplyCode(want, GetParam(), ws);
            EXPECT_EQ(b->pageBytes(s, 0, 63), want);
            for (const auto& [from, to] : t.moved) {
                b->expectMap(s, {{from, to}});
                EXPECT_EQ(b->pageBytes(s, to, 0), b->imagePage(from, 0));
                EXPECT_EQ(b->pageBytes(s, to, 63), b->imagePage(from, 63));
            }
        }
        EXPECT_TRUE(b->ok()) << b->report();
    }
}

TEST_P(RelocationFamily, TheTablesFirstWordsFromTheExamples) {
    // 1024 blocks, 16 reserved, bad blocks 5, 1010 and 1015: {5, 1023}, {1010, -}, {1015, -}.
    auto b = Bench(16, Image(64));
    b->badBlocks(0, {5, 1010, 1015});
    b->badBlocks(1, {5, 1023});
    ASSERT_TRUE(b->build());
    ASSERT_EQ(b->powerUp(), 0);
    ASSERT_TRUE(b->program());
    const std::vector<u8> p0 = b->pageBytes(0, 0, 63), p1 = b->pageBytes(1, 0, 63), p2 = b->pageBytes(2, 0, 63);
    EXPECT_EQ(std::vector<u8>(p0.begin(), p0.begin() + 16),
              (std::vector<u8>{0x4E, 0x52, 3, 0, 5, 0, 0xFF, 0x03, 0xF2, 0x03, 0xFF, 0xFF, 0xF7, 0x03, 0xFF, 0xFF}));
    EXPECT_EQ(std::vector<u8>(p1.begin(), p1.begin() + 12),
              (std::vector<u8>{0x4E, 0x52, 2, 0, 5, 0, 0xFE, 0x03, 0xFF, 0x03, 0xFF, 0xFF}));
    // No bad blocks: the header, room for 16 entries, then the image's bytes.
    EXPECT_EQ(std::vector<u8>(p2.begin(), p2.begin() + 4), (std::vector<u8>{0x4E, 0x52, 0, 0}));
    EXPECT_TRUE(std::all_of(p2.begin() + 4, p2.begin() + 68, [](u8 v) { return v == 0xFF; }));
    const std::vector<u8> image = b->imagePage(0, 63);
    EXPECT_TRUE(std::equal(p2.begin() + 68, p2.begin() + 2048, image.begin() + 68));
    EXPECT_THAT(Translate(b->scheme(), 5), ElementsAre(1023u, 1022u, 5u, 5u));
    // On a 16-bit device with two bad blocks the buffer starts 52 4E 00 02.
    auto w = Bench(16, Bus16(320));
    w->badBlocks(3, {5, 300});
    ASSERT_TRUE(w->build());
    ASSERT_EQ(w->powerUp(), 0);
    ASSERT_TRUE(w->program());
    const std::vector<u8> p3 = w->pageBytes(3, 0, 63);
    EXPECT_EQ(std::vector<u8>(p3.begin(), p3.begin() + 12),
              (std::vector<u8>{0x52, 0x4E, 0, 2, 0, 5, 0x03, 0xFF, 0x01, 0x2C, 0x03, 0xFE}));
}

TEST_P(RelocationFamily, TheParametersOfAFrontPartAreHonoured) {
    // A scheme built for the first 512 blocks (as a composite builds it for its
    // front part): the pool is the top of those 512 blocks.
    bench::Geometry g;
    g.dev_blocks = 512;
    g.img_blocks = 512;
    auto b = Bench(16, g);
    b->badBlocks(2, {9, 497});
    ASSERT_TRUE(b->build());
    EXPECT_EQ(b->scheme()->NumBlocksProgGet(), 496u);
    EXPECT_TRUE(b->host().selected(1, 495));
    EXPECT_FALSE(b->host().selected(1, 496));
    ASSERT_EQ(b->powerUp(), 0);
    ASSERT_TRUE(b->program());
    EXPECT_TRUE(b->ok()) << b->report();
    b->expectMap(2, {{9, 511}, {8, 8}});
    const std::vector<u8> p = b->pageBytes(2, 0, 63);
    EXPECT_EQ(std::vector<u8>(p.begin(), p.begin() + 12),
              (std::vector<u8>{0x4E, 0x52, 2, 0, 9, 0, 0xFF, 0x01, 0xF1, 0x01, 0xFF, 0xFF}));
}

TEST_P(RelocationFamily, ReservedBadBlocksAreAcceptedAndOneMoreFailsTheSocket) {
    for (bool answer : {true, false}) {
        SCOPED_TRACE(answer);
        auto b = Bench(16, Image(160));
        std::vector<u32> sixteen, seventeen;
        for (u32 i = 0; i < 16; ++i) sixteen.push_back(100 + 3 * i);
        seventeen = sixteen;
        seventeen.push_back(900);
        b->badBlocks(0, sixteen);
        b->badBlocks(2, seventeen);
        b->host().setReportAnswer(answer);
        ASSERT_TRUE(b->build());
        EXPECT_EQ(b->powerUp(), answer ? 0 : 1);
        EXPECT_THAT(b->host().eventLog(), Contains("Found too many bad blocks: 17, on DUT2, max allowed is 16 \n"));
        const auto reports = b->host().failReports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].op, AlgorithmTypes::READ);
        EXPECT_EQ(reports[0].mask, 0x04);
        EXPECT_EQ(reports[0].address, 0u);
        EXPECT_EQ(reports[0].data, 1u);
        if (!answer) continue;
        b->activeMask(0x0B);  // the engine goes on without the failed socket
        ASSERT_TRUE(b->program());
        EXPECT_TRUE(b->ok()) << b->report();
        b->expectMap(0, {{100, 1023}, {145, 1008}});
        // The failed socket has no table and no replacement to hand out.
        EXPECT_EQ(Translate(b->scheme(), 100)[2], kNone);
        EXPECT_EQ(Translate(b->scheme(), 99)[2], 99u);
    }
}

TEST_P(RelocationFamily, OnChipEccAnswers) {
    auto b = Bench();
    ASSERT_TRUE(b->build());
    EXPECT_EQ(b->scheme()->QueryExpOnChipECCState(1), GetParam().onChip);
    EXPECT_EQ(b->scheme()->QueryExpOnChipECCState(1023), GetParam().onChip);
}

TEST_P(RelocationFamily, DebugLinesNameTheClass) {
    bbmgr_platform::RecentDebugWritesClear();
    {
        auto b = Bench();
        ASSERT_TRUE(b->build());
        EXPECT_THAT(bench::DebugText(),
                    HasSubstr(std::string(GetParam().cls) + "::Initialize () m_dev_word_size = #1Byte\n"));
        EXPECT_THAT(bench::DebugText(), HasSubstr("Number of Reserved blocks=#16\n"));
    }
    EXPECT_THAT(bench::DebugText(), HasSubstr(std::string(GetParam().cls) + ": dtor\nBadBlockMgr: dtor\n"));
}

// --- refusals --------------------------------------------------------------------------------

struct Refusal {
    const char* name;
    std::function<void(bench::SchemeBench&, const Member&)> set;
    bench::Geometry geometry;
    const char* text;  ///< with %s for the member's reserved-count setting
};

std::vector<Refusal> Refusals() {
    bench::Geometry small;  // 512 + 16 bytes
    small.main_words = 512;
    small.spare_words = 16;
    bench::Geometry big;  // 4096 + 64: the codes would not fit the spare area
    big.main_words = 4096;
    bench::Geometry wideSmall;  // 16-bit words with a 32-byte spare area
    wideSmall.main_words = 1024;
    wideSmall.spare_words = 16;
    wideSmall.width = 16;
    auto count = [](u32 v) { return [v](bench::SchemeBench& b, const Member& m) { b.setting(m.count, v); }; };
    return {
        {"Missing", [](bench::SchemeBench&, const Member&) {}, {}, "Missed Special Feature '%s'"},
        {"OverRange", count(1025), {}, "the value of '%s' is over range!"},
        {"NoRoomForTheTable", count(511), {}, "No Enough space for the BB table\n"},
        {"SmallPage", count(16), small, "Only Large page devices supportted by this BBM now"},
        {"SmallSpareOn16Bit", count(16), wideSmall, "Only Large page devices supportted by this BBM now"},
        {"LargerPage", count(16), big, "Only Large page devices supportted by this BBM now"},
    };
}

TEST_P(RelocationFamily, RefusedSettingsAndGeometriesProgramNothing) {
    for (const Refusal& r : Refusals()) {
        for (bool returning : {false, true}) {
            SCOPED_TRACE(::testing::Message() << r.name << (returning ? " returning" : " throwing"));
            bench::SchemeBench b(GetParam().id, r.geometry);
            if (returning) b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
            r.set(b, GetParam());
            b.badBlocks(1, {5});
            EXPECT_EQ(b.build(), returning);
            ASSERT_EQ(b.host().errors().size(), 1u);
            char text[128];
            std::snprintf(text, sizeof text, r.text, GetParam().count);
            EXPECT_EQ(b.host().errors()[0].code, 553u);
            EXPECT_EQ(b.host().errors()[0].text.value_or(""), text);
            if (!returning) continue;
            EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 0u);
            EXPECT_EQ(b.powerUp(), 0);
            ASSERT_TRUE(b.program());
            EXPECT_TRUE(b.placed(0).empty());
        }
    }
}

TEST_P(RelocationFamily, FiveHundredAndTenReservedBlocksFitTheTable) {
    auto b = Bench(510);
    ASSERT_TRUE(b->build());
    EXPECT_EQ(b->scheme()->NumBlocksProgGet(), 514u);
    b->badBlocks(0, {3});
    ASSERT_EQ(b->powerUp(), 0);
    ASSERT_TRUE(b->program());
    const std::vector<u8> p = b->pageBytes(0, 0, 63);
    EXPECT_TRUE(std::all_of(p.begin() + 8, p.begin() + 2044, [](u8 v) { return v == 0xFF; }));
    const std::vector<u8> image = b->imagePage(0, 63);
    EXPECT_TRUE(std::equal(p.begin() + 2044, p.begin() + 2048, image.begin() + 2044));
}

TEST_P(RelocationFamily, AFailedAllocationIsRefusedAndEveryBufferReturned) {
    auto probe = Bench();
    ASSERT_TRUE(probe->build());
    const unsigned allocations = probe->host().allocCalls();
    ASSERT_GE(allocations, 8u);  // a page and a replacement list per socket
    for (unsigned nth = 1; nth <= allocations; ++nth) {
        SCOPED_TRACE(nth);
        auto b = Bench();
        b->host().setErrorMode(bench::BenchHost::ErrorMode::Return);
        b->host().failAllocNth(nth);
        EXPECT_TRUE(b->build());
        ASSERT_FALSE(b->host().errors().empty());
        EXPECT_EQ(b->host().errors().back().text.value_or(""), "No Enough memory allocated\n");
        EXPECT_EQ(b->scheme()->NumBlocksProgGet(), 0u);
        EXPECT_EQ(b->powerUp(), 0);
    }  // the host's leak check covers the buffers taken before the failure
}

TEST_P(RelocationFamily, ASecondInitializeWithALargerPoolTakesLargerReplacementLists) {
    // Built for 2 reserved blocks, then initialised again for 18: every
    // socket's replacement list must hold 18 entries, or the table build
    // writes past it.
    auto b = Bench(2, Image(100));
    ASSERT_TRUE(b->build());
    const std::size_t before = b->host().liveBytes();
    b->setting(GetParam().count, 18);
    b->scheme()->Initialize();
    ASSERT_TRUE(b->host().errors().empty());
    EXPECT_EQ(b->host().liveBytes(), before + 4 * 4 * (18 - 2));
    std::set<u32> bad;
    for (u32 i = 0; i < 18; ++i) bad.insert(10 + 4 * i);
    b->badBlocks(1, {bad.begin(), bad.end()});
    ASSERT_EQ(b->powerUp(), 0);
    ASSERT_TRUE(b->program());
    EXPECT_TRUE(b->ok()) << b->report();
    Pool pool;
    pool.reserved = 18;
    const Table t = ModelTable(bad, pool);
    std::vector<u8> want = ModelPage(t, 18, 1, b->imagePage(0, 63));
    ApplyCode(want, GetParam(), 1);
    EXPECT_EQ(b->pageBytes(1, 0, 63), want);
    b->expectMap(1, t.moved);
    EXPECT_TRUE(b->ok()) << b->report();
}

INSTANTIATE_TEST_SUITE_P(Members, RelocationFamily, ::testing::ValuesIn(kMembers),
                         [](const auto& p) { return std::to_string(p.param.id); });

}  // namespace
