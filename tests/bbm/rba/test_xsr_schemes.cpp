// The XSR control-block schemes beside "Samsung GBBM2" in the scheme test
// bench: each one's own pages, counts, codes and refusals, on the geometries
// it serves (this device's 2048-byte pages where it runs here).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../../ecc/xsr_code_reference.h"
#include "rba/BBMgr_GBBM2_UPCB.h"
#include "xsr_test_util.h"

namespace {

using namespace xsrtest;
using ::testing::ElementsAreArray;

xsr::XsrScheme* Xsr(bench::SchemeBench& b) { return dynamic_cast<xsr::XsrScheme*>(b.scheme()); }

Bytes Pad(Bytes v, std::size_t n = 512) {
    v.resize(n, 0xFF);
    return v;
}
/// Sector q (512 bytes) and spare field q (16 bytes) of a 2048-byte page.
Bytes SectorOf(const Bytes& page, u32 q) { return Slice(page, 512 * q, 512); }
Bytes FieldOf(const Bytes& page, u32 q, u32 mainBytes = 2048) { return Slice(page, mainBytes + 16 * q, 16); }
Bytes StampedField(const Bytes& sector) { return Pad(Cat({kLargeSpareHead, RefP1Inverted(sector.data())}), 16); }
Bytes XsrParti(const std::vector<Partition>& parts) {
    Bytes p = Cat({Text("XSRPARTI", 8), Le32(0x00011000), Le32(static_cast<u32>(parts.size()))});
    for (const Partition& e : parts) p = Cat({p, Le32(e.id), Le32(e.attribute), Le32(e.start), Le32(e.length)});
    return Pad(p);
}
void SetEpia(bench::SchemeBench& b) {
    b.setting("EPIAID", 7).setting("EPIASize", 0x200);
}

// =============================================================================
// 95 "GBBM v2.2 for SMD Image Format" and 112 "AMAX GBBM v2.2"
// =============================================================================

/// The six-block example: RBA 1000 + 24, UBA 0, unlocked from 100, bad blocks
/// 50, 120, 1001 and 1023 on socket 0.
struct SmdBench {
    explicit SmdBench(u32 id = 95, bench::Geometry g = Word2048(), u32 entries = 0) : b(id, g) {
        SetArea(b, Area{});
        b.setting("NumOfPartEntry", entries);
        SetEpia(b);
        b.badBlocks(0, {50, 120, 1001, 1023});
    }
    bench::SchemeBench b;
};

TEST(Smd, ThePartsExampleSixControlBlocksReplacementsAndHeaders) {
    SmdBench e;
    bench::SchemeBench& b = e.b;
    b.text("EPIAInf1", "boot").text("EPIAInf2", std::string(260, 'y'));
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 1006u);
    EXPECT_EQ(b.scheme()->NumBlocksReadGet(), 1000u);
    b.expectMap(0, {{50, 1020}, {120, 1005}, {1000, 1000}, {1001, 1002}, {1002, 1003}, {1003, 1004}, {1004, 1022},
                    {1005, 1021}});
    b.expectMap(1, {{1000, 1000}, {1001, 1001}, {1002, 1002}, {1003, 1003}, {1004, 1023}, {1005, 1022}});

    // UPCB 1 page 0: its header (naming UPCB 2) twice, the EPIA page twice, every field stamped.
    const Bytes upcb = b.pageBytes(0, 1003, 0);
    const Bytes head = Pad(PcbHeader("ULOCKPCH", 1004));
    Bytes t1 = Cat({Text("boot", 4), Bytes{0}});
    const Bytes epia = Cat({Le32(7), Le32(0x200), Pad(t1, 252), Bytes(252, 'y')});
    const Bytes want[4] = {head, head, epia, epia};
    for (u32 q = 0; q < 4; ++q) {
        EXPECT_EQ(SectorOf(upcb, q), want[q]) << "sector " << q;
        EXPECT_EQ(FieldOf(upcb, q), StampedField(want[q])) << "field " << q;
    }
    // UPCB 2 page 0: the header naming UPCB 1, the EPIA page beside it.
    const Bytes upcb2 = b.pageBytes(0, 1004, 0);
    EXPECT_EQ(SectorOf(upcb2, 0), Pad(PcbHeader("ULOCKPCH", 1003)));
    EXPECT_EQ(SectorOf(upcb2, 3), epia);
    // LPCB 1 page 0: the locked header naming LPCB 2, the partition page (no entry).
    const Bytes lpcb = b.pageBytes(0, 1022, 0);
    EXPECT_EQ(SectorOf(lpcb, 0), Pad(PcbHeader("LOCKPCHD", 1021)));
    EXPECT_EQ(SectorOf(lpcb, 2), Cat({Text("XSRPARTI", 8), Bytes{0x00, 0x10, 0x01, 0x00}, Le32(0), Ff(496)}));
    // Maps: unlocked 120 -> 1005, locked 50 -> 1020, on UPCB 1, UPCB 2 and LPCB 1 page 1.
    EXPECT_EQ(SectorOf(b.pageBytes(0, 1003, 1), 0), Pad(MapPart({{120, 1005}}, 1000)));
    EXPECT_EQ(SectorOf(b.pageBytes(0, 1004, 1), 1), Pad(MapPart({{120, 1005}}, 1000)));
    EXPECT_EQ(SectorOf(b.pageBytes(0, 1003, 1), 2), Pad(MapPart({}, 1000)));
    EXPECT_EQ(SectorOf(b.pageBytes(0, 1022, 1), 0), Pad(MapPart({{50, 1020}}, 1000)));
    // Blank control blocks, LPCB 2 and the pages after 1: all 0xFF.
    for (u32 blk : {1000u, 1002u, 1021u})
        for (u32 p : {0u, 1u, 63u}) EXPECT_TRUE(AllFf(b.pageBytes(0, blk, p))) << blk << " page " << p;
    EXPECT_TRUE(AllFf(b.pageBytes(0, 1003, 2)));
}

