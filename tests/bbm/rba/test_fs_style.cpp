// "File System style" through the scheme test bench: the replacement of each
// bad block by the area's next good block, the list in page 0 of block 0 on
// both buses and in both host byte orders, and the socket and job refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "SchemeBench.h"

namespace {

using bench::u32;
using bench::u8;
using ::testing::Contains;

constexpr u32 kFs = 11;

/// The model: the m-th bad block takes the (m + 1)-th good block from the
/// area's start (the device's last `max` blocks), counted one block at a time.
std::map<u32, u32> Replacements(const std::set<u32>& bad, u32 devBlocks, u32 max) {
    std::map<u32, u32> rep;
    u32 b = devBlocks - max;
    for (u32 blk : bad) {
        while (bad.count(b)) ++b;
        rep[blk] = b++;
    }
    return rep;
}

/// Page 0 of block 0 as the model has it: the image's 8 bytes, then the list.
std::vector<u8> MapPage(const std::vector<u8>& image, const std::map<u32, u32>& rep, bool highFirst) {
    std::vector<u8> p(image.size(), 0xFF);
    std::copy(image.begin(), image.begin() + 8, p.begin());
    std::size_t at = 8;
    for (const auto& [bad, to] : rep) {
        for (u32 v : {bad, to}) {
            p[at + (highFirst ? 1 : 0)] = static_cast<u8>(v);
            p[at + (highFirst ? 0 : 1)] = static_cast<u8>(v >> 8);
            at += 2;
        }
    }
    return p;
}

TEST(FileSystemStyle, TheExampleAndEverySocketsListAndPlaces) {
    const std::vector<std::set<u32>> bad = {{}, {5, 300, 1004}, {3, 1004, 1005, 1006, 1023}, {1, 2, 999}};
    bench::SchemeBench b(kFs);
    for (unsigned s = 0; s < 4; ++s) b.badBlocks(s, {bad[s].begin(), bad[s].end()});
    ASSERT_TRUE(b.build());
    EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 1004u);
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        const auto rep = Replacements(bad[s], 1024, 20);
        EXPECT_EQ(b.pageBytes(s, 0, 0), MapPage(b.imagePage(0, 0), rep, false));
        for (const auto& [from, to] : rep)
            if (from < 1004) b.expectMap(s, {{from, to}});
        b.expectMap(s, {{4, 4}, {1003, bad[s].count(1003) ? 0u : 1003u}});
    }
    // 5 -> 1005, 300 -> 1006, 1004 -> 1007 (1004 itself is bad).
    const std::vector<u8> p = b.pageBytes(1, 0, 0);
    EXPECT_EQ(std::vector<u8>(p.begin() + 8, p.begin() + 20),
              (std::vector<u8>{0x05, 0x00, 0xED, 0x03, 0x2C, 0x01, 0xEE, 0x03, 0xEC, 0x03, 0xEF, 0x03}));
    EXPECT_TRUE(std::all_of(p.begin() + 20, p.end(), [](u8 v) { return v == 0xFF; }));
    EXPECT_TRUE(b.ok()) << b.report();
}

TEST(FileSystemStyle, SixteenBitListsFollowTheHostByteOrder) {
    bench::Geometry g;
    g.main_words = 1024;
    g.spare_words = 32;
    g.width = 16;
    for (bool hostOrder : {true, false}) {
        SCOPED_TRACE(hostOrder);
        bench::SchemeBench b(kFs, g);
        b.host().setHostFlag(8, hostOrder);
        b.badBlocks(2, {5, 1004});
        ASSERT_TRUE(b.build());
        ASSERT_EQ(b.powerUp(), 0);
        ASSERT_TRUE(b.program());
        EXPECT_TRUE(b.ok()) << b.report();
        const std::vector<u8> p = b.pageBytes(2, 0, 0);
        const std::vector<u8> want = hostOrder ? std::vector<u8>{0x05, 0x00, 0xED, 0x03}
                                               : std::vector<u8>{0x00, 0x05, 0x03, 0xED};
        EXPECT_EQ(std::vector<u8>(p.begin() + 8, p.begin() + 12), want);
        b.expectMap(2, {{5, 1005}});
    }
}

