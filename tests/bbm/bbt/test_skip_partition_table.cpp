// "Skip in Partitions with Table" (183) on the 4096-byte pages it needs (in
// the bench): the pair map and counts against a model, the table pages of the
// eight table blocks (fields and recomputed codes) for 128 and 64 pages per
// block, and the refusals: this device's pages, settings that reach past the
// device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "../mpf/mpf_test_util.h"
#include "BchSkipTable.h"
#include "bbt/BBMgr_Skip_Partition_Table.h"
#include "bbt_ii_test_util.h"

namespace {

using namespace bbt2test;

bench::Geometry Big(u32 pages) {
    bench::Geometry g;
    g.dev_blocks = g.img_blocks = 4096;
    g.pages_per_blk = pages;
    g.main_words = 4096;
    g.spare_words = 128;
    return g;
}

constexpr u32 T = 64, L = 3776, D = 112, Fr = 208, N = 4096;

/// The pair map of a socket, straight from the rule: partition 0 from 0, partition
/// 1 from T, then the free area while it stays in the device.
struct PairModel {
    std::vector<u64> map = std::vector<u64>(N, 0xFFFFFFFFu);
    u32 freePairs = 0, badCnt = 0;
    explicit PairModel(const std::set<u32>& bad) {
        const auto pairBad = [&](u64 y) { return bad.count(static_cast<u32>(y)) || bad.count(static_cast<u32>(y + 1)); };
        u64 y = 0, l = 0;
        for (const auto& [start, end] : {std::pair<u64, u64>{0, T}, {T, N - Fr}}) {
            for (l = start, y = start; l < end; l += 2, y += 2) {
                while (pairBad(y)) y += 2;
                map[l] = y;
                map[l + 1] = y + 1;
            }
        }
        while (l < N && map[T + L - 1] < N) {
            while (pairBad(y)) y += 2;
            map[l] = y;
            map[l + 1] = y + 1;
            if (y >= N) break;
            ++freePairs;
            l += 2;
            y += 2;
        }
        std::set<u32> pairs;
        for (u32 b : bad)
            if (b >= T) pairs.insert(b / 2);
        badCnt = 2 * static_cast<u32>(pairs.size());
    }
};

void Put(Page& p, u32 at, u64 v) {
    p[at] = static_cast<u8>(v), p[at + 1] = static_cast<u8>(v >> 8), p[at + 2] = 0, p[at + 3] = 0;
}

/// The table page of block T + b, page `page`, from the image page and the model.
Page TablePage(Page p, const PairModel& m, u32 b, u32 page, u32 pages) {
    const u32 q = page / 2 + (b / 2) * pages / 2;
    const auto e = [&](u64 log) { return log < N ? m.map[log] : 0xFFFFFFFFu; };
    std::vector<u32> sectors;
    if (page % 2 == 0) {
        for (u32 k = 0; k < 24; ++k) Put(p, 12 + 4 * k, e(64 + 2 * k));
        for (u32 k = 0; k < 8; ++k) Put(p, 1208 + 4 * k, e(D + 16 * q + 2 * k));
        Put(p, 1804, e((T + b) & ~1u));
        const bool freePage = (b == 6 || b == 7) && long(page / 2) == 235L - 3L * (pages / 2);
        if (freePage) {
            Put(p, 2256, m.freePairs);
            for (u32 j = 0; j < m.freePairs; ++j) Put(p, 2260 + 4 * j, e(N - Fr + 2 * j));
        }
        Put(p, 3284, N - T - m.badCnt);
        Put(p, 3288, m.badCnt);
        sectors = freePage ? std::vector<u32>{0, 1, 2, 3, 4, 5, 6, 7} : std::vector<u32>{0, 2, 3, 6};
    } else {
        for (u32 k = 0; k < 8; ++k) Put(p, 16 + 4 * k, e(D + 16 * q + 2 * k));
        sectors = {0};
    }
    for (u32 j : sectors) bch_skip_table::Ecc13B(&p[512 * j], &p[4096 + 16 * j], &p[4096 + 16 * j + 3]);
    return p;
}

void ExpectTableBlocks(bench::SchemeBench& b, unsigned s, const PairModel& m, u32 pages, u32 rewritten67) {
    SCOPED_TRACE(::testing::Message() << "socket " << s);
    for (u32 blk = 0; blk < 8; ++blk) {
        const u32 phys = static_cast<u32>(m.map[T + blk]);
        for (u32 p = 0; p < pages; ++p) {
            const bool rewritten = blk < 6 || p < rewritten67;
            const Page want = rewritten ? TablePage(b.imagePage(T + blk, p), m, blk, p, pages) : b.imagePage(T + blk, p);
            ASSERT_EQ(b.pageBytes(s, phys, p), want) << "table block " << blk << " page " << p;
        }
    }
}

TEST(SkipPartitionTable, PairMapCountsAndTablePagesWith128Pages) {
    bench::SchemeBench b(183, Big(128));
    b.imageBlocks(T + 8);
    const std::vector<std::set<u32>> bad = {{}, {T + 10}, {T + 20, T + 21, 7}, {T + 21, T + 22, 3000}};
    for (unsigned s = 0; s < 4; ++s) b.badBlocks(s, {bad[s].begin(), bad[s].end()});
    ASSERT_TRUE(b.build());
    EXPECT_TRUE(b.host().errors().empty());
    EXPECT_EQ(b.scheme()->NumBlocksProgGet(), N - Fr);
    for (u32 blk : {0u, 63u}) EXPECT_FALSE(b.host().selected(1, blk)) << blk;
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    auto* sch = static_cast<BBMgr_Skip_Partition_Table*>(b.scheme());
    const u32 wantBad[4] = {0, 2, 2, 6};
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        const PairModel m(bad[s]);
        EXPECT_EQ(sch->BadCount(s), wantBad[s]);
        EXPECT_EQ(sch->GoodCount(s), N - T - wantBad[s]);
        EXPECT_EQ(sch->FreePairs(s), m.freePairs);
        for (u32 log = 0; log < N; ++log) ASSERT_EQ(sch->MapEntry(s, log), m.map[log]) << log;
        ExpectTableBlocks(b, s, m, 128, 88);
    }
    EXPECT_EQ(sch->FreePairs(0), 104u);
    EXPECT_EQ(sch->MapEntry(1, T + 10), T + 12);  // the pair moves up by two
    EXPECT_EQ(sch->MapEntry(1, T + 9), T + 9);
    // Page 86 of T + 6 lists the free area; page 88 on is the image's.
    EXPECT_EQ(b.pageBytes(0, T + 6, 86)[2256], 104);
    EXPECT_EQ(b.pageBytes(0, T + 7, 90), b.imagePage(T + 7, 90));
}