TEST(Smd, ThePartitionPageCarriesItsEntriesAsGivenUpTo31) {
    for (u32 n : {0u, 1u, 31u}) {
        SCOPED_TRACE(n);
        SmdBench e(95, Word2048(), n);
        std::vector<Partition> parts;
        for (u32 i = 0; i < n; ++i) parts.push_back({i + 1, 0x100 + i, 1000000u * i, 5000 + i});  // no unit conversion
        SetPartitions(e.b.host(), parts);
        ASSERT_TRUE(e.b.build());
        ASSERT_EQ(e.b.powerUp(), 0);
        ASSERT_TRUE(e.b.program());
        const Bytes page = e.b.pageBytes(0, 1022, 0);
        EXPECT_EQ(SectorOf(page, 2), XsrParti(parts));
        EXPECT_EQ(FieldOf(page, 3), StampedField(XsrParti(parts)));
    }
}

TEST(Smd, PartitionCountsBeyondThePageAndMissingEntriesAreRefused) {
    {
        SmdBench e(95, Word2048(), 32);
        EXPECT_FALSE(e.b.build());
        EXPECT_EQ(e.b.host().errors().at(0).code, 553u);
        EXPECT_EQ(e.b.scheme()->NumBlocksProgGet(), 0u);
    }
    {
        SmdBench e(95, Word2048(), 2);
        SetPartitions(e.b.host(), {{1, 0, 0, 10}});
        EXPECT_FALSE(e.b.build());
        EXPECT_EQ(e.b.host().errors().at(0).text.value_or(""), "Missing parameter: Partition 2 ID");
        EXPECT_TRUE(e.b.host().errors().at(0).handled == false);
    }
}

// 128 locked-area entries continue in part 1, which LPCB 1 page 1 carries in
// S2 and S3; each field carries the code of its own sector. 255 entries are
// more than the two programmed parts take: the socket fails.
TEST(Smd, FourPartMapsSplitAt127AndEachSectorCarriesItsOwnStamp) {
    bench::SchemeBench b(95, Word2048());
    SetArea(b, Area{720, 304, 0, 400});
    b.setting("NumOfPartEntry", 0);
    SetEpia(b);
    std::vector<u32> bad128, bad255;
    for (u32 k = 0; k < 128; ++k) bad128.push_back(10 + k);
    for (u32 k = 0; k < 255; ++k) bad255.push_back(10 + k);
    b.badBlocks(0, bad128).badBlocks(1, bad255);
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    std::vector<std::pair<u32, u32>> part0, part1;
    for (u32 k = 0; k < 128; ++k) (k < 127 ? part0 : part1).push_back({10 + k, 1021 - k});
    const Bytes page = b.pageBytes(0, 1023, 1);
    const Bytes want[4] = {MapPart(part0, 720), MapPart(part0, 720), Pad(MapPart(part1, 720)),
                           Pad(MapPart(part1, 720))};
    for (u32 q = 0; q < 4; ++q) {
        EXPECT_EQ(SectorOf(page, q), want[q]) << "sector " << q;
        EXPECT_EQ(FieldOf(page, q), StampedField(want[q])) << "field " << q;
    }
    EXPECT_TRUE(Logged(b.host(), "Map table is too small for 255 blocks on DUT2 \n"));
    EXPECT_FALSE(Xsr(b)->Built(1));
    EXPECT_TRUE(b.placed(1).empty());
}

