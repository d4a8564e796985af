// The ICERA layouts: "BBM ICERA" (152) and "BBM ICERA 4bit ECC" (240). Header
// and bitmap pages against the test's model (the checksum and the fragment
// code written bit by bit here), the placement of the boot copies and
// partitions, the refusals, and the bitmap read-back at the next power-up
// (a page whose code fails is never taken).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "BchIcera.h"
#include "IceraEcc.h"
#include "SchemeBench.h"
#include "ftl/IceraScheme.h"

namespace {

using bench::u32;
using bench::u8;
using ::testing::HasSubstr;

constexpr u32 kMain = 2048, kPage = 2048 + 64;

u32 Le32(const std::vector<u8>& v, u32 at) {
    return v[at] | (u32{v[at + 1]} << 8) | (u32{v[at + 2]} << 16) | (u32{v[at + 3]} << 24);
}
void Put32(std::vector<u8>& v, u32 at, u32 x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<u8>(x >> (8 * i));
}

/// The header checksum by its definition.
u32 RefChecksum(const u8* d, u32 n) {
    u32 s = 0;
    for (u32 g = 0; g + 4 <= n; g += 4) s += d[g] * 256u + d[g + 1] * 65536u + d[g + 2];
    if (s >= 0x10000u) s = (s & 0xFFFFu) | (s >> 16);
    return ~s;
}

/// The fragment code bit by bit.
u32 RefFragment(const u8* d, u32 n) {
    const u32 col[8] = {0xD, 0x7, 0xC, 0xA, 0x6, 0x9, 0x5, 0x3};
    u32 c = 0;
    for (u32 k = 0; k < n; ++k)
        for (u32 j = 0; j < 8; ++j)
            if ((d[k] >> j) & 1u) c ^= (k << 4) | col[j];
    return c & 0x3FFFu;
}

/// The four fragments' codes in order, each over the page with its own code zeroed.
void PlaceFragmentCodes(std::vector<u8>& p) {
    for (u32 j = 0; j < 4; ++j) {
        const u32 at = kMain + 8 + 16 * j;
        p[at] = p[at + 1] = 0;
        const u32 c = RefFragment(p.data() + 528 * j, 528);
        p[at] = static_cast<u8>(c);
        p[at + 1] = static_cast<u8>(c >> 8);
    }
}

/// Skip from `start`: the logical block plus the bad blocks from start up to the result.
u32 Skip(u32 log, u32 start, const std::set<u32>& bad) {
    u32 phys = log;
    for (;;) {
        u32 n = 0;
        for (u32 b : bad) n += b >= start && b <= phys;
        if (log + n == phys) return phys;
        phys = log + n;
    }
}

struct Icera {
    bench::SchemeBench b;
    int powerUp = -1;
    Icera(u32 id, const std::vector<std::vector<u32>>& bad, const std::map<std::string, u32>& settings = {})
        : b(id) {
        for (unsigned s = 0; s < bad.size(); ++s) b.badBlocks(s, bad[s]);
        for (const auto& [n, v] : settings) b.setting(n, v);
    }
    bool run() {
        if (!b.build()) return false;
        powerUp = b.powerUp();
        return b.program();
    }
};

/// The header page of copy h for a socket with `bad`: the image's page with the fields.
std::vector<u8> Header(const std::vector<u8>& image, u32 h, const std::set<u32>& bad, u32 B, bool bch4) {
    std::vector<u8> p = image;
    Put32(p, 16, 1024);
    Put32(p, 20, h);
    for (u32 k = 0; k < 4; ++k) Put32(p, 24 + 4 * k, Skip(4 + k * B, 4, bad));
    if (bch4) Put32(p, 56, Skip(4 + 4 * B - 1, 4, bad));
    Put32(p, 0, RefChecksum(p.data() + 4, 56));
    return p;
}

std::vector<u8> Bitmap(const std::set<u32>& bad) {
    std::vector<u8> p(kPage, 0xFF);
    std::fill(p.begin(), p.begin() + kMain, 0);
    for (u32 b : bad) p[b / 8] = static_cast<u8>(p[b / 8] | (1u << (b % 8)));
    return p;
}

TEST(Icera, FragmentCodeAndChecksumVectors) {
    std::vector<u8> d(528, 0);
    EXPECT_EQ(mphalnand_ECCCalculate(d.data(), 528), 0);
    d[527] = 0x01;
    EXPECT_EQ(mphalnand_ECCCalculate(d.data(), 528), 0x20FD);
    std::vector<u8> ff(528, 0xFF);
    EXPECT_EQ(mphalnand_ECCCalculate(ff.data(), 528), 0);
    for (u32 seed = 1; seed < 30; ++seed) {
        for (u32 i = 0; i < 528; ++i) d[i] = static_cast<u8>(i * 37 + seed * 101 + (i >> 4) * seed);
        EXPECT_EQ(mphalnand_ECCCalculate(d.data(), 528), RefFragment(d.data(), 528)) << seed;
    }
    const std::vector<u8> z(56, 0), f(56, 0xFF);
    EXPECT_EQ(RefChecksum(z.data(), 56), 0xFFFFFFFFu);
    EXPECT_EQ(RefChecksum(f.data(), 56), 0xFFFF0000u);
}

TEST(Icera, DefaultsPlaceHeadersBootCopiesAndTheFileSystem) {
    Icera t(152, {{}, {5, 20}});
    ASSERT_TRUE(t.run());
    ASSERT_EQ(t.powerUp, 0);
    EXPECT_TRUE(t.b.ok()) << t.b.report();
    for (u32 blk = 8; blk < 16; ++blk) EXPECT_FALSE(t.b.host().selected(1, blk)) << blk;
    EXPECT_TRUE(t.b.host().selected(1, 16));
    EXPECT_EQ(t.b.scheme()->NumBlocksProgGet(), 1004u);
    t.b.expectMap(0, {{0, 0}, {3, 3}, {4, 4}, {7, 7}, {16, 16}, {1003, 1003}});
    t.b.expectMap(1, {{4, 4}, {5, 6}, {6, 7}, {7, 8}, {19, 19}, {20, 21}});
    for (u32 h = 0; h < 4; ++h) {
        const std::set<u32> bad{5, 20};
        std::vector<u8> want = Header(t.b.imagePage(h, 0), h, bad, 1, false);
        PlaceFragmentCodes(want);
        EXPECT_EQ(t.b.pageBytes(1, h, 0), want) << h;
        std::vector<u8> map = Bitmap(bad);
        PlaceFragmentCodes(map);
        EXPECT_EQ(t.b.pageBytes(1, h, 1), map) << h;
        EXPECT_EQ(t.b.pageBytes(1, h, 2), t.b.imagePage(h, 2));
    }
    EXPECT_TRUE(t.b.ok()) << t.b.report();
}

TEST(Icera, TwoBootBlocksPerCopyAreLocatedOnEachSocket) {
    Icera t(152, {{}, {5}}, {{"ICERA: Boot Code Blocks", 2}, {"ICERA: Boot Code Copies", 2}});
    ASSERT_TRUE(t.run());
    ASSERT_EQ(t.powerUp, 0);
    t.b.expectMap(1, {{4, 4}, {5, 6}, {6, 7}, {7, 8}});
    const std::vector<u8> page = t.b.pageBytes(1, 0, 0);
    EXPECT_EQ(Le32(page, 24), 4u);
    EXPECT_EQ(Le32(page, 28), 7u);
    EXPECT_EQ(Le32(page, 32), 9u);
    EXPECT_EQ(Le32(page, 36), 11u);
    EXPECT_TRUE(t.b.ok()) << t.b.report();
}

TEST(Icera, ABadHeaderBlockIsLeftOutOnItsSocketWhenTolerated) {
    Icera t(152, {{}, {2}}, {{"ICERA: Max BB in Header Area", 1}});
    ASSERT_TRUE(t.run());
    ASSERT_EQ(t.powerUp, 0);
    EXPECT_TRUE(t.b.host().failReports().empty());
    for (u32 page : {0u, 1u, 5u}) EXPECT_TRUE(t.b.pageBytes(1, 2, page).empty()) << page;
    EXPECT_FALSE(t.b.pageBytes(0, 2, 0).empty());
    EXPECT_EQ(Le32(t.b.pageBytes(1, 3, 0), 20), 3u);
    EXPECT_EQ(Le32(t.b.pageBytes(1, 3, 0), 24), 4u);
    EXPECT_TRUE(t.b.ok()) << t.b.report();
    // Without the tolerance the socket fails.
    Icera strict(152, {{}, {2}});
    ASSERT_TRUE(strict.run());
    EXPECT_TRUE(strict.b.host().eventLogContains(
        "There are too many bad blocks(1) within header copy area on DUT3, only #0 BB allowed\n"));
}

TEST(Icera, SecondPartitionAtOrBelowTheFirstIsIgnoredWithTheRest) {
    Icera t(152, {}, {{"ICERA: Filesystem 2nd Partition Start Block", 16},
                      {"ICERA: Filesystem 3rd Partition Start Block", 500},
                      {"ICERA: Filesystem 1st Partition Blocks", 100}});
    ASSERT_TRUE(t.b.build());
    auto* s = static_cast<ftl::IceraScheme*>(t.b.scheme());
    EXPECT_EQ(s->FindFSPartition(16), 0);
    EXPECT_EQ(s->FindFSPartition(115), 0);
    EXPECT_EQ(s->FindFSPartition(116), -1);
    EXPECT_EQ(s->FindFSPartition(600), -1);
    EXPECT_FALSE(t.b.host().selected(1, 116));
    EXPECT_FALSE(t.b.host().selected(1, 600));
}

struct IceraRefusal {
    const char* name;
    std::map<std::string, u32> settings;
    const char* text;
};
class IceraRefused : public ::testing::TestWithParam<IceraRefusal> {};

TEST_P(IceraRefused, AtInitializeAndNothingIsProgrammed) {
    for (const auto mode : {bench::BenchHost::ErrorMode::Return, bench::BenchHost::ErrorMode::Throw}) {
        Icera t(152, {}, GetParam().settings);
        t.b.host().setErrorMode(mode);
        t.b.build();
        ASSERT_THAT(t.b.host().errorCodes(), ::testing::ElementsAre(553u));
        EXPECT_THAT(t.b.host().errors()[0].text.value_or(""), HasSubstr(GetParam().text));
        EXPECT_EQ(t.b.scheme()->NumBlocksProgGet(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IceraRefused,
    ::testing::Values(IceraRefusal{"HeaderTolerance", {{"ICERA: Max BB in Header Area", 3}}, "Too many BB allowed in header area!"},
                      IceraRefusal{"NoHeaderCopy", {{"ICERA: Header Copies", 0}}, "ICERA: Header Copies must be at least 1"},
                      IceraRefusal{"FileSystemInTheBootArea", {{"ICERA: Filesystem Start Block", 7}}, "Filesystem start block error"},
                      IceraRefusal{"Overlap",
                                   {{"ICERA: Filesystem 2nd Partition Start Block", 100},
                                    {"ICERA: Filesystem 1st Partition Blocks", 90}},
                                   "FS partition settings overlapped!"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Icera, TwoBadHeaderBlocksTolerated) {
    Icera t(152, {}, {{"ICERA: Max BB in Header Area", 2}});
    ASSERT_TRUE(t.b.build());
    EXPECT_TRUE(t.b.host().errorCodes().empty());
}

// --- read-back ---------------------------------------------------------------------------------------------

/// Programs a first bench, then powers a second one up on its pages (no factory marks of its own).
struct Reprogram {
    Icera first;
    bench::SchemeBench second;
    explicit Reprogram(u32 id, const std::vector<std::vector<u32>>& bad,
                       std::function<void(unsigned, u32, u32, std::vector<u8>&)> tamper = {})
        : first(id, bad), second(id) {
        EXPECT_TRUE(first.run());
        second.devices([this, tamper](unsigned s, u32 blk, u32 page) {
            std::vector<u8> p = first.b.pageBytes(s, blk, page);
            if (tamper && !p.empty()) tamper(s, blk, page, p);
            return p;
        });
        EXPECT_TRUE(second.build());
    }
    std::vector<u32> listed(unsigned s) {
        std::vector<u32> v;
        BadBlockMgr* m = second.scheme();
        for (u32 i = 0; i < m->BadBlockNum[s]; ++i) v.push_back(m->m_bad_blk_list[s][i].bad_blk);
        return v;
    }
};

TEST(IceraReadBack, TheBitmapPagesRestoreEachSocketsBadBlocks) {
    for (u32 id : {152u, 240u}) {
        SCOPED_TRACE(id);
        Reprogram r(id, {{}, {5, 300}, {17, 900, 901}});
        ASSERT_EQ(r.second.powerUp(), 0);
        auto* s = static_cast<ftl::IceraScheme*>(r.second.scheme());
        EXPECT_EQ(s->m_table_page_done, 3);
        EXPECT_THAT(r.listed(1), ::testing::ElementsAre(5, 300));
        EXPECT_THAT(r.listed(2), ::testing::ElementsAre(17, 900, 901));
        EXPECT_TRUE(r.listed(0).empty());
    }
}

TEST(IceraReadBack, OneFlippedBitInABitmapPageFallsBackToTheMarkScan) {
    for (u32 id : {152u, 240u}) {
        SCOPED_TRACE(id);
        (void)bench::DebugText();
        Reprogram r(id, {{}, {5}}, [](unsigned s, u32 blk, u32 page, std::vector<u8>& p) {
            if (s == 1 && blk == 2 && page == 1) p[528 * 2 + 7] ^= 0x10;  // fragment 2
        });
        r.second.powerUp();
        EXPECT_TRUE(r.second.host().eventLogContains("BB_TableAnalyzeResult ECC mismatch!\n"));
        auto* s = static_cast<ftl::IceraScheme*>(r.second.scheme());
        u8 info[1024];
        EXPECT_FALSE(s->BB_GetBadBlockInfo(info));
        if (id == 152) {
            EXPECT_THAT(bench::DebugText(), HasSubstr("dut#1 ecc mismatch while  fragment = 0x2, ecclocation = #2088"));
        }
    }
}

TEST(IceraReadBack, AHeaderBlockBadOnOneSocketIsLeftOutOfThatSocketsReadBackOnly) {
    Icera first(152, {{}, {1}}, {{"ICERA: Max BB in Header Area", 1}});
    ASSERT_TRUE(first.run());
    bench::SchemeBench second(152);
    second.setting("ICERA: Max BB in Header Area", 1);
    second.devices([&](unsigned s, u32 blk, u32 page) { return first.b.pageBytes(s, blk, page); });
    ASSERT_TRUE(second.build());
    ASSERT_EQ(second.powerUp(), 0);
    auto* s = static_cast<ftl::IceraScheme*>(second.scheme());
    u8 info[1024];
    ASSERT_TRUE(s->BB_GetBadBlockInfo(info));
    EXPECT_EQ(info[1], 0x02);
    EXPECT_EQ(info[0], 0);
}

TEST(Icera4bit, HeaderNamesTheLastBootBlockAndCarriesTheBchCode) {
    Icera t(240, {{}, {6}});
    ASSERT_TRUE(t.run());
    ASSERT_EQ(t.powerUp, 0);
    for (unsigned s : {0u, 1u}) {
        const std::vector<u8> page = t.b.pageBytes(s, 0, 0);
        ASSERT_EQ(page.size(), kPage);
        EXPECT_EQ(Le32(page, 56), Le32(page, 36)) << s;
        EXPECT_EQ(Le32(page, 56), s == 0 ? 7u : 8u);
        std::vector<u8> want = Header(t.b.imagePage(0, 0), 0, s == 0 ? std::set<u32>{} : std::set<u32>{6}, 1, true);
        icera_bch::Calculate4bitECC(want.data(), static_cast<int>(kPage), static_cast<int>(kMain));
        EXPECT_EQ(page, want) << s;
    }
}

}  // namespace
