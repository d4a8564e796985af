// "Pantech Bad Block Management" (118) on the scheme test bench, on the 2048
// blocks its fixed areas need: the three areas' maps and what they leave out
// of programming, each socket's system block pages byte for byte against the
// test's own model (the areas, the records, the page units and their
// Reed-Solomon checks from the bit-level reference), the refused settings and
// mappings; and its refusal on this device, on the bench and end to end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "E2eJob.h"
#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "Rs520Reference.h"
#include "SchemeBench.h"
#include "StdNand.h"
#include "ftl/BBMgr_PantechH9_Skip.h"

namespace {

using bench::u32;
using bench::u8;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr u32 kId = 118;
const char* const kBoot = "Pantech_Skip: Boot and DMSS Size (in blocks)";
const char* const kData1 = "Pantech_Skip: Data 1 Size (in blocks)";
const char* const kData2 = "Pantech_Skip: Data 2 Size (in blocks)";
constexpr u32 kPad = 0xFFFFFFFFu;

bench::Geometry Geo2048(u32 maxBad = 20) {
    bench::Geometry g;
    g.dev_blocks = 2048;
    g.img_blocks = 2048;
    g.blk_bad_max = maxBad;
    return g;
}

// --- the model: what the target expects, written from the layout alone -------------------

struct Sizes {
    u32 boot, data1, data2;
};

struct Model {
    std::map<u32, u32> map;        ///< logical -> physical, mapped blocks only
    std::vector<u32> records[3];   ///< bad blocks recorded per partition
    std::vector<u8> sys;           ///< the 16384-byte system block
    std::vector<std::vector<u8>> pages;  ///< its eight 2112-byte pages
};

void Le32(std::vector<u8>& v, std::size_t at, u32 x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<u8>(x >> (8 * i));
}

Model Expect(const Sizes& z, u32 count, const std::set<u32>& bad) {
    Model m;
    const auto part = [](u32 b) { return b >= 1024 ? 2 : b >= 384 ? 1 : 0; };
    const auto area = [&](u32 log, u32 n, u32 phys) {
        for (u32 l = log; l < log + n; ++l) {
            while (bad.count(phys)) {
                m.records[part(phys)].push_back(phys);
                ++phys;
            }
            m.map[l] = phys++;
        }
    };
    area(0, z.boot, 0);
    area(384, z.data1, 384);
    if (count > 1024) area(1024, count - 1024, 1024);

    std::vector<u8>& s = m.sys;
    s.assign(16384, 0xFF);
    const std::string version = "OKNFS_SYS_FAT_100S";
    for (std::size_t at : {std::size_t(0), std::size_t(15872)}) {
        std::copy(version.begin(), version.end(), s.begin() + at);
        s[at + version.size()] = 0;
    }
    Le32(s, 512, 3);
    Le32(s, 516, 13);
    Le32(s, 520, 11);
    const u32 units[3][2] = {{16, 6128}, {6144, 10240}, {16384, 16384}};
    for (u32 p = 0; p < 3; ++p) {
        Le32(s, 528 + 164 * p, 0x00010001u);
        Le32(s, 532 + 164 * p, units[p][0]);
        Le32(s, 536 + 164 * p, units[p][1]);
        const std::size_t r = 2560 + 2048 * p;
        const std::string id = "OKNFS1S0";
        std::copy(id.begin(), id.end(), s.begin() + r);
        std::copy(id.begin(), id.end(), s.begin() + r + 2040);
        Le32(s, r + 8, static_cast<u32>(m.records[p].size()));
        for (std::size_t e = 0; e < m.records[p].size(); ++e) Le32(s, r + 12 + 4 * e, m.records[p][e] * 16);
    }

    for (u32 i = 0; i < 8; ++i) {
        std::vector<u8> a(2112, 0xFF);
        for (u32 k = 0; k < 4; ++k) std::copy_n(s.begin() + 2048 * i + 512 * k, 512, a.begin() + 528 * k);
        if (i < 2) {
            std::copy_n(s.begin() + 2048 * i + 2000, 4, a.begin() + 512);
            std::fill_n(a.begin() + 2048, 4, 0xFF);
        }
        std::vector<u8> page;
        for (u32 k = 0; k < 4; ++k) {
            const auto unit = rs520ref::Unit(a.data() + 528 * k);
            page.insert(page.end(), unit.begin(), unit.end());
        }
        m.pages.push_back(page);
    }
    return m;
}

struct Layout {
    bench::SchemeBench b;
    int powerUp = -1;
    bool built = false, programmed = false;
    explicit Layout(const Sizes& z, bench::Geometry g = Geo2048()) : b(kId, g) {
        b.setting(kBoot, z.boot).setting(kData1, z.data1).setting(kData2, z.data2);
    }
    Layout& bad(unsigned s, std::vector<u32> blocks) {
        b.badBlocks(s, std::move(blocks));
        return *this;
    }
    bool go() {
        built = b.build();
        if (!built) return false;
        powerUp = b.powerUp();
        programmed = b.program();
        return powerUp == 0 && programmed;
    }
    std::string firstError() {
        const auto e = b.host().errors();
        return e.empty() ? std::string() : e[0].text.value_or("");
    }
    /// Every page of the system block of socket s as programmed, against the model.
    void expectSystemPages(unsigned s, const Model& m) {
        for (u32 i = 0; i < 8; ++i)
            EXPECT_EQ(b.pageBytes(s, m.map.at(0), i), m.pages[i]) << "socket " << s << " page " << i;
    }
};

// --- layout and pages --------------------------------------------------------------------

TEST(Pantech, CleanDeviceAreasPaddingAndSystemBlock) {
    const Sizes z{100, 200, 300};
    Layout r(z);
    ASSERT_TRUE(r.go()) << r.firstError();
    EXPECT_TRUE(r.b.ok()) << r.b.report();
    EXPECT_TRUE(r.b.host().errors().empty());
    EXPECT_EQ(r.b.scheme()->NumBlocksProgGet(), 2028u);
    const Model m = Expect(z, 2028, {});
    for (u32 l = 0; l < 100; ++l) EXPECT_EQ(m.map.at(l), l);
    // Programmed: 0-99, 384-583, 1024-1323 and 2047 (past the scheme's 2028 blocks).
    const auto programmed = [](u32 b) {
        return b < 100 || (b >= 384 && b < 584) || (b >= 1024 && b < 1324) || b >= 2047;
    };
    for (u32 blk = 0; blk < 2048; ++blk) ASSERT_EQ(r.b.host().selected(1, blk), programmed(blk)) << blk;
    std::map<u32, u32> want;
    for (const auto& [l, p] : m.map)
        if (programmed(l)) want[l] = p;
    for (unsigned s = 0; s < 4; ++s) {
        r.b.expectMap(s, want);
        r.expectSystemPages(s, m);
    }
    EXPECT_EQ(r.b.translations().size(), want.size());
    // Every translated block but block 0 carries the image only; page 8 of block 0 too.
    EXPECT_EQ(r.b.pageBytes(2, 0, 8), r.b.imagePage(0, 8));
    EXPECT_EQ(r.b.pageBytes(2, 1100, 0), r.b.imagePage(1100, 0));
    const std::vector<u8> p0 = r.b.pageBytes(0, 0, 0);
    ASSERT_EQ(p0.size(), 2112u);
    EXPECT_THAT(std::vector<u8>(p0.begin(), p0.begin() + 4), ElementsAre(0x46, 0x4E, 0x4B, 0x4F));
    EXPECT_THAT(std::vector<u8>(p0.begin() + 2048, p0.begin() + 2052), ElementsAre(0xFF, 0xFF, 0xFF, 0xFF));
    for (u32 p = 0; p < 3; ++p) EXPECT_TRUE(m.records[p].empty());
    // The map's padding: the unprogrammed blocks between the areas map nowhere.
    auto* pan = dynamic_cast<BBMgr_PantechH9_Skip*>(r.b.scheme());
    ASSERT_NE(pan, nullptr);
    for (const u32 l : {100u, 383u, 584u, 1023u}) EXPECT_EQ(pan->m_map_p[3][l], kPad) << l;
    EXPECT_TRUE(r.b.ok()) << r.b.report();
}

// Four sockets, each with its own bad blocks, in one job.
TEST(Pantech, EachSocketSkipsAndRecordsItsOwnBadBlocks) {
    const Sizes z{100, 200, 300};
    const std::vector<std::vector<u32>> bad = {
        {50},                                // logical 50-99 on 51-100, record 0 = {800}
        {384, 1024},                         // records 1 = {6144}, 2 = {16384}
        {200},                               // in the padding: no record, nothing moves
        {1, 2, 99, 383, 590, 1023, 1323, 1324, 2040},  // runs, area ends, padding and the tail
    };
    Layout r(z);
    for (unsigned s = 0; s < 4; ++s) r.bad(s, bad[s]);
    ASSERT_TRUE(r.go()) << r.firstError();
    EXPECT_TRUE(r.b.ok()) << r.b.report();
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        const Model m = Expect(z, 2028, std::set<u32>(bad[s].begin(), bad[s].end()));
        std::map<u32, u32> want;
        for (const auto& [l, p] : m.map)
            if (r.b.host().selected(1, l)) want[l] = p;
        r.b.expectMap(s, want);
        r.expectSystemPages(s, m);
    }
    // The first three sockets by number.
    r.b.expectMap(0, {{49, 49}, {50, 51}, {99, 100}, {384, 384}});
    r.b.expectMap(1, {{384, 385}, {583, 584}, {1024, 1025}});
    r.b.expectMap(2, {{99, 99}, {384, 384}, {583, 583}});
    const std::vector<u8> p1 = r.b.pageBytes(0, 0, 1);  // record 0 starts at system block byte 2560
    const std::vector<u8> want0 = Expect(z, 2028, {50}).sys;
    EXPECT_THAT(std::vector<u8>(want0.begin() + 2568, want0.begin() + 2576), ElementsAre(1, 0, 0, 0, 0x20, 0x03, 0, 0));
    const std::vector<u8> s1 = Expect(z, 2028, {384, 1024}).sys;
    EXPECT_THAT(std::vector<u8>(s1.begin() + 4620, s1.begin() + 4624), ElementsAre(0x00, 0x18, 0x00, 0x00));
    EXPECT_THAT(std::vector<u8>(s1.begin() + 6668, s1.begin() + 6672), ElementsAre(0x00, 0x40, 0x00, 0x00));
    // On the device each word is reversed: record 0's count and entry are unit 1's bytes 8-15 of page 1.
    ASSERT_EQ(p1.size(), 2112u);
    EXPECT_THAT(std::vector<u8>(p1.begin() + 528 + 8, p1.begin() + 528 + 16),
                ElementsAre(0, 0, 0, 1, 0, 0, 0x03, 0x20));
    EXPECT_TRUE(r.b.ok()) << r.b.report();
}