TEST(Smd, SmallPagesCarryTheMapOnePartAndTheSixteenBitPatternDoubled) {
    {
        SmdBench e(95, Small8());
        ASSERT_TRUE(e.b.build());
        ASSERT_EQ(e.b.powerUp(), 0);
        ASSERT_TRUE(e.b.program());
        EXPECT_TRUE(e.b.ok()) << e.b.report();
        // LPCB 1 pages 2-3 the partition page (spare 0xFF), 4 on the locked map with the kind-4 layout.
        const Bytes parti = e.b.pageBytes(0, 1022, 2);
        EXPECT_EQ(Slice(parti, 0, 16), Cat({Text("XSRPARTI", 8), Bytes{0x00, 0x10, 0x01, 0x00}, Le32(0)}));
        EXPECT_TRUE(AllFf(Slice(parti, 512, 16)));
        const Bytes lmap = Slice(e.b.pageBytes(0, 1022, 4), 0, 512);
        EXPECT_EQ(lmap, Pad(MapPart({{50, 1020}}, 1000)));
        EXPECT_EQ(Slice(e.b.pageBytes(0, 1022, 4), 512, 16), SmallSpare(lmap, 4, 0));
        // UPCB 2 and the EPIA page are not programmed on small pages.
        EXPECT_TRUE(AllFf(e.b.pageBytes(0, 1004, 0)));
    }
    {
        SmdBench e(95, Small16());
        e.b.host().setHostFlag(8, true);
        ASSERT_TRUE(e.b.build());
        ASSERT_EQ(e.b.powerUp(), 0);
        ASSERT_TRUE(e.b.program());
        const Bytes upcb = e.b.pageBytes(0, 1003, 0);
        const Bytes head = Pad(PcbHeader("ULOCKPCH", 1004));
        Bytes spare = Ff(32);
        spare[5] = spare[21] = 0xFE;
        EXPECT_EQ(upcb, Cat({head, head, spare}));
        EXPECT_TRUE(AllFf(e.b.pageBytes(0, 1003, 1)));
        EXPECT_EQ(Slice(e.b.pageBytes(0, 1003, 3), 512, 8), MapPart({{120, 1005}}, 1000));
    }
}

// With host flag 8 false every buffer is pair-swapped first: the stamps of a
// 1024-word page are the code of the swapped sector, stored as computed.
TEST(Smd, OnSixteenBitWordPagesTheStampsAreOverTheSwappedSectors) {
    SmdBench e(95, Word1024());
    e.b.host().setHostFlag(8, false);
    ASSERT_TRUE(e.b.build());
    ASSERT_EQ(e.b.powerUp(), 0);
    ASSERT_TRUE(e.b.program());
    EXPECT_TRUE(e.b.ok()) << e.b.report();
    const Bytes upcb = e.b.pageBytes(0, 1003, 0);
    const Bytes head = Swapped(Pad(PcbHeader("ULOCKPCH", 1004)));
    EXPECT_EQ(SectorOf(upcb, 0), head);
    Bytes field = Swapped(Pad(kLargeSpareHead, 16));
    const Bytes code = RefP1Inverted(head.data());
    std::copy(code.begin(), code.end(), field.begin() + 8);
    EXPECT_EQ(FieldOf(upcb, 1), field);
    // 1024 words: S2 and S3 of UPCB 1 page 0 blank, UPCB 2 not programmed.
    EXPECT_TRUE(AllFf(SectorOf(upcb, 2)));
    EXPECT_TRUE(AllFf(FieldOf(upcb, 2)));
    EXPECT_TRUE(AllFf(e.b.pageBytes(0, 1004, 0)));
}

TEST(Smd, AWorkSpaceBelow28PagesIsRefused) {
    SmdBench e;
    e.b.host().setWorkSpaceSize(27 * 2112);
    EXPECT_FALSE(e.b.build());
    EXPECT_EQ(e.b.host().errors().at(0).code, 545u);
    EXPECT_EQ(e.b.scheme()->NumBlocksProgGet(), 0u);
}

// The AMAX form builds its pages again at page 0 of logical block 0: program
// and verify passes see the same bytes, and a socket over its map limit is
// reported again at every pass.
TEST(Amax, EachPassRebuildsTheSamePagesAndRepeatsItsReports) {
    bench::SchemeBench b(112, Word2048());
    SetArea(b, Area{720, 304, 0, 400});
    b.setting("NumOfPartEntry", 0);
    SetEpia(b);
    std::vector<u32> bad255;
    for (u32 k = 0; k < 255; ++k) bad255.push_back(10 + k);
    b.badBlocks(0, {50, 500, 1023}).badBlocks(2, bad255);
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    const auto countLines = [&] {
        int n = 0;
        for (const auto& l : b.host().eventLog()) n += l.find("Map table is too small for 255 blocks on DUT3") != std::string::npos;
        return n;
    };
    EXPECT_EQ(countLines(), 1);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    std::vector<Bytes> first;
    for (u32 blk : {1022u, 1023u, 720u, 722u, 723u})
        for (u32 p = 0; p < 2; ++p) first.push_back(b.pageBytes(0, blk, p));
    EXPECT_EQ(countLines(), 2);
    ASSERT_TRUE(b.program());  // the verify pass asks the same pages
    std::size_t i = 0;
    for (u32 blk : {1022u, 1023u, 720u, 722u, 723u})
        for (u32 p = 0; p < 2; ++p) EXPECT_EQ(b.pageBytes(0, blk, p), first[i++]) << blk << " page " << p;
    EXPECT_EQ(countLines(), 3);
    EXPECT_EQ(b.host().failReports().size(), 3u);
    EXPECT_EQ(SectorOf(b.pageBytes(0, 1022, 0), 0), Pad(PcbHeader("LOCKPCHD", 1021)));
    // Page 0 of logical block 0 is still the image's own.
    EXPECT_TRUE(b.placed(0).at(0).from_image);
}

// =============================================================================
// 28 "Samsung GBBM2_UPCB"
// =============================================================================

struct UpcbBench {
    UpcbBench(u32 location, bench::Geometry g = Word2048()) : b(28, g) {
        SetArea(b, Area{});
        b.setting("LPCB location in image file", location);
        b.badBlocks(0, {50, 120, 1000}).badBlocks(1, {1023});
    }
    bench::SchemeBench b;
};

