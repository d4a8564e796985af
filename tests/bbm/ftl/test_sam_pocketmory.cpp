// "Samsung PocketMory Filesystem" (111): banks and planes from the option bits,
// the VFL context (fields, replacement table, group bitmap, slots) against the
// layout's rules written out here, the replacement of bad blocks of the data
// partitions by reserved blocks, the paired-block walk, the degree-53 BCH code
// against its published vectors and a bit-level reference, the spare layout,
// and the refusals (this device's 64-page blocks among them, end to end).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "BchEngine.h"
#include "E2eJob.h"
#include "SchemeBench.h"
#include "ftl/BBMgr_SAM_PocketMory.h"

namespace {

using bench::u32;
using bench::u64;
using bench::u8;
using ::testing::HasSubstr;
using PM = BBMgr_SAMSUNG_Pocketmory;

constexpr u32 kNone = 0xFFFFFFFFu;

/// The documented degree-53 generator as a bit string with its x^53 term.
constexpr u64 kGen = 0x3CF650C4FC8BFDull;

/// Bit-level reference: the remainder of data(x) x^53 mod g, data byte 0 bit 7 highest, packed MSB first.
std::vector<u8> RefEncReg(const u8* d, std::size_t n) {
    u64 r = 0;  // 53 bits
    for (std::size_t i = 0; i < n; ++i)
        for (int b = 7; b >= 0; --b) {
            // Written without a branch on two flags: g++ 12 at -O2 under the sanitizers
            // computed the branching form of this shift register wrongly.
            const u64 feedback = ((r >> 52) ^ (d[i] >> b)) & 1u;
            r = ((r << 1) ^ (kGen & (0u - feedback))) & ((1ull << 53) - 1);
        }
    std::vector<u8> out(7, 0);
    for (int k = 0; k < 53; ++k)
        if ((r >> (52 - k)) & 1) out[k / 8] |= static_cast<u8>(0x80 >> (k % 8));
    return out;
}

std::vector<u8> EncReg(const std::vector<u8>& d) {
    std::vector<u8> out(7, 0xAA);
    PM::enc_reg(static_cast<int>(d.size()), d.data(), out.data());
    return out;
}

TEST(PocketMoryCode, EncRegGivesThePublishedVectorsAndMatchesTheBitLevelReference) {
    EXPECT_EQ(bch::T4TimesXPlus1().Degree(), 53);
    EXPECT_EQ(bch::T4TimesXPlus1().Generator().ToHex(), "3CF650C4FC8BFD");
    EXPECT_EQ(EncReg(std::vector<u8>(512, 0x00)), std::vector<u8>(7, 0x00));
    EXPECT_EQ(EncReg(std::vector<u8>(512, 0xFF)), (std::vector<u8>{0xD7, 0xEC, 0x33, 0xC6, 0x69, 0x53, 0x80}));
    std::vector<u8> one(512, 0x00);
    one[511] = 0x01;
    EXPECT_EQ(EncReg(one), (std::vector<u8>{0xE7, 0xB2, 0x86, 0x27, 0xE4, 0x5F, 0xE8}));
    std::vector<u8> any(512);
    for (u32 i = 0; i < 512; ++i) any[i] = static_cast<u8>(i * 131 + (i >> 3));
    EXPECT_EQ(EncReg(any), RefEncReg(any.data(), any.size()));
}

/// The seven partitions: {start, end, length, option}.
struct Part {
    u32 start, end, length, option;
};
const std::vector<Part> kLayout = {{1, 1, 1, 0},   {2, 5, 1, 0},    {10, 21, 6, 0}, {22, 29, 8, 0},
                                   {30, 37, 1, 0}, {38, 47, 0, 0},  {48, 63, 10, 0}};

bench::Geometry Geo(u32 pages = 128, u32 main = 2048, u32 spare = 64, u32 imgBlocks = 256) {
    bench::Geometry g;
    g.pages_per_blk = pages;
    g.main_words = main;
    g.spare_words = spare;
    g.img_blocks = imgBlocks;
    return g;
}

void SetLayout(bench::SchemeBench& b, std::vector<Part> parts, std::optional<u32> skip = std::nullopt) {
    const char* fields[4] = {"Start", "End", "Length", "Option"};
    for (u32 i = 0; i < 7; ++i) {
        const u32 v[4] = {parts[i].start, parts[i].end, parts[i].length, parts[i].option};
        for (int f = 0; f < 4; ++f) {
            if (skip && *skip == i * 4 + static_cast<u32>(f)) continue;
            b.setting("PocketMory " + std::to_string(i + 1) + " " + fields[f], v[f]);
        }
    }
}

std::vector<Part> WithOption(u32 o1) {
    std::vector<Part> p = kLayout;
    p[0].option = o1;
    return p;
}

std::vector<u32> Translate(BadBlockMgr* s, u32 log) {
    u32 phys[4];
    s->BlockNumTranslate(log, phys);
    return {phys, phys + 4};
}

u32 Le16(const u8* at) { return at[0] | (at[1] << 8); }
u32 Le32(const u8* at) { return at[0] | (at[1] << 8) | (at[2] << 16) | (u32{at[3]} << 24); }

TEST(PocketMory, BanksAndPlanesComeFromTheOptionBits) {
    struct Case {
        u32 option, banks, planes;
    };
    for (const Case& c : {Case{0x11000000, 4, 1}, Case{0x01000000, 2, 1}, Case{0x10000000, 2, 1},
                          Case{0x00000000, 1, 1}, Case{0x00010000, 1, 2}, Case{0xF0F0000, 2, 2}}) {
        SCOPED_TRACE(c.option);
        bench::SchemeBench b(111, Geo());
        SetLayout(b, WithOption(c.option));
        ASSERT_TRUE(b.build());
        ASSERT_TRUE(b.host().errors().empty()) << b.host().errors()[0].text.value_or("");
        auto* s = static_cast<PM*>(b.scheme());
        EXPECT_EQ(s->Banks(), c.banks);
        EXPECT_EQ(s->Planes(), c.planes);
        ASSERT_EQ(b.powerUp(), 0);
        ASSERT_TRUE(b.program());
        EXPECT_TRUE(b.ok()) << b.report();
        // Bank k: logical k x 64 + x on physical k x (1024 / banks) + x; its context names the bank.
        for (u32 k = 0; k < c.banks; ++k) {
            b.expectMap(0, {{k * 64 + 48, k * (1024 / c.banks) + 48}});
            ASSERT_NE(s->Context(0, k), nullptr);
            EXPECT_EQ(Le32(s->Context(0, k)), k);
            EXPECT_EQ(Le16(s->Context(0, k) + 4), 48 / c.planes);
        }
        EXPECT_EQ(s->Context(0, c.banks), nullptr);
        EXPECT_TRUE(b.ok()) << b.report();
    }
}

// Socket 1: three bad blocks in partition 4 (the third, 26, on reserved block
// S_6 + 2), one in partition 7, one in the reserved area, one in context slot 1.
// Socket 2: slot 0 bad, the context on slot 1. Socket 3: every slot bad.
TEST(PocketMory, TheContextRecordsTheBadBlocksAndTheDataTakeTheirReplacements) {
    bench::SchemeBench b(111, Geo());
    SetLayout(b, kLayout);
    b.badBlocks(1, {23, 24, 26, 33, 45, 50}).badBlocks(2, {30}).badBlocks(3, {30, 32, 35, 36});
    ASSERT_TRUE(b.build());
    ASSERT_TRUE(b.host().errors().empty());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    auto* s = static_cast<PM*>(b.scheme());

    const u8* c = s->Context(1, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Le32(c), 0u);
    for (u32 k = 0; k < 10; ++k) EXPECT_EQ(Le16(c + 4 + 2 * k), 48 + k) << k;
    for (u32 k = 10; k < 65; ++k) EXPECT_EQ(Le16(c + 4 + 2 * k), 0xFFFFu) << k;
    EXPECT_EQ(Le16(c + 134), 0u);
    EXPECT_EQ(Le32(c + 136), 0xFFFFFFFFu);
    EXPECT_EQ(Le32(c + 140), 3u);  // slot 0: (0 + 3) & 3
    EXPECT_EQ(Le16(c + 144), 6u);
    EXPECT_EQ(Le32(c + 146), 0u);
    EXPECT_EQ(Le16(c + 150), 6u);
    std::vector<u32> table(800, 0);
    table[0] = 23, table[1] = 24, table[2] = 26, table[3] = 50, table[7] = 0xFFFF;  // 45 = S_6 + 7
    for (u32 n = 0; n < 800; ++n) ASSERT_EQ(Le16(c + 152 + 2 * n), table[n]) << n;
    // Groups of 8 blocks: 16-23 (bit 5), 24-31 (bit 4) and 48-55 (bit 1) of byte 0 hold recorded bad blocks.
    EXPECT_EQ(c[1752], 0xCD);
    for (u32 i = 1; i < 256; ++i) ASSERT_EQ(c[1752 + i], 0xFF) << i;
    EXPECT_EQ(std::vector<u8>(c + 2008, c + 2012), (std::vector<u8>{0, 1, 0, 0}));

    b.expectMap(1, {{22, 22}, {23, 38}, {24, 39}, {26, 40}, {25, 25}, {50, 41}, {49, 49}, {30, 30}, {0, 0}});
    b.expectMap(2, {{30, 32}});
    EXPECT_EQ(Translate(b.scheme(), 31)[2], kNone) << "the context partition holds the context alone";
    EXPECT_EQ(Translate(b.scheme(), 32)[2], kNone);
    EXPECT_EQ(Le32(s->Context(2, 0) + 140), 0u);  // slot 1
    EXPECT_EQ(Le16(s->Context(2, 0) + 144), 1u);
    EXPECT_EQ(std::vector<u8>(s->Context(3, 0) + 2008, s->Context(3, 0) + 2012), (std::vector<u8>{1, 1, 1, 1}));
    EXPECT_THAT(b.host().eventLog(), ::testing::Contains("No good VFL context block on DUT1 \n"));
    std::vector<u8> failed;
    for (const auto& r : b.host().failReports()) failed.push_back(r.mask);
    EXPECT_EQ(failed, std::vector<u8>{0x08});
    EXPECT_TRUE(b.ok()) << b.report();
    // The context page of socket 1: the context, then 0x00; the spare with flag 1.
    const std::vector<u8> page = b.pageBytes(1, 30, 0);
    ASSERT_EQ(page.size(), 2112u);
    EXPECT_TRUE(std::equal(c, c + 2012, page.begin()));
    EXPECT_TRUE(std::all_of(page.begin() + 2012, page.begin() + 2048, [](u8 v) { return v == 0; }));
    EXPECT_EQ(page[2048 + 8], 0x00);
    // The slot page of the system block: the four slot bytes, the rest erased; flag 0.
    const std::vector<u8> slots = b.pageBytes(1, 0, 126);
    ASSERT_EQ(slots.size(), 2112u);
    EXPECT_EQ(std::vector<u8>(slots.begin(), slots.begin() + 4), (std::vector<u8>{0, 1, 0, 0}));
    EXPECT_TRUE(std::all_of(slots.begin() + 4, slots.begin() + 2048, [](u8 v) { return v == 0xFF; }));
    EXPECT_EQ(slots[2048 + 8], 0xFF);
    EXPECT_EQ(b.pageBytes(2, 32, 0).size(), 2112u);
}

// The paired blocks: every pair of logical blocks on the next two good blocks,
// all of them within the partition, or the socket fails; none on a taken block.
TEST(PocketMory, PairedBlocksTakeTheNextGoodPairsOrTheSocketFails) {
    bench::SchemeBench b(111, Geo());
    SetLayout(b, kLayout);
    b.badBlocks(0, {10, 13}).badBlocks(1, {10, 13, 16, 19}).badBlocks(2, {21});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    b.expectMap(0, {{10, 14}, {11, 15}, {12, 16}, {13, 17}, {14, 18}, {15, 19}});
    b.expectMap(2, {{10, 10}, {15, 15}});
    for (u32 log : {16u, 21u}) EXPECT_EQ(Translate(b.scheme(), log)[0], kNone) << log;
    EXPECT_THAT(b.host().eventLog(), ::testing::Contains("Not enough blocks in paired block area on DUT3 \n"));
    ASSERT_EQ(b.host().failReports().size(), 1u);
    EXPECT_EQ(b.host().failReports()[0].mask, 0x02);
    EXPECT_TRUE(b.ok()) << b.report();
}

TEST(PocketMory, ABadSystemBlockFailsTheSocketAndErasedPagesAreLeftOut) {
    bench::SchemeBench b(111, Geo());
    SetLayout(b, kLayout);
    b.badBlocks(2, {0});
    b.imageGenerator([](u64 at) { return at / 2112 % 2 == 0 ? u8{0xFF} : static_cast<u8>(at); });
    ASSERT_TRUE(b.build());
    EXPECT_EQ(b.powerUp(), 0);
    EXPECT_THAT(b.host().eventLog(), ::testing::Contains("System block is bad, 0 bad block in socket 2 \n"));
    ASSERT_FALSE(b.host().failReports().empty());
    for (const auto& r : b.host().failReports()) EXPECT_EQ(r.mask, 0x04);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    EXPECT_TRUE(b.pageBytes(0, 48, 0).empty()) << "an erased image page is not programmed";
    EXPECT_EQ(b.pageBytes(0, 48, 1), b.imagePage(48, 1));
}

TEST(PocketMory, SpareDataHoldsTheMarkTheFlagAndTheSectorCodes) {
    for (u32 main : {2048u, 4096u}) {
        SCOPED_TRACE(main);
        const u32 spare = main / 32, sectors = main / 512;
        bench::SchemeBench b(111, Geo(128, main, spare));
        SetLayout(b, kLayout);
        ASSERT_TRUE(b.build());
        ASSERT_TRUE(b.host().errors().empty());
        std::vector<u8> m(main);
        for (u32 i = 0; i < main; ++i) m[i] = static_cast<u8>(i * 7 + 3);
        for (int flag : {0, 1}) {
            std::vector<u8> sp(spare, 0x5A);
            static_cast<PM*>(b.scheme())->MakeSpareData(m.data(), sp.data(), flag);
            std::vector<u8> want(spare, 0xFF);
            want[1] = 0x00;
            want[8] = flag == 1 ? 0x00 : 0xFF;
            const u32 first = sectors == 4 ? 16 : 24, tail = sectors == 4 ? 48 : 88;
            for (u32 i = 0; i < sectors; ++i) {
                const std::vector<u8> p = RefEncReg(m.data() + 512 * i, 512);
                std::copy(p.begin(), p.end(), want.begin() + first + 8 * i);
                want[first + 8 * i + 7] = 0x00;
            }
            std::vector<u8> blk(512, 0xFF);
            std::copy(want.begin() + 4, want.begin() + tail, blk.begin());
            const std::vector<u8> p = RefEncReg(blk.data(), 512);
            std::copy(p.begin(), p.end(), want.begin() + tail);
            want[tail + 7] = 0x00;
            std::copy(want.begin() + tail, want.begin() + tail + 8, want.begin() + tail + 8);
            EXPECT_EQ(sp, want) << "flag " << flag;
        }
    }
}

struct Refusal {
    const char* name;
    bench::Geometry geo;
    std::vector<Part> parts;
    std::string text;
    std::optional<u32> missing = std::nullopt;  ///< setting left out: partition x 4 + field
};

class PocketMoryRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(PocketMoryRefusal, IsRefusedWith553AndNothingIsProgrammed) {
    const Refusal& c = GetParam();
    for (auto mode : {bench::BenchHost::ErrorMode::Return, bench::BenchHost::ErrorMode::Throw}) {
        bench::SchemeBench b(111, c.geo);
        SetLayout(b, c.parts, c.missing);
        b.host().setErrorMode(mode);
        b.build();
        ASSERT_EQ(b.host().errors().size(), 1u);
        EXPECT_EQ(b.host().errors()[0].code, 553u);
        EXPECT_EQ(b.host().errors()[0].file, "..\\BBMgr_SAM_PocketMory");
        EXPECT_THAT(b.host().errors()[0].text.value_or(""), HasSubstr(c.text));
        ASSERT_NE(b.scheme(), nullptr);
        for (u32 blk = 0; blk < c.geo.img_blocks; ++blk) ASSERT_FALSE(b.host().selected(1, blk)) << blk;
        b.powerUp();
        b.program();
        for (unsigned s = 0; s < 4; ++s) EXPECT_TRUE(b.placed(s).empty());
    }
}

std::vector<Part> Edit(std::function<void(std::vector<Part>&)> f) {
    std::vector<Part> p = kLayout;
    f(p);
    return p;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PocketMoryRefusal,
    ::testing::Values(
        Refusal{"SixtyFourPageBlocks", Geo(64), kLayout, "no page 126"},
        Refusal{"MissingSetting", Geo(), kLayout, "Missing parameter: PocketMory 3 End", 2 * 4 + 1},
        Refusal{"EndPastTheDevice", Geo(), Edit([](auto& p) { p[3].end = 1024; }),
                "Partition End Address exceeds device size."},
        Refusal{"LastEndPastTheBank", Geo(), Edit([](auto& p) { p[0].option = 0x01000000, p[6].end = 600; }),
                "Partition End Address exceeds device size."},
        Refusal{"ContextPartitionOfNineBlocks", Geo(), Edit([](auto& p) { p[5].start = 39; }),
                "context partition 5 must span 1 to 8 blocks"},
        Refusal{"DataOverTheNextPartition", Geo(), Edit([](auto& p) { p[2].length = 13; }),
                "partition 3 (start 10, end 21, length 13)"},
        Refusal{"OutOfOrder", Geo(), Edit([](auto& p) { p[1].start = 12; }), "partition 2"},
        Refusal{"PageSizeWithoutSpareLayout", Geo(128, 512, 16), kLayout, "2048 + 64 or 4096 + 128"}),
    [](const auto& p) { return std::string(p.param.name); });

// On this device (64 pages a block) the scheme is refused at Initialize end to
// end: nandprog reports the error and every socket stays erased.
TEST(PocketMoryEndToEnd, ThisDeviceIsRefusedAndNothingIsProgrammed) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("pocketmory_e2e_" + std::to_string(::getpid()));
    std::vector<std::pair<std::string, u32>> settings;
    const char* fields[4] = {"Start", "End", "Length", "Option"};
    for (u32 i = 0; i < 7; ++i) {
        const u32 v[4] = {kLayout[i].start, kLayout[i].end, kLayout[i].length, kLayout[i].option};
        for (int f = 0; f < 4; ++f) settings.emplace_back("PocketMory " + std::to_string(i + 1) + " " + fields[f], v[f]);
    }
    const nandprog::Job job = e2e::SchemeJob(111, 64, settings, {{}, {5}, {30}, {0}});
    std::string log;
    const nandprog::JobOutcome out = e2e::RunTo(job, dir, &log);
    EXPECT_EQ(nandprog::exitCode(out), 1) << log;
    ASSERT_EQ(out.errors.size(), 1u) << log;
    EXPECT_EQ(out.errors[0].rfind("initialize: error 553 at ..\\BBMgr_SAM_PocketMory", 0), 0u) << out.errors[0];
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(out.sockets[s].pagesProgrammed, 0u);
        const std::vector<u8> dump = e2e::ReadFile(dir / ("socket" + std::to_string(s) + ".bin"));
        ASSERT_EQ(dump.size(), std::size_t(1024) * 64 * 2112);
        for (std::size_t at = 0; at < dump.size(); at += 2112 * 64)
            for (std::size_t i = 0; i < 2112; ++i)
                if (i != 2048) {
                    ASSERT_EQ(dump[at + i], 0xFF) << "block " << at / (2112 * 64);
                }
    }
    fs::remove_all(dir);
}

}  // namespace
