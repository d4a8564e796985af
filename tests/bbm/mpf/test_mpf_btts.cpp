// "Skip MPF BTSS" (237): the partitions with their Attribute settings, the bad
// block list and status pages of block 0 with their CRC-16 and BCH codes, block
// 0 outside the partitions, the refused settings, and a nandprog job on four
// sockets checked from the dumps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>

#include "../../ecc/bch_reference.h"
#include "BBMgrHelpers.h"
#include "mpf/BBMgr_MPF_BTTS.h"
#include "mpf_test_util.h"

namespace {

using namespace mpftest;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

using u64 = std::uint64_t;
constexpr u32 kMain = 2048;
constexpr u32 kPage = 2112;

// --- an independent model of the two pages --------------------------------------------------

/// The pages' CRC one bit at a time: polynomial 0x8005, most significant bit
/// first, initial value 0x4F4E, nothing reflected or complemented.
u16 BitwiseCrc(const u8* data, std::size_t n) {
    u16 crc = 0x4F4E;
    for (std::size_t i = 0; i < n; ++i) {
        for (int k = 7; k >= 0; --k) {
            const bool in = (data[i] >> k) & 1;
            const bool top = (crc & 0x8000) != 0;
            crc = static_cast<u16>(crc << 1);
            if (in != top) crc ^= 0x8005;
        }
    }
    return crc;
}

/// The T8 parity of one 512-byte unit from the bit-serial reference (cached: most units repeat).
std::vector<u8> Parity(const u8* unit) {
    static const bchref::Bits g = bchref::PolyFromHex("115F914E07B0C138741C5C4FB23");
    static std::map<std::vector<u8>, std::vector<u8>> cache;
    std::vector<u8> key(unit, unit + 512);
    auto it = cache.find(key);
    if (it == cache.end()) {
        const bchref::Bits rem = bchref::LfsrRemainder(g, bchref::MsbFirstBits(unit, 512));
        it = cache.emplace(std::move(key), bchref::PackMsb(bchref::Bits(rem.rbegin(), rem.rend()), 13)).first;
    }
    return it->second;
}

/// The CRC low byte first at `at`, then the four units' parity at spare bytes 4, 18, 32, 46.
void Finish(std::vector<u8>& page, std::size_t crcAt) {
    const u16 crc = BitwiseCrc(page.data(), crcAt);
    page[crcAt] = static_cast<u8>(crc);
    page[crcAt + 1] = static_cast<u8>(crc >> 8);
    for (u32 q = 0; q < 4; ++q) {
        const std::vector<u8> p = Parity(page.data() + 512 * q);
        std::copy(p.begin(), p.end(), page.begin() + kMain + 4 + 14 * q);
    }
}

std::vector<u8> ModelList(const std::vector<u32>& bad) {
    std::vector<u8> page(kPage, 0xFF);
    const u8 head[] = {0xBA, 0xDD, 0xB1, 0x0C, static_cast<u8>(bad.size() >> 8), static_cast<u8>(bad.size())};
    std::copy(std::begin(head), std::end(head), page.begin());
    for (std::size_t j = 0; j < bad.size(); ++j) {
        page[6 + 2 * j] = static_cast<u8>(bad[j] >> 8);
        page[7 + 2 * j] = static_cast<u8>(bad[j]);
    }
    Finish(page, 6 + 2 * bad.size());
    return page;
}

std::vector<u8> ModelStatus(u32 n) {
    std::vector<u8> page(kPage, 0xFF);
    const u8 head[16] = {'S', 'T', 'A', 'T', static_cast<u8>(n >> 8), static_cast<u8>(n), 0, 1, 0, 1};
    std::copy(std::begin(head), std::end(head), page.begin());
    std::fill_n(page.begin() + 1266, 4, 0x00);
    Finish(page, 2020);
    return page;
}

std::vector<u8> Bytes(const u8* p, std::size_t n) { return {p, p + n}; }

// --- the CRC ----------------------------------------------------------------------------------

TEST(BttsCrc, TheTextAbcGives6B11AndTheTableFormMatchesTheBitwiseOne) {
    const u8 abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(BitwiseCrc(abc, 3), 0x6B11);
    EXPECT_EQ(Crc16Msb8005(abc, 3, 0x4F4E), 0x6B11);
    EXPECT_EQ(BBMgr_MPF_BTTS::CalcCRC(abc, 3), 0x116B) << "answered with its bytes exchanged";
    const unsigned seed = nandtest::TestSeed();
    std::mt19937 rng(seed);
    for (std::size_t n : {1u, 2u, 7u, 10u, 513u, 2020u}) {
        std::vector<u8> d(n);
        for (u8& v : d) v = static_cast<u8>(rng());
        EXPECT_EQ(BBMgr_MPF_BTTS::CalcCRC(d.data(), static_cast<u32>(n)), SwapEndian(BitwiseCrc(d.data(), n))) << n;
    }
}

// --- the pages --------------------------------------------------------------------------------

/// Partition 1 holds block 0; socket 3's bad block 0 moves logical block 0 to
/// block 1 (the framework's checks fail that socket; its pages follow the map all the same).
void SetUpPages(bench::SchemeBench& b) {
    SetQmp(b, {{0, 99, 90}, {100, 1023, 900}}, 0x00140082u);
    b.badBlocks(1, {0x123, 0x3FF});
    b.badBlocks(2, {7, 8, 500});
    b.badBlocks(3, {0});
}

TEST(BttsPages, Block0CarriesEachSocketsListThriceItsStatusPageAndThenTheImage) {
    bench::SchemeBench b(237);
    SetUpPages(b);
    ASSERT_TRUE(b.build());
    EXPECT_TRUE(b.host().errors().empty());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    EXPECT_THAT(Translate(b.scheme(), 0), ElementsAre(0u, 0u, 0u, 1u));

    // The list page's head, byte for byte.
    const std::vector<u8> list1 = b.pageBytes(1, 0, 0);
    ASSERT_EQ(list1.size(), kPage);
    const u8 head[10] = {0xBA, 0xDD, 0xB1, 0x0C, 0x00, 0x02, 0x01, 0x23, 0x03, 0xFF};
    const u16 crc1 = BitwiseCrc(head, 10);
    EXPECT_THAT(Bytes(list1.data(), 13),
                ElementsAre(0xBA, 0xDD, 0xB1, 0x0C, 0x00, 0x02, 0x01, 0x23, 0x03, 0xFF, crc1 & 0xFF, crc1 >> 8, 0xFF));
    const std::vector<u8> list0 = b.pageBytes(0, 0, 0);
    const u16 crc0 = BitwiseCrc(list0.data(), 6);
    EXPECT_THAT(Bytes(list0.data(), 9), ElementsAre(0xBA, 0xDD, 0xB1, 0x0C, 0x00, 0x00, crc0 & 0xFF, crc0 >> 8, 0xFF));
    // The status page's head.
    EXPECT_THAT(Bytes(b.pageBytes(0, 0, 3).data(), 16),
                ElementsAre('S', 'T', 'A', 'T', 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0));
    EXPECT_THAT(Bytes(b.pageBytes(2, 0, 3).data() + 4, 2), ElementsAre(0, 3));
    // The BCH bytes: unit q's parity at spare byte 4 + 14 q, the spare bytes between 0xFF.
    for (u32 q = 0; q < 4; ++q) {
        EXPECT_EQ(Bytes(list1.data() + kMain + 4 + 14 * q, 13), Parity(list1.data() + 512 * q)) << q;
        EXPECT_EQ(list1[kMain + 17 + 14 * q], 0xFF) << q;
    }
    EXPECT_THAT(Bytes(list1.data() + kMain, 4), ElementsAre(0xFF, 0xFF, 0xFF, 0xFF));

    const std::vector<std::vector<u32>> listed = {{}, {0x123, 0x3FF}, {7, 8, 500}, {0}};
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        const u32 home = s == 3 ? 1 : 0;
        for (u32 page = 0; page < 3; ++page) EXPECT_EQ(b.pageBytes(s, home, page), ModelList(listed[s])) << page;
        EXPECT_EQ(b.pageBytes(s, home, 3), ModelStatus(static_cast<u32>(listed[s].size())));
        for (u32 page = 4; page < 64; ++page) {
            const auto& placed = b.placed(s).at(u64{home} * 64 + page);
            EXPECT_TRUE(placed.from_image) << page;
            EXPECT_EQ(b.pageBytes(s, home, page), b.imagePage(0, page)) << page;
        }
    }
}