TEST(Upcb, LargePagesCarryBothUpcbHeadersOverTheImagesPages) {
    UpcbBench e(0);
    bench::SchemeBench& b = e.b;
    ASSERT_TRUE(b.build());
    EXPECT_TRUE(Logged(b.host(), "m_LPCB_Location=0, Next block after UPCB#2"));
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    EXPECT_EQ(b.scheme()->NumBlocksReadGet(), 1003u);
    const Bytes field = Pad(kLargeSpareHead, 16);
    // Socket 0: UPCB 1 1001, UPCB 2 1002, LPCB 1023; socket 1: 1000, 1001, 1022.
    const u32 cb[2][3] = {{1001, 1002, 1023}, {1000, 1001, 1022}};
    for (u32 s = 0; s < 2; ++s) {
        const Bytes heads[3] = {Pad(PcbHeader("ULOCKPCH", cb[s][1])), Pad(PcbHeader("ULOCKPCH", cb[s][0])),
                                Pad(PcbHeader("LOCKPCHD", cb[s][2]))};
        for (u32 k = 0; k < 3; ++k) {
            SCOPED_TRACE(::testing::Message() << "socket " << s << " control block " << k);
            const Bytes img = b.imagePage(1000 + k, 0);
            EXPECT_EQ(b.pageBytes(s, cb[s][k], 0), Cat({heads[k], heads[k], Slice(img, 1024, 1024), field, field,
                                                        Slice(img, 2048 + 32, 32)}));
            EXPECT_TRUE(AllFf(b.pageBytes(s, cb[s][k], 2)));
        }
    }
    const Bytes umap = Pad(MapPart({{120, 1003}}, 1000)), mhead = Pad(MapPart({}, 1000));
    EXPECT_EQ(b.pageBytes(0, 1002, 1), Cat({umap, umap, mhead, mhead, field, field, field, field}));
}

// 16-bit words with host flag 8 false: UPCB 2's header, its block field too,
// reads pair-swapped like the rest of the page; the setting is mandatory.
TEST(Upcb, OnSixteenBitWordsTheUpcb2HeaderIsSwappedWholeAndTheLocationIsMandatory) {
    {
        UpcbBench e(0, Word1024());
        e.b.host().setHostFlag(8, false);
        ASSERT_TRUE(e.b.build());
        ASSERT_EQ(e.b.powerUp(), 0);
        ASSERT_TRUE(e.b.program());
        EXPECT_TRUE(e.b.ok()) << e.b.report();
        EXPECT_EQ(Slice(e.b.pageBytes(0, 1002, 0), 0, 20), Swapped(PcbHeader("ULOCKPCH", 1001)));
        EXPECT_EQ(Slice(e.b.pageBytes(0, 1002, 0), 512, 20), Swapped(PcbHeader("ULOCKPCH", 1001)));
        EXPECT_EQ(Slice(e.b.pageBytes(1, 1001, 0), 0, 20), Swapped(PcbHeader("ULOCKPCH", 1000)));
    }
    {
        UpcbBench e(0);
        e.b.host().removeSetting("LPCB location in image file");
        EXPECT_FALSE(e.b.build());
        EXPECT_EQ(e.b.host().errors().at(0).text.value_or(""), "Missing parameter: LPCB location in image file");
        EXPECT_EQ(e.b.scheme()->NumBlocksProgGet(), 0u);
    }
}

// Location 1: the LPCB's first page under its header is page 0 of the
// image's last block, also outside the window (fetched from the host); 2 logs
// its own line and acts as 0; other values log an error line and act as 0.
TEST(Upcb, TheLpcbLocationSettingChoosesTheImagePageBeneathTheLpcbHeader) {
    struct Case {
        u32 value;
        const char* line;
        bool last;
    };
    for (const Case& c : {Case{1, "m_LPCB_Location=1, Last block of device image", true},
                          Case{2, "m_LPCB_Location=2, Last block of device image (DLL handle)", false},
                          Case{7, "Error: m_LPCB_Location = 7 is larger than 2", false}}) {
        SCOPED_TRACE(c.value);
        UpcbBench e(c.value);
        bench::SchemeBench& b = e.b;
        ASSERT_TRUE(b.build());
        EXPECT_TRUE(Logged(b.host(), c.line));
        ASSERT_EQ(b.powerUp(), 0);
        ASSERT_TRUE(b.program());
        EXPECT_TRUE(b.ok()) << b.report();
        const Bytes img = b.imagePage(c.last ? 1023 : 1002, 0);
        const Bytes got = b.pageBytes(0, 1023, 0);
        EXPECT_EQ(Slice(got, 1024, 1024), Slice(img, 1024, 1024));
        EXPECT_EQ(Slice(got, 2048 + 32, 32), Slice(img, 2048 + 32, 32));
        EXPECT_EQ(SectorOf(got, 0), Pad(PcbHeader("LOCKPCHD", 1023)));
    }
}