TEST(FileSystemStyle, SocketsWithoutAReplacementOrWithBlockZeroBadFail) {
    // Ten image bad blocks and the area's last eleven blocks bad: 21 listed,
    // one more than allowed; twelve image bad blocks with nine of the area's
    // bad: the area's good blocks run out before the list does.
    std::vector<u32> outOfBlocks;
    for (u32 i = 0; i < 11; ++i) outOfBlocks.push_back(10 + i);
    for (u32 b = 1015; b < 1024; ++b) outOfBlocks.push_back(b);
    bench::SchemeBench b(kFs);
    b.badBlocks(0, {0, 7});
    b.badBlocks(3, outOfBlocks);
    ASSERT_TRUE(b.build());
    EXPECT_EQ(b.powerUp(), 0);
    const auto& log = b.host().eventLog();
    EXPECT_THAT(log, Contains("Block 0 for map table is bad on DUT1."));
    EXPECT_THAT(log, Contains("No replacement block left for 20 bad blocks on DUT4 \n"));
    std::map<unsigned, std::set<u32>> reports;  // mask -> data values
    for (const auto& r : b.host().failReports()) reports[r.mask].insert(r.data);
    EXPECT_EQ(reports[0x01], (std::set<u32>{0, 1}));  // the framework's block 0 report and the scheme's
    EXPECT_EQ(reports[0x08], (std::set<u32>{1}));
    // The failed socket gets no list page and its bad blocks no place.
    b.activeMask(0x07);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.pageBytes(3, 0, 0).empty());
}

TEST(FileSystemStyle, RequiredGoodAreaIsBlockZeroWhateverTheSettings) {
    bench::SchemeBench b(kFs);
    b.setting("Required good block area: Start block", 100);
    b.setting("Required good block area: Number of blocks", 10);
    b.badBlocks(1, {105});
    ASSERT_TRUE(b.build());
    EXPECT_EQ(b.powerUp(), 0);
    EXPECT_TRUE(b.host().failReports().empty());
    ASSERT_TRUE(b.program());
    b.expectMap(1, {{105, 1004}});
    EXPECT_TRUE(b.ok()) << b.report();
}

TEST(FileSystemStyle, RefusalsProgramNothing) {
    struct Case {
        const char* name;
        bench::Geometry g;
        const char* size;  ///< the job's image size in bytes
        u32 code;
        const char* text;
    };
    bench::Geometry wide;
    wide.blk_bad_max = 511;
    bench::Geometry all;
    all.blk_bad_max = 1024;
    bench::Geometry fits;
    fits.blk_bad_max = 510;
    const std::vector<Case> cases = {
        {"ImageTooLarge", {}, "142606337", 41, nullptr},  // one byte more than 1004 blocks
        {"ListDoesNotFit", wide, nullptr, 553, "The list of 511 bad blocks does not fit one page of 2048 bytes"},
        {"AreaIsTheDevice", all, nullptr, 553, "UBA start block is in RBA area."},
        {"ListFits", fits, nullptr, 0, nullptr},
    };
    for (const Case& c : cases) {
        for (bool returning : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.name << (returning ? " returning" : " throwing"));
            bench::SchemeBench b(kFs, c.g);
            if (returning) b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
            if (c.size != nullptr) b.host().setJobInfo(18, c.size);
            EXPECT_EQ(b.build(), returning || c.code == 0);
            if (c.code == 0) {
                EXPECT_TRUE(b.host().errors().empty());
                continue;
            }
            ASSERT_EQ(b.host().errors().size(), 1u);
            EXPECT_EQ(b.host().errors()[0].code, c.code);
            if (c.text != nullptr) {
                EXPECT_EQ(b.host().errors()[0].text.value_or(""), c.text);
            }
            if (!returning) continue;
            EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 0u);
        }
    }
}

}  // namespace
