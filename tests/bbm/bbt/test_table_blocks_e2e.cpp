// The table-block schemes end to end through nandprog on this device: four
// sockets with different factory bad blocks, each job on another data path;
// every good block of each socket's dump is compared with an independent model
// of what the target reads there (the image on the scheme's blocks, the table
// pages built from the socket's own bad blocks, every other block erased).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "../mpf/mpf_test_util.h"
#include "E2eJob.h"
#include "HammingWord16.h"
#include "bbt_ii_test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace bbt2test;

constexpr u32 kPageBytes = nandprog::kDevicePageBytes;
constexpr u32 kPages = nandprog::kDevicePages;
constexpr u32 kBlockBytes = kPages * kPageBytes;
constexpr u32 kBlocks = nandprog::kDeviceBlocks;
using Block = std::vector<u8>;

// No socket has its last block bad: "MTK Android Nand Writer 6516" writes its table there on every socket.
const std::vector<std::vector<u32>> kBad = {{}, {1, 3, 1022}, {2, 0x0123, 300, 1021, 1022}, {5, 6, 7, 12, 1000}};

/// What one socket must hold: physical block -> its bytes (others erased).
using Device = std::map<u32, Block>;

Block ImageBlock(const std::vector<u8>& image, u32 log) {
    return Block(image.begin() + std::size_t(log) * kBlockBytes, image.begin() + std::size_t(log + 1) * kBlockBytes);
}

void SetPage(Block& b, u32 page, const Page& p) { std::copy(p.begin(), p.end(), b.begin() + std::size_t(page) * kPageBytes); }

struct TableRun {
    const char* name;
    u32 id;
    const char* fpga;
    u32 imageBlocks;
    u32 maxBad;
    u32 markWord;   ///< where the engine's mark check looks (the scheme may move it)
    bool remarks;   ///< the scheme marks a block of its own: no power-down re-scan
    Device (*model)(const std::vector<u8>& image, const std::set<u32>& bad, u32 imageBlocks, u32 maxBad);
};

// "Skip BBT": the image skipping, block 0's pages the map table (E = 1024 - m entries).
Device SkipBbt(const std::vector<u8>& image, const std::set<u32>& bad, u32 imageBlocks, u32 maxBad) {
    Device d;
    for (u32 log = 0; log < imageBlocks; ++log) d[SkipModel(bad, log)] = ImageBlock(image, log);
    Block& b0 = d[SkipModel(bad, 0)];
    std::fill(b0.begin(), b0.end(), 0xFF);
    const u32 entries = kBlocks - maxBad, below = entries - static_cast<u32>(bad.size());
    for (u32 i = 0; i < below; ++i) {
        const u32 v = SkipModel(bad, i);
        const std::size_t at = std::size_t(i / 1024) * kPageBytes + 2 * (i % 1024);
        b0[at] = static_cast<u8>(v >> 8);
        b0[at + 1] = static_cast<u8>(v);
    }
    return d;
}

// "MTK Android Nand Writer 6516": the table block (logical X) on the last block.
Device Mtk6516(const std::vector<u8>& image, const std::set<u32>& bad, u32 imageBlocks, u32 maxBad) {
    Device d;
    const u32 x = std::min(kBlocks - maxBad, kBlocks);
    for (u32 log = 0; log < x && log < imageBlocks; ++log) d[SkipModel(bad, log)] = ImageBlock(image, log);
    Block t(kBlockBytes, 0xFF);
    Page mark(kPageBytes, 0xFF);
    std::memcpy(mark.data(), "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!", 41);
    mark[2048] = 0x00;  // "BB: mark position" 0
    for (u32 p : {0u, 1u, 60u, 62u}) SetPage(t, p, mark);
    Page list(kPageBytes, 0x00);
    u32 k = 0;
    for (u32 b : bad)
        for (u32 i = 0; i < 4; ++i) list[4 * k + i] = static_cast<u8>(b >> (8 * (3 - i))), k += i == 3;
    SetPage(t, 63, list);
    d[kBlocks - 1] = t;
    return d;
}

// "Skip_SG_BBT": the image skipping over 1024 - m blocks, the SG tables top-down.
Device SkipSgBbt(const std::vector<u8>& image, const std::set<u32>& bad, u32, u32 maxBad) {
    Device d;
    for (u32 log = 0; log < kBlocks - maxBad; ++log) d[SkipModel(bad, log)] = ImageBlock(image, log);
    for (u32 k = 0; k < 2; ++k) {
        Block b = ImageBlock(image, kBlocks - 1 - k);
        SetPage(b, 0, mpftest::SgHeaderPage(k, static_cast<u32>(bad.size())));
        SetPage(b, 1, mpftest::SgMapPage(bad));
        d[TopDownModel(bad, kBlocks - 1, k)] = b;
    }
    return d;
}