TEST(Upcb, ReadingTheLpcbBackLandsWhereTheImageKeepsItsPage) {
    UpcbBench e(1);
    bench::SchemeBench& b = e.b;
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    auto* s = dynamic_cast<BBMgr_GBBM2_UPCB*>(b.scheme());
    ASSERT_NE(s, nullptr);
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    // A window over the whole image: the LPCB's page 0 reads back into block 1023's place.
    std::vector<u8> window(std::size_t{1024} * 64 * 2112);
    ImagePageInfo info{};
    info.beg_data_p = window.data();
    info.end_data_p = window.data() + window.size() - 1;
    u8* dst = nullptr;
    s->PageDataGetRead(1002, 0, dst, info);
    EXPECT_EQ(dst, window.data() + std::size_t{1023} * 64 * 2112);
    s->PageDataGetRead(1001, 3, dst, info);
    EXPECT_EQ(dst, window.data() + (std::size_t{1001} * 64 + 3) * 2112);
    // A page beyond the device image, or one the host cannot deliver, is error 40.
    BadBlockMgr::DATA_MODE_E mode;
    u8* data[4];
    ImagePageInfo small{};
    small.beg_data_p = window.data();
    small.end_data_p = window.data() + 2111;
    b.host().imageSource(100, [](u64) { return u8{0}; });
    s->PageDataGetExtra(1023, 0, mode, data, small);
    EXPECT_THAT(UnhandledCodes(b.host()), ElementsAreArray({40u}));
    s->PageDataGetExtra(1024, 0, mode, data, info);
    EXPECT_THAT(UnhandledCodes(b.host()), ElementsAreArray({40u, 40u}));
}

TEST(Upcb, SmallPagesLeaveUpcb2BlankAndCarryTheSmallLayoutOnBothWidths) {
    for (const bench::Geometry& g : {Small8(), Small16()}) {
        UpcbBench e(1, g);
        bench::SchemeBench& b = e.b;
        b.host().setHostFlag(8, true);
        ASSERT_TRUE(b.build());
        ASSERT_EQ(b.powerUp(), 0);
        ASSERT_TRUE(b.program());
        EXPECT_TRUE(b.ok()) << b.report();
        const u32 main = g.width == 8 ? 512 : 1024;
        EXPECT_TRUE(AllFf(b.pageBytes(0, 1002, 0)));
        const Bytes upcb = b.pageBytes(0, 1001, 0);
        const Bytes head = Pad(PcbHeader("ULOCKPCH", 1002));
        EXPECT_EQ(Slice(upcb, 0, 512), head);
        EXPECT_EQ(Slice(upcb, main, 16), SmallSpare(head, 0, 1000 * 32));
        // LPCB pages 2-3: the image's own pages of the LPCB's logical block, whatever the location.
        EXPECT_TRUE(b.placed(0).at(1023ull * 32 + 2).from_image);
    }
}

// =============================================================================
// 262 "Samsung GBBM2 XSR"
// =============================================================================

struct XsrBench {
    explicit XsrBench(bench::Geometry g = Word1024()) : b(262, g) {
        SetArea(b, Area{});
        b.setting("Partition Table Format start size", 0);
        SetPartitions(b.host(), {{1, 0x10, 0, 100}, {2, 0x20, 100, 0}, {3, 0x30, 100, 900}});
        b.badBlocks(0, {50, 120});
    }
    bench::SchemeBench b;
};

Bytes Parti(const std::vector<Partition>& parts, u32 mainBytes) {
    Bytes p = Cat({Text("PARTI", 5), Bytes(3, 0), Le32(0x00011000), Le32(static_cast<u32>(parts.size()))});
    for (const Partition& e : parts) p = Cat({p, Le32(e.id), Le32(e.attribute), Le32(e.start), Le32(e.length)});
    p.resize(mainBytes, 0x00);
    return p;
}

/// The XSR sector code of a sector as the page holds it: byte j counts at line index j XOR 1.
Bytes RefSectorCode(const Bytes& sector) {
    Bytes seen(512);
    for (u32 j = 0; j < 512; ++j) seen[j ^ 1] = sector[j];
    const auto p = ecctest::ReferenceParities(seen.data(), 512);
    const u8 e0 = static_cast<u8>(~ecctest::PackNamed(p, "LP9 LP8 LP7 LP6 LP5 LP4 LP3 LP2"));
    const u8 e1 = static_cast<u8>(~ecctest::PackNamed(p, "LP17 LP16 LP15 LP14 LP13 LP12 LP11 LP10"));
    const u8 e2 = static_cast<u8>(~ecctest::PackNamed(p, "LP1 LP0 CP5 CP4 CP3 CP2 CP1 CP0"));
    return {e1, e0, 0xFF, e2};
}