TEST(BttsPages, AreRebuiltAtEveryPowerUpEvenWhenTheChecksFailASocket) {
    bench::SchemeBench b(237);
    SetUpPages(b);
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    auto* s = static_cast<BBMgr_MPF_BTTS*>(b.scheme());
    EXPECT_EQ(Bytes(s->ListPage(0), kPage), ModelList({}));
    EXPECT_EQ(Bytes(s->ListPage(2), kPage), ModelList({7, 8, 500}));
    // 21 bad blocks, one more than allowed: the socket fails and the framework
    // keeps 20 in its list; the pages are built all the same.
    std::vector<u32> many;
    for (u32 k = 0; k < 21; ++k) many.push_back(200 + 3 * k);
    b.badBlocks(0, many);
    b.powerUp();
    EXPECT_THAT(b.host().eventLog(), Contains("To many bad blocks on Skt4, need:22 blocks"));
    many.pop_back();
    EXPECT_EQ(Bytes(s->ListPage(0), kPage), ModelList(many));
    EXPECT_EQ(Bytes(s->StatusPage(0), kPage), ModelStatus(20));
    EXPECT_EQ(Bytes(s->ListPage(1), kPage), ModelList({0x123, 0x3FF}));
}

// --- the map and the selection -----------------------------------------------------------------