TEST(Pantech, ARecordReachingTheSpareAreaMovesIntoTheFirstUnit) {
    // 370 bad blocks in the boot area: entry 369 (block 370) lies on system
    // block bytes 4048-4051, page 1 bytes 2000-2003, the spare area's first
    // bytes once the units are laid out.
    std::vector<u32> bad;
    for (u32 b = 1; b <= 370; ++b) bad.push_back(b);
    const Sizes z{10, 5, 5};
    Layout r(z, Geo2048(400));
    r.bad(1, bad);
    ASSERT_TRUE(r.go()) << r.firstError();
    EXPECT_TRUE(r.b.ok()) << r.b.report();
    const Model m = Expect(z, 2048 - 400, std::set<u32>(bad.begin(), bad.end()));
    ASSERT_EQ(m.records[0].size(), 370u);
    r.expectSystemPages(1, m);
    r.b.expectMap(1, {{0, 0}, {1, 371}, {9, 379}});
    const std::vector<u8> p1 = r.b.pageBytes(1, 0, 1);
    ASSERT_EQ(p1.size(), 2112u);
    EXPECT_THAT(std::vector<u8>(p1.begin() + 512, p1.begin() + 516), ElementsAre(0, 0, 0x17, 0x20));  // 370 x 16
    EXPECT_THAT(std::vector<u8>(p1.begin() + 2048, p1.begin() + 2052), ElementsAre(0xFF, 0xFF, 0xFF, 0xFF));
}