// "Motorola NAND": data in place or replaced from the pool, five table blocks top-down.
Device Motorola(const std::vector<u8>& image, const std::set<u32>& bad, u32, u32 maxBad) {
    Device d;
    const u32 x = kBlocks - maxBad, pool = x - 5;
    std::vector<u32> list(bad.begin(), bad.end());
    Page bbt(2048, 0xFF), bbm(2048, 0xFF);
    for (u32 j = 0; j < list.size(); ++j) {
        const u32 b = list[j];
        bbt[b / 4] = static_cast<u8>(bbt[b / 4] & ~(3u << (2 * (b % 4))));
        if (b >= pool) continue;
        u32 count = 0, r = pool;
        for (;; ++r)
            if (!bad.count(r) && count++ == j) break;
        bbm[2 * b] = static_cast<u8>(r - pool);
        bbm[2 * b + 1] = static_cast<u8>((r - pool) >> 8);
        d[r] = ImageBlock(image, b);
    }
    for (u32 log = 0; log < pool; ++log)
        if (!bad.count(log)) d[log] = ImageBlock(image, log);
    const char* markers[5] = {"fN0i", "bB0t", "t1Bb", "bB0m", "m1Bb"};
    for (u32 k = 0; k < 5; ++k) {
        Block t(kBlockBytes, 0xFF);
        const u32 pages = k < 3 ? 1 : 2;  // one table page; two map pages on this device
        for (u32 p = 0; p < pages; ++p) {
            Page pg(kPageBytes, 0xFF);
            if (p == 0) std::copy((k < 3 ? bbt : bbm).begin(), (k < 3 ? bbt : bbm).end(), pg.begin());
            for (u32 i = 0; i < 4; ++i) hamming_word16::Code3Byte(&pg[512 * i], &pg[2048 + 40 + 3 * i], 1);
            if (p == 0) {
                pg[2049] = 0x00;
                std::memcpy(&pg[kPageBytes - 4], markers[k], 4);
            }
            SetPage(t, p, pg);
        }
        d[TopDownModel(bad, kBlocks - 1, k)] = t;
    }
    return d;
}

const TableRun kRuns[] = {
    {"SkipBbt", 247, "standard", 24, 20, 0, false, &SkipBbt},
    {"Mtk6516", 238, "quick-lance", 25, 1000, 0, true, &Mtk6516},
    {"Motorola", 174, "accelerated", 24, 1000, 0, false, &Motorola},
    {"SkipSgBbt", 227, "standard", 1024, 20, 48, false, &SkipSgBbt},
};

class TableBlocksEndToEnd : public ::testing::TestWithParam<TableRun> {};

TEST_P(TableBlocksEndToEnd, EachSocketHoldsItsTablesAndTheImageWhereTheTargetLooks) {
    const TableRun& r = GetParam();
    const u32 seed = 17;
    nandprog::Job job = e2e::SchemeJob(r.id, r.imageBlocks, {{"BB: max allowed", r.maxBad}, {"BB: mark position", 0}},
                                       kBad, seed);
    job.fpga = nandprog::parseFpga(r.fpga);
    job.badMark = {r.markWord};
    if (r.remarks) job.set("Check BB Marker In DataFile", "0");
    const fs::path dir = fs::temp_directory_path() / ("bbt2_e2e_" + std::string(r.name) + "_" + std::to_string(::getpid()));
    std::string log;
    const nandprog::JobOutcome out = e2e::RunTo(job, dir, &log);
    ASSERT_EQ(nandprog::exitCode(out), 0) << log;
    const std::vector<u8> image = nandprog::generateImage(r.imageBlocks, seed);
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        EXPECT_TRUE(out.sockets[s].pass);
        EXPECT_EQ(out.sockets[s].badFound, kBad[s]);
        const std::set<u32> bad(kBad[s].begin(), kBad[s].end());
        const Device want = r.model(image, bad, r.imageBlocks, r.maxBad);
        EXPECT_EQ(e2e::DumpMismatch(e2e::ReadFile(dir / ("socket" + std::to_string(s) + ".bin")), want, bad), "");
    }
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Schemes, TableBlocksEndToEnd, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<TableRun>& p) { return std::string(p.param.name); });

}  // namespace

namespace {

TEST(TableBlocksEndToEnd, SkipInPartitionsWithTableIsRefusedOnThisDevice) {
    // Its table pages need 4096-byte pages: nothing is written.
    const nandprog::Job job = e2e::SchemeJob(183, 16, {}, kBad, 3);
    const fs::path dir = fs::temp_directory_path() / ("bbt2_e2e_refused_" + std::to_string(::getpid()));
    std::string log;
    const nandprog::JobOutcome out = e2e::RunTo(job, dir, &log);
    EXPECT_NE(nandprog::exitCode(out), 0);
    EXPECT_NE(log.find("The table pages need at least 4096 main bytes"), std::string::npos) << log;
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_EQ(out.sockets[s].pagesProgrammed, 0u) << log;
        const std::vector<u8> dump = e2e::ReadFile(dir / ("socket" + std::to_string(s) + ".bin"));
        ASSERT_EQ(dump.size(), std::size_t(kBlocks) * kBlockBytes);
        const std::set<u32> bad(kBad[s].begin(), kBad[s].end());
        for (u32 phys = 0; phys < kBlocks; ++phys) {
            if (bad.count(phys)) continue;
            const auto got = dump.begin() + std::size_t(phys) * kBlockBytes;
            ASSERT_TRUE(std::all_of(got, got + kBlockBytes, [](u8 v) { return v == 0xFF; })) << phys;
        }
    }
    fs::remove_all(dir);
}

}  // namespace