TEST(BttsMap, OnlyTheDataBlocksAndBlock0AreSelectedAndEachPartitionSkipsItsOwnBadBlocks) {
    bench::SchemeBench b(237);
    SetQmp(b, {{0, 9, 5}, {20, 59, 30}}, 0u);
    b.badBlocks(0, {2, 21, 22});
    ASSERT_TRUE(b.build());
    for (u32 blk = 0; blk < 1024; ++blk)
        EXPECT_EQ(b.host().selected(1, blk), blk < 5 || (blk >= 20 && blk < 50)) << blk;
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    b.expectMap(0, {{0, 0}, {2, 3}, {4, 5}, {20, 20}, {21, 23}, {49, 52}});
    b.expectMap(1, {{0, 0}, {2, 2}, {21, 21}});
    EXPECT_EQ(Translate(b.scheme(), 15)[0], kNone);
}

TEST(BttsMap, Block0OutsideThePartitionsKeepsItsNumberOnEverySocketWhereItIsGood) {
    bench::SchemeBench b(237);
    SetQmp(b, {{1, 99, 90}}, 0u);
    b.badBlocks(2, {0, 4});
    ASSERT_TRUE(b.build());
    EXPECT_TRUE(b.host().selected(1, 0));
    ASSERT_EQ(b.powerUp(), 0);
    EXPECT_THAT(Translate(b.scheme(), 0), ElementsAre(0u, 0u, kNone, 0u));
    EXPECT_EQ(Translate(b.scheme(), 1)[0], 1u);
    EXPECT_EQ(Translate(b.scheme(), 4)[2], 5u);
    // The framework's own check fails the socket whose block 0 is bad.
    EXPECT_THAT(b.host().eventLog(), Contains("Block 0 is bad on Skt2"));
    ASSERT_EQ(b.host().failReports().size(), 1u);
    EXPECT_EQ(b.host().failReports()[0].mask, 0x04);
    b.activeMask(0x0B);  // the host switches the failed socket off
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    EXPECT_EQ(b.pageBytes(0, 0, 0), ModelList({}));
    EXPECT_EQ(b.pageBytes(0, 0, 4), b.imagePage(0, 4));
}

// --- refused settings --------------------------------------------------------------------------

struct RefusedCase {
    const char* name;
    std::vector<Part> parts;
    bench::Geometry geometry;
    const char* removed;  ///< a setting taken away (null: none)
    const char* text;
};

class BttsRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(BttsRefused, IsRefusedWith553AndNothingIsSelectedWhetherTheHostReturnsOrNot) {
    const RefusedCase& c = GetParam();
    for (auto mode : {sim::SimHost::ErrorMode::Return, sim::SimHost::ErrorMode::Throw}) {
        SCOPED_TRACE(mode == sim::SimHost::ErrorMode::Return ? "returning host" : "throwing host");
        bench::SchemeBench b(237, c.geometry);
        SetQmp(b, c.parts, 0u);
        if (c.removed != nullptr) b.host().removeSetting(c.removed);
        b.host().setErrorMode(mode);
        b.build();
        ASSERT_FALSE(b.host().errors().empty());
        EXPECT_EQ(b.host().errors()[0].code, 553u);
        EXPECT_EQ(b.host().errors()[0].file, "..\\BBMgr_MPF_BTTS");
        EXPECT_THAT(b.host().errors()[0].text.value_or(""), HasSubstr(c.text));
        for (u32 blk = 0; blk < c.geometry.dev_blocks; ++blk) ASSERT_FALSE(b.host().selected(1, blk)) << blk;
        if (b.scheme() != nullptr) {
            b.host().setErrorMode(sim::SimHost::ErrorMode::Return);
            b.powerUp();
            EXPECT_TRUE(b.program());
            EXPECT_TRUE(b.placed(0).empty());
        }
    }
}