TEST(SkipPartitionTable, With64PagesEveryPageOfTheLastTableBlocksIsRewritten) {
    bench::SchemeBench b(183, Big(64));
    b.imageBlocks(T + 8);
    b.badBlocks(2, {T + 1, T + 3000});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    for (unsigned s : {0u, 2u}) ExpectTableBlocks(b, s, PairModel(s == 2 ? std::set<u32>{T + 1, T + 3000} : std::set<u32>{}), 64, 64);
}

TEST(SkipPartitionTable, PagesAndSettingsItCannotHoldAreRefused) {
    struct Case {
        const char* what;
        bench::Geometry g;
        std::vector<std::pair<std::string, u32>> settings;
        const char* text;
    };
    const Case cases[] = {
        {"this device", bench::Geometry{}, {},
         "The table pages need at least 4096 main bytes with 16 spare bytes per 512 (this device: 2048 + 64)"},
        {"partition past the free area", Big(64), {{"SPWT:Table Partition Block Number", 3825}},
         "SPWT settings do not fit the device (4096 blocks): table partition 64 + 3825, free blocks 208, the map "
         "lists blocks up to 2159"},
        {"data pairs past the device", Big(128), {{"SPWT:Data Partition Start Block", 400}},
         "SPWT settings do not fit the device (4096 blocks): table partition 64 + 3776, free blocks 208, the map "
         "lists blocks up to 4175"},
    };
    for (const Case& c : cases) {
        for (const bool returns : {true, false}) {
            SCOPED_TRACE(::testing::Message() << c.what << (returns ? " returning" : " throwing"));
            bench::SchemeBench b(183, c.g);
            for (const auto& [name, v] : c.settings) b.setting(name, v);
            if (returns) b.host().setErrorMode(sim::SimHost::ErrorMode::Return);
            b.build();
            ASSERT_FALSE(b.host().errors().empty());
            EXPECT_EQ(b.host().errors()[0].code, 553u);
            EXPECT_EQ(b.host().errors()[0].text, c.text);
            for (u32 blk : {0u, 64u, 100u}) EXPECT_FALSE(b.host().selected(1, blk)) << blk;
        }
    }
}

}  // namespace