TEST(GbbmXsr, ThePartitionListEndsAtTheFirstMissingSettingAndCountsFromPartitionOne) {
    XsrBench e(Small8());
    bench::SchemeBench& b = e.b;
    ASSERT_TRUE(b.build());
    EXPECT_TRUE(Logged(b.host(), "Partition info number is 3 \n"));
    EXPECT_TRUE(Logged(b.host(), "Last partition info = 3, ID =    3, Attribute =   30, Start =   64, m_Length =  384, \n"));
    // The missing "Partition 4 ID" was handled: it fails nothing.
    EXPECT_TRUE(UnhandledCodes(b.host()).empty());
    ASSERT_FALSE(b.host().errors().empty());
    EXPECT_TRUE(b.host().errors()[0].handled);
    EXPECT_EQ(Xsr(b)->PartitionCount(), 2u);  // partition 1, and 3 (2 has no length)
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    // 8-bit small pages: LPCB pages 2-3 are the partition page (main 0x00 beyond its entries, spare 0xFF).
    const Bytes parti = b.pageBytes(0, 1023, 2);
    EXPECT_EQ(Slice(parti, 0, 512), Parti({{1, 0x10, 0, 100}, {2, 0x20, 100, 0}}, 512));
    EXPECT_TRUE(AllFf(Slice(parti, 512, 16)));
    EXPECT_EQ(b.pageBytes(0, 1023, 3), parti);
    // The locked map starts 0xFE 0xFC 0x00 0x00, the unlocked one 0xFE 0xFC 0x01 0x00.
    EXPECT_EQ(Slice(b.pageBytes(0, 1023, 4), 0, 8), MapPart({{50, 1022}}, 1000, 0x00));
    EXPECT_EQ(Slice(b.pageBytes(0, 1000, 4), 0, 8), MapPart({{120, 1002}}, 1000));
}

TEST(GbbmXsr, ByteCountsBecomeBlocksAndAListThatDoesNotStartAtBlockZeroIsRefused) {
    {
        XsrBench e;
        SetPartitions(e.b.host(), {{1, 1, 0, 131072}, {2, 2, 131072, 262144}});
        e.b.host().removeSetting("Partition 3 ID");
        e.b.setting("Partition Table Format start size", 1);
        e.b.host().setHostFlag(8, true);
        ASSERT_TRUE(e.b.build());
        ASSERT_EQ(e.b.powerUp(), 0);
        ASSERT_TRUE(e.b.program());
        const Bytes lpcb = e.b.pageBytes(0, 1023, 0);
        EXPECT_EQ(Slice(SectorOf(lpcb, 2), 0, 48),
                  Slice(Parti({{1, 1, 0, 1}, {2, 2, 1, 2}}, 512), 0, 48));  // 131,072 bytes a block
    }
    {
        XsrBench e;
        SetPartitions(e.b.host(), {{1, 1, 5, 10}});
        e.b.host().removeSetting("Partition 2 ID");
        EXPECT_FALSE(e.b.build());
        EXPECT_THAT(UnhandledCodes(e.b.host()), ElementsAreArray({553u}));
    }
}