bench::Geometry WithBadMax(u32 max) {
    bench::Geometry g;
    g.blk_bad_max = max;
    return g;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BttsRefused,
    ::testing::Values(
        RefusedCase{"MissingAttribute", {{0, 99, 90}}, {}, "QMP Partition 3 Attribute",
                    "Missing parameter: QMP Partition 3 Attribute"},
        RefusedCase{"EndPastTheDevice", {{0, 1024, 90}}, {}, nullptr, "Partition End Address exceeds device size."},
        RefusedCase{"StartAfterEnd", {{0, 99, 90}, {200, 150, 0}}, {}, nullptr,
                    "Partition Start Address is invalid value."},
        RefusedCase{"LengthAboveThePartition", {{1000, 1023, 25}}, {}, nullptr, "Partition Length is invalid value."},
        RefusedCase{"SmallPages", {{0, 99, 90}}, SmallPage(8), nullptr, "Page of 512 main and 16 spare bytes"},
        RefusedCase{"ListLongerThanItsPage", {{0, 99, 90}}, WithBadMax(1020), nullptr,
                    "holds at most 1020 blocks"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(BttsWorkSpace, BelowItsMinimumIsError545AndBlock0GetsNoPagesOfItsOwn) {
    for (auto mode : {sim::SimHost::ErrorMode::Return, sim::SimHost::ErrorMode::Throw}) {
        SCOPED_TRACE(mode == sim::SimHost::ErrorMode::Return ? "returning host" : "throwing host");
        bench::SchemeBench b(237);
        SetQmp(b, {{0, 99, 90}}, 0u);
        b.host().setWorkSpaceSize(0x41FF);
        b.host().setErrorMode(mode);
        b.build();
        ASSERT_EQ(b.host().errors().size(), 1u);
        EXPECT_EQ(b.host().errors()[0].code, 545u);
        EXPECT_EQ(b.host().errors()[0].text.value_or(""), "Work Space not large enough, check Database !!!");
        ASSERT_NE(b.scheme(), nullptr);
        EXPECT_EQ(static_cast<BBMgr_MPF_BTTS*>(b.scheme())->ListPage(0), nullptr);
        b.host().setErrorMode(sim::SimHost::ErrorMode::Return);
        ASSERT_EQ(b.powerUp(), 0);
        ASSERT_TRUE(b.program());
        EXPECT_TRUE(b.ok()) << b.report();
        EXPECT_TRUE(b.pageBytes(0, 0, 0).empty());
    }
    bench::SchemeBench exact(237);
    SetQmp(exact, {{0, 99, 90}}, 0u);
    exact.host().setWorkSpaceSize(0x4200);
    ASSERT_TRUE(exact.build());
    EXPECT_TRUE(exact.host().errors().empty());
}

TEST(BttsMemory, AHostWithoutMemoryForTheMapsIsRefusedAndNothingIsPlaced) {
    bench::SchemeBench b(237);
    SetQmp(b, {{0, 99, 90}}, 0u);
    b.host().setErrorMode(sim::SimHost::ErrorMode::Return);
    b.host().failAlloc(true);
    b.build();
    ASSERT_FALSE(b.host().errors().empty());
    EXPECT_EQ(b.host().errors().back().code, 553u);
    b.host().failAlloc(false);
    b.powerUp();
    EXPECT_THAT(Translate(b.scheme(), 0), ElementsAre(kNone, kNone, kNone, kNone));
}

// --- end to end --------------------------------------------------------------------------------

namespace fs = std::filesystem;

constexpr u32 kDumpBlocks = 128;

/// One socket's dump of blocks 0 to kDumpBlocks - 1: each partition's data on
/// its own good blocks, block 0's pages on the block logical 0 lands on,
/// everything else erased. Answers the pages the model programs (all of them
/// lie in the dump).
u64 ExpectBttsDump(const fs::path& file, const std::vector<u8>& image, const std::vector<u32>& bad,
                   const std::vector<Part>& parts) {
    std::ifstream f(file, std::ios::binary);
    const std::vector<u8> dump{std::istreambuf_iterator<char>(f), {}};
    const std::size_t block = std::size_t(nandprog::kDevicePages) * nandprog::kDevicePageBytes;
    EXPECT_EQ(dump.size(), kDumpBlocks * block);
    if (dump.size() != kDumpBlocks * block) return 0;
    const std::set<u32> badSet(bad.begin(), bad.end());
    std::vector<int> want(kDumpBlocks, -1);
    u64 pages = 0;
    for (const Part& p : parts)
        for (u32 log = p.start; log < p.start + p.length; ++log) {
            const auto phys = ModelBlock(badSet, p, log);
            EXPECT_TRUE(phys.has_value() && *phys < kDumpBlocks) << log;
            if (!phys || *phys >= kDumpBlocks) return 0;
            want[*phys] = static_cast<int>(log);
            pages += nandprog::kDevicePages;
        }
    const std::vector<u8> list = ModelList(bad), status = ModelStatus(static_cast<u32>(bad.size()));
    for (u32 phys = 0; phys < kDumpBlocks; ++phys) {
        if (badSet.count(phys)) continue;
        const u8* got = dump.data() + phys * block;
        if (want[phys] < 0) {
            EXPECT_TRUE(std::all_of(got, got + block, [](u8 v) { return v == 0xFF; })) << "block " << phys;
            continue;
        }
        const u8* src = image.data() + std::size_t(want[phys]) * block;
        const std::size_t own = want[phys] == 0 ? 4 * std::size_t(kPage) : 0;  // block 0's pages 0 to 3
        if (own != 0) {
            for (u32 page = 0; page < 4; ++page)
                EXPECT_TRUE(std::equal(got + page * kPage, got + (page + 1) * kPage, (page < 3 ? list : status).begin()))
                    << "block " << phys << " page " << page;
        }
        EXPECT_TRUE(std::equal(got + own, got + block, src + own)) << "block " << phys;
    }
    return pages;
}

TEST(BttsEndToEnd, FourSocketsGetTheirOwnListsAndTheImageOnTheirGoodBlocks) {
    const std::vector<Part> parts = {{0, 19, 16}, {20, 59, 30}, {60, 99, 32}};
    const std::vector<std::vector<u32>> bad = {{}, {1, 25}, {3, 21, 22, 23, 61}, {10, 40, 59, 99, 500}};
    nandprog::Job job;
    job.generateBlocks = 100;
    job.seed = 5;
    job.ops = nandprog::allOps();
    job.ops.erase(std::remove(job.ops.begin(), job.ops.end(), nandprog::Op::Read), job.ops.end());
    job.sockets = 0x0F;
    for (unsigned s = 0; s < 4; ++s) job.bad[s] = bad[s];
    job.set("Bad block handling type", "237");
    SetQmp(job, parts, 0u);
    job.dumpBlockCount = kDumpBlocks;  // the page counts tell that nothing was written past it
    const std::vector<u8> image = nandprog::generateImage(*job.generateBlocks, job.seed);
    const fs::path dir = fs::temp_directory_path() / ("mpf_btts_" + std::to_string(::getpid()));
    std::string log;
    const nandprog::JobOutcome o = RunTo(job, dir, &log);
    ASSERT_EQ(nandprog::exitCode(o), 0) << log;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        EXPECT_TRUE(o.sockets[s].pass);
        EXPECT_EQ(o.sockets[s].badFound, bad[s]);
        const u64 pages = ExpectBttsDump(dir / ("socket" + std::to_string(s) + ".bin"), image, bad[s], parts);
        EXPECT_EQ(o.sockets[s].pagesProgrammed, pages);
    }
    fs::remove_all(dir);
}

}  // namespace