// --- refusals and errors -----------------------------------------------------------------

struct Refusal {
    const char* name;
    Sizes z;
    const char* missing;  ///< a setting the host lacks (or null)
    const char* text;
};

class PantechRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(PantechRefusal, IsRaisedAtInitializeWithNothingProgrammed) {
    const Refusal& c = GetParam();
    for (const auto mode : {bench::BenchHost::ErrorMode::Return, bench::BenchHost::ErrorMode::Throw}) {
        SCOPED_TRACE(mode == bench::BenchHost::ErrorMode::Return ? "returning host" : "throwing host");
        Layout r(c.z);
        if (c.missing != nullptr) r.b.host().removeSetting(c.missing);
        r.b.host().setErrorMode(mode);
        EXPECT_EQ(r.b.build(), mode == bench::BenchHost::ErrorMode::Return);
        EXPECT_THAT(r.b.host().errorCodes(), ElementsAre(553u));
        EXPECT_EQ(r.firstError(), c.text);
        ASSERT_NE(r.b.scheme(), nullptr);
        EXPECT_EQ(r.b.scheme()->NumBlocksProgGet(), 0u);
        for (u32 blk = 0; blk < 2048; ++blk) ASSERT_FALSE(r.b.host().selected(1, blk)) << blk;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, PantechRefusal,
    ::testing::Values(Refusal{"BootTooLarge", {385, 0, 0}, nullptr, "Too many bytes in Boot and DMSS Code"},
                      Refusal{"Data1TooLarge", {384, 641, 0}, nullptr, "Data 1 Size too large"},
                      Refusal{"Data2TooLarge", {384, 640, 1024}, nullptr, "Data 2 Size too large"},
                      Refusal{"EmptyBootArea", {0, 10, 10}, nullptr,
                              "Boot and DMSS Size must be at least 1 block: block 0 holds the system block"},
                      Refusal{"MissingBoot", {1, 1, 1}, kBoot,
                              "Missing parameter: Pantech_Skip: Boot and DMSS Size (in blocks)"},
                      Refusal{"MissingData2", {1, 1, 1}, kData2,
                              "Missing parameter: Pantech_Skip: Data 2 Size (in blocks)"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Pantech, TheLargestSizesAreTaken) {
    bench::Geometry g = Geo2048();
    g.pages_per_blk = 8;  // the maps are what counts here: the fewest pages the system block needs
    Layout r({384, 640, 1023}, g);
    ASSERT_TRUE(r.go()) << r.firstError();
    EXPECT_TRUE(r.b.ok()) << r.b.report();
    r.b.expectMap(0, {{383, 383}, {1023, 1023}, {2027, 2027}});
}

TEST(Pantech, AnAreaThatRunsIntoTheNextOneIsAnError) {
    struct Case {
        Sizes z;
        std::vector<u32> bad;
    };
    const Case cases[] = {{{384, 10, 10}, {5}}, {{10, 640, 10}, {1000}}};
    for (const Case& c : cases)
        for (const auto mode : {bench::BenchHost::ErrorMode::Return, bench::BenchHost::ErrorMode::Throw}) {
            Layout r(c.z);
            r.bad(2, c.bad);
            r.b.host().setErrorMode(mode);
            ASSERT_TRUE(r.b.build());
            EXPECT_NE(r.b.powerUp(), 0);
            EXPECT_THAT(r.b.host().errorCodes(), ElementsAre(553u));
            EXPECT_EQ(r.firstError(), "Device Block in block map exceeds device FS start.");
            // Block 0's pages of the socket are not handed out.
            if (mode == bench::BenchHost::ErrorMode::Return) {
                BadBlockMgr::DATA_MODE_E dm = BadBlockMgr::DATA_MODE_GANG;
                u8* data[4] = {nullptr, nullptr, nullptr, nullptr};
                std::vector<u8> window(64 * 2112, 0xFF);
                ImagePageInfo info{};
                info.beg_data_p = window.data();
                info.end_data_p = window.data() + window.size() - 1;
                info.num_sectors = 1;
                r.b.scheme()->PageDataGet(0, 0, dm, data, info);
                EXPECT_EQ(dm, BadBlockMgr::DATA_MODE_SET);
                EXPECT_EQ(data[2], nullptr);
                EXPECT_EQ(data[3], nullptr);
            }
        }
}

TEST(Pantech, TranslatingPaddingIsAnError) {
    Layout r({100, 200, 300});
    r.b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    ASSERT_TRUE(r.go());
    r.b.host().clearErrors();
    u32 phys[4] = {1, 2, 3, 4};
    r.b.scheme()->BlockNumTranslate(383, phys);
    EXPECT_THAT(r.b.host().errorCodes(), ElementsAre(553u));
    EXPECT_EQ(r.firstError(), "A bad block (unused) padding sector is being translated.");
    EXPECT_THAT(phys, ElementsAre(kPad, kPad, kPad, kPad));
    r.b.host().clearErrors();
    r.b.scheme()->BlockNumTranslate(384, phys);
    EXPECT_TRUE(r.b.host().errors().empty());
    EXPECT_THAT(phys, ElementsAre(384u, 384u, 384u, 384u));
}

TEST(Pantech, MoreBadBlocksThanAPartitionRecordHoldsIsAnError) {
    // 508 bad blocks in Data 2 (a record has 507 entries): the entries would run
    // over the record's closing signature.
    std::vector<u32> bad;
    for (u32 b = 1025; b < 1025 + 508; ++b) bad.push_back(b);
    Layout r({10, 10, 10}, Geo2048(600));
    r.bad(0, bad);
    r.b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    ASSERT_TRUE(r.b.build());
    EXPECT_EQ(r.b.powerUp(), 1);
    EXPECT_THAT(r.b.host().errorCodes(), ElementsAre(553u));
    EXPECT_EQ(r.firstError(), "More than 507 bad blocks in partition 2: the system block has no room");
    // 507 fit.
    bad.pop_back();
    Layout ok({10, 10, 10}, Geo2048(600));
    ok.bad(0, bad);
    ASSERT_TRUE(ok.go()) << ok.firstError();
    ok.expectSystemPages(0, Expect({10, 10, 10}, 2048 - 600, std::set<u32>(bad.begin(), bad.end())));
}

TEST(Pantech, NoHostMemoryForTheSystemBlocksBuildsNothing) {
    Layout r({100, 200, 300});
    r.b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    ASSERT_TRUE(r.b.build());
    r.b.host().failAllocSize(16896);
    EXPECT_EQ(r.b.powerUp(), 1);
    EXPECT_THAT(r.b.host().errorCodes(), ElementsAre(553u));
    EXPECT_EQ(r.firstError(), "No enough memory for the system block pages");
    // The maps at Initialize.
    Layout m({100, 200, 300});
    m.b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    m.b.host().failAllocSize(4 * 2048);
    m.b.build();
    EXPECT_EQ(m.firstError(), "No enough memory for the block map of socket 0");
    EXPECT_EQ(m.b.scheme()->NumBlocksProgGet(), 0u);
}

// --- this device ---------------------------------------------------------------------------

TEST(Pantech, IsRefusedOnThisDeviceAndNothingIsProgrammed) {
    bench::SchemeBench b(kId);
    b.setting(kBoot, 100).setting(kData1, 200).setting(kData2, 300);
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    ASSERT_TRUE(b.build());
    EXPECT_THAT(b.host().errorCodes(), ElementsAre(553u));
    EXPECT_THAT(b.host().errors()[0].text.value_or(""), HasSubstr("needs at least 2048 blocks"));
    EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 0u);
    EXPECT_EQ(b.powerUp(), 0);
    EXPECT_TRUE(b.program());
    for (unsigned s = 0; s < 4; ++s) EXPECT_TRUE(b.placed(s).empty());
    for (u32 blk = 0; blk < 1024; ++blk) ASSERT_FALSE(b.host().selected(1, blk)) << blk;
}

TEST(Pantech, TheSchemeObjectFitsTheObjectBufferBesideTheAlgorithm) {
    // The object buffer holds the algorithm, its bus driver and the scheme (each
    // block on an 8-byte boundary); the code's field tables are not in the object.
    const auto block = [](std::size_t n) { return (n + 7) / 8 * 8; };
    EXPECT_LE(block(sizeof(StdNand)) + block(sizeof(NANDHardwareAPI)) + block(sizeof(BBMgr_PantechH9_Skip)),
              std::size_t(LM_Phapi::kHeapBytes));
    EXPECT_LT(sizeof(BBMgr_PantechH9_Skip), 1024u);
}

TEST(PantechEndToEnd, IsRefusedOnThisDeviceWithEveryDumpErased) {
    namespace fs = std::filesystem;
    const std::vector<std::vector<u32>> bad = {{}, {3, 500}, {1000, 1023}, {7}};
    const nandprog::Job job = e2e::SchemeJob(kId, 16, {{kBoot, 10}, {kData1, 10}, {kData2, 10}}, bad, 7);
    const fs::path dir = fs::temp_directory_path() / ("pantech_e2e_refused_" + std::to_string(::getpid()));
    std::string log;
    const nandprog::JobOutcome out = e2e::RunTo(job, dir, &log);
    EXPECT_NE(nandprog::exitCode(out), 0);
    // Built in the object buffer (no error 31), refused by its Initialize.
    EXPECT_NE(log.find("The Pantech layout needs at least 2048 blocks"), std::string::npos) << log;
    EXPECT_NE(log.find("error 553 at ..\\BBMgr_PantechH9_Skip"), std::string::npos) << log;
    EXPECT_EQ(log.find("error 31 "), std::string::npos) << log;
    constexpr u32 kBlockBytes = nandprog::kDevicePages * nandprog::kDevicePageBytes;
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_EQ(out.sockets[s].pagesProgrammed, 0u) << log;
        const std::vector<u8> dump = e2e::ReadFile(dir / ("socket" + std::to_string(s) + ".bin"));
        ASSERT_EQ(dump.size(), std::size_t(nandprog::kDeviceBlocks) * kBlockBytes);
        const std::set<u32> b(bad[s].begin(), bad[s].end());
        for (u32 phys = 0; phys < nandprog::kDeviceBlocks; ++phys) {
            if (b.count(phys)) continue;
            const u8* got = dump.data() + std::size_t(phys) * kBlockBytes;
            ASSERT_TRUE(std::all_of(got, got + kBlockBytes, [](u8 v) { return v == 0xFF; })) << phys;
        }
    }
    fs::remove_all(dir);
}

}  // namespace