// 1024 words: marker sector beside the UPCB header, the partition page beside
// the LPCB header, and every control page, blank ones too, with the sector code.
TEST(GbbmXsr, WordPagesCarryTheSectorCodeInEveryField) {
    XsrBench e;
    bench::SchemeBench& b = e.b;
    b.host().setHostFlag(8, true);
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    const auto expectCoded = [&](const Bytes& page) {
        for (u32 q = 0; q < 4; ++q) EXPECT_EQ(Slice(FieldOf(page, q), 8, 4), RefSectorCode(SectorOf(page, q))) << q;
    };
    const Bytes upcb = b.pageBytes(0, 1000, 0);
    EXPECT_EQ(SectorOf(upcb, 0), Pad(PcbHeader("ULOCKPCH", 1001)));
    Bytes marker = Ff(512);
    marker[4] = 0x01;
    marker[5] = 0xF8;
    marker[6] = marker[7] = 0x00;
    EXPECT_EQ(SectorOf(upcb, 2), marker);
    EXPECT_EQ(FieldOf(upcb, 3)[4], 0xFE);
    expectCoded(upcb);
    const Bytes lpcb = b.pageBytes(0, 1023, 0);
    EXPECT_EQ(SectorOf(lpcb, 3), Parti({{1, 0x10, 0, 100}, {2, 0x20, 100, 0}}, 512));
    expectCoded(lpcb);
    const Bytes blank = b.pageBytes(0, 1001, 5);
    EXPECT_TRUE(AllFf(Slice(blank, 0, 2048)));
    expectCoded(blank);
    // The vector: an all-0xFF sector gives 0xFF 0xFF 0xFF (stored e1 e0 0xFF e2).
    EXPECT_EQ(Slice(FieldOf(blank, 0), 8, 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(b.pageBytes(0, 1001, 5), blank);  // the same on every request
}

TEST(GbbmXsr, TheDevicesTwoThousandWordPagesAreRefusedAtInitialize) {
    XsrBench e(Word2048());
    EXPECT_FALSE(e.b.build());
    EXPECT_EQ(e.b.host().errors().back().code, 552u);
    EXPECT_EQ(e.b.host().errors().back().text.value_or(""), "Under development.");
    EXPECT_TRUE(e.b.host().selectChanges().empty());
}

// =============================================================================
// 77 "Samsung GBBM2.2 For PIA File"
// =============================================================================

struct PiaBench {
    explicit PiaBench(std::vector<Partition> parts, bench::Geometry g = Word2048()) : b(77, g) {
        SetArea(b, Area{});
        b.setting("Partition Table Format start size", 0);
        SetPartitions(b.host(), parts);
        b.badBlocks(0, {50, 120});
    }
    bench::SchemeBench b;
};

TEST(Pia, PartitionsAreCountedFromPartitionOneUpToTheFirstMissing) {
    const std::vector<Partition> four = {{1, 1, 0, 100}, {2, 2, 100, 200}, {3, 3, 300, 300}, {4, 4, 600, 300}};
    {
        PiaBench e(four);
        ASSERT_TRUE(e.b.build());
        EXPECT_TRUE(Logged(e.b.host(), "Partition info number is 4 \n"));
        EXPECT_EQ(Xsr(e.b)->PartitionCount(), 4u);
        ASSERT_EQ(e.b.powerUp(), 0);
        ASSERT_TRUE(e.b.program());
        EXPECT_TRUE(e.b.ok()) << e.b.report();
        // LPCB 1 page 0 (names LPCB 1 itself), the partition page in S2 and S3 with its PIA code.
        const Bytes lpcb = e.b.pageBytes(0, 1023, 0);
        EXPECT_EQ(SectorOf(lpcb, 0), Pad(PcbHeader("LOCKPCHD", 1023)));
        EXPECT_EQ(SectorOf(lpcb, 2), XsrParti(four));
        EXPECT_EQ(FieldOf(lpcb, 2), Pad(Cat({kLargeSpareHead, ecctest::RefPia(XsrParti(four).data())}), 16));
    }
    {
        std::vector<Partition> zero = four;
        zero[2].length = 0;  // no length: not counted
        PiaBench e(zero);
        ASSERT_TRUE(e.b.build());
        EXPECT_EQ(Xsr(e.b)->PartitionCount(), 3u);
    }
    {
        PiaBench e({});  // no partition at all: the count would name one never given
        EXPECT_FALSE(e.b.build());
        EXPECT_TRUE(Logged(e.b.host(), "Partition info number is 0 \n"));
        EXPECT_THAT(UnhandledCodes(e.b.host()), ElementsAreArray({553u}));
    }
}

TEST(Pia, LargePagesCarryTheMapsHeaderSectorAndThePiaCode) {
    PiaBench e({{1, 1, 0, 100}});
    bench::SchemeBench& b = e.b;
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    EXPECT_EQ(b.scheme()->NumBlocksReadGet(), 1006u);
    const Bytes umap = Pad(MapPart({{120, 1004}}, 1000));
    const Bytes page = b.pageBytes(0, 1002, 1);
    const Bytes field = Pad(Cat({kLargeSpareHead, ecctest::RefPia(umap.data())}), 16);
    EXPECT_EQ(page, Cat({umap, umap, Pad(MapPart({}, 1000)), Pad(MapPart({}, 1000)), field, field, field, field}));
    // The vector: 512 zero bytes give 0xFF 0xFF 0xFF 0xF0.
    EXPECT_EQ(ecctest::RefPia(Bytes(512, 0).data()), (Bytes{0xFF, 0xFF, 0xFF, 0xF0}));
    // UPCB 2 and LPCB 2 stay blank; UPCB 1 page 0 has blank S2 and S3.
    EXPECT_TRUE(AllFf(b.pageBytes(0, 1003, 0)));
    EXPECT_TRUE(AllFf(b.pageBytes(0, 1022, 0)));
    EXPECT_TRUE(AllFf(Slice(b.pageBytes(0, 1002, 0), 1024, 1024)));
}

TEST(Pia, AMapOf127EntriesIsBuiltAnd128FailTheSocket) {
    bench::SchemeBench b(77, Word2048());
    SetArea(b, Area{880, 144, 0, 400});
    b.setting("Partition Table Format start size", 0);
    SetPartitions(b.host(), {{1, 1, 0, 100}});
    std::vector<u32> bad127, bad128;
    for (u32 k = 0; k < 127; ++k) bad127.push_back(500 + k);
    bad128 = bad127;
    bad128.push_back(700);
    b.badBlocks(0, bad127).badBlocks(1, bad128);
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    EXPECT_TRUE(Xsr(b)->Built(0));
    EXPECT_EQ(ReadMapPart(SectorOf(b.pageBytes(0, 884, 1), 0).data(), 880).size(), 127u);
    EXPECT_TRUE(Logged(b.host(), "Map table is too small for 128 blocks on DUT2 \n"));
    EXPECT_FALSE(Xsr(b)->Built(1));
}

// =============================================================================
// 172 "XSR with ADI solution"
// =============================================================================

struct AdiBench {
    AdiBench(u32 bootBlocks, std::vector<u32> bad, bench::Geometry g = Word2048(), Area area = Area{1000, 24, 0, 100})
        : b(172, g) {
        SetArea(b, area, false);
        b.setting("BootCode SizeBlock", bootBlocks).setting("Partition Table Format start size", 0);
        SetPartitions(b.host(), {{1, 1, 0, 50}, {2, 2, 50, 0}});
        b.badBlocks(0, bad);
    }
    bench::SchemeBench b;
};

TEST(Adi, TheBootCodeSkipsItsBadBlocksAndThePaddingIsNotProgrammed) {
    AdiBench e(4, {2, 8, 150});
    bench::SchemeBench& b = e.b;
    ASSERT_TRUE(b.build());
    for (u32 blk = 4; blk < 8; ++blk) EXPECT_FALSE(b.host().selected(1, blk)) << blk;
    for (u32 blk = 1000; blk < 1006; ++blk) EXPECT_TRUE(b.host().selected(1, blk)) << blk;
    for (u32 blk : {1006u, 1023u}) EXPECT_FALSE(b.host().selected(1, blk));
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    // Boot code 0..3 on 0, 1, 3, 4; block 8 from the top (LPCBs 1023, 1022), 150 upward after the four.
    b.expectMap(0, {{0, 0}, {1, 1}, {2, 3}, {3, 4}, {8, 1021}, {9, 9}, {150, 1004}, {1000, 1000}, {1003, 1003},
                    {1004, 1023}, {1005, 1022}});
    EXPECT_EQ(b.scheme()->NumBlocksReadGet(), 1006u);
    // Block 2 is in no map; 8 in the locked map, 150 in the unlocked one.
    EXPECT_EQ(SectorOf(b.pageBytes(0, 1022 + 1, 1), 0), Pad(MapPart({{8, 1021}}, 1000)));
    EXPECT_EQ(SectorOf(b.pageBytes(0, 1002, 1), 0), Pad(MapPart({{150, 1004}}, 1000)));
    // LPCB 1 names LPCB 2; the partition page lists every partition read.
    EXPECT_EQ(SectorOf(b.pageBytes(0, 1023, 0), 0), Pad(PcbHeader("LOCKPCHD", 1022)));
    EXPECT_EQ(SectorOf(b.pageBytes(0, 1023, 0), 2), XsrParti({{1, 1, 0, 50}, {2, 2, 50, 0}}));
}

TEST(Adi, MoreBadBlocksInTheBootAreaThanPaddingFailTheSocket) {
    AdiBench e(4, {2, 3, 5, 6, 7});
    bench::SchemeBench& b = e.b;
    b.badBlocks(1, {3});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    EXPECT_TRUE(Logged(b.host(), "There are too many bad blocks in BootLoader Area on the device need:5 blocks of "
                                 "padding on DUT4 \n"));
    ASSERT_EQ(b.host().failReports().size(), 1u);
    EXPECT_EQ(b.host().failReports()[0].mask, 0x01);
    EXPECT_TRUE(b.placed(0).empty());
    EXPECT_TRUE(Xsr(b)->Built(1));
}

TEST(Adi, LayoutChecksRefuseTheBootAreaAndAnImageThatDoesNotEndWithTheRba) {
    struct Case {
        u32 boot;
        Area area;
        u32 img;
        const char* text;
    };
    for (const Case& c : {Case{8, Area{1000, 24, 0, 100}, 1024, "bootloader block size overlaps with XSR area"},
                          Case{4, Area{1000, 24, 0, 7}, 1024, "Start of second partition is below UBA start"},
                          Case{4, Area{900, 24, 0, 100}, 1024,
                               "Image blks (1024) must end with the RBA area (block 924)"}}) {
        SCOPED_TRACE(c.text);
        bench::Geometry g = Word2048();
        g.img_blocks = c.img;
        AdiBench e(c.boot, {}, g, c.area);
        EXPECT_FALSE(e.b.build());
        std::vector<std::string> texts;
        for (const auto& err : e.b.host().errors())
            if (!err.handled) texts.push_back(err.text.value_or(""));
        EXPECT_THAT(texts, ElementsAreArray({std::string(c.text)}));
        EXPECT_EQ(e.b.scheme()->NumBlocksProgGet(), 0u);
    }
}

// Large pages carry the ADI code of each buffer's first 512 bytes, in its
// 16-bit form on 16-bit devices; the maps stand beside the shared empty map.
TEST(Adi, LargePagesCarryTheAdiCodeOnBothWidths) {
    for (const bench::Geometry& g : {Word2048(), Word1024()}) {
        const bool wide = g.width == 16;
        SCOPED_TRACE(wide ? "16-bit" : "8-bit");
        AdiBench e(4, {150}, g);
        e.b.host().setHostFlag(8, true);
        ASSERT_TRUE(e.b.build());
        ASSERT_EQ(e.b.powerUp(), 0);
        ASSERT_TRUE(e.b.program());
        EXPECT_TRUE(e.b.ok()) << e.b.report();
        const Bytes page = e.b.pageBytes(0, 1002, 1);
        const Bytes umap = Pad(MapPart({{150, 1004}}, 1000)), empty = Pad(MapPart({}, 1000));
        const auto field = [&](const Bytes& s) { return Pad(Cat({kLargeSpareHead, ecctest::RefAdi(s.data(), wide)}), 16); };
        EXPECT_EQ(page, Cat({umap, umap, empty, empty, field(umap), field(umap), field(empty), field(empty)}));
    }
    // The vectors: "abc" and 509 zero bytes.
    Bytes abc(512, 0);
    abc[0] = 'a';
    abc[1] = 'b';
    abc[2] = 'c';
    EXPECT_EQ(ecctest::RefAdi(abc.data(), true), (Bytes{0xFF, 0x0F, 0xF3}));
    EXPECT_EQ(ecctest::RefAdi(abc.data(), false), (Bytes{0xFF, 0x3F, 0xCC}));
}

}  // namespace
