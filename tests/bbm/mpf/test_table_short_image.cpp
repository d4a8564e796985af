// Table schemes whose image ends long before their table blocks: the tables are
// still written (the host's window covers the device as a real host's does, and
// the blocks between the image's end and the tables stay erased), and verified.
// Each case runs nandprog on one socket with bad blocks 5 and 6 and decodes the
// table pages from the dump: the signature where the scheme puts it and the
// socket's bad blocks in the two-bit map.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Job.h"
#include "Report.h"
#include "Runner.h"
#include "mpf_test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace mpftest;

constexpr u32 kPage = nandprog::kDevicePageBytes;
constexpr u32 kBlockBytes = nandprog::kDevicePages * kPage;
constexpr u32 kFirstDumped = 896;  ///< the dump holds blocks 896 to 1023

struct TablePage {
    u32 block;            ///< physical block
    u32 page;             ///< page of the block
    u32 sigAt;            ///< byte of the signature
    const char* sig;      ///< expected bytes there
    bool map;             ///< the page holds the two-bit map from byte 0
};

struct ShortCase {
    const char* name;
    u32 id;
    u32 imageBlocks;
    std::vector<std::pair<std::string, u32>> settings;
    std::vector<TablePage> tables;
};

std::vector<std::pair<std::string, u32>> Qmp(const std::vector<Part>& parts) {
    std::vector<std::pair<std::string, u32>> out;
    for (u32 j = 0; j < 16; ++j) {
        const std::string n = "QMP Partition " + std::to_string(j + 1) + " ";
        const Part p = j < parts.size() ? parts[j] : Part{kNone, kNone, 0};
        out.push_back({n + "Start", p.start});
        out.push_back({n + "End", p.end});
        out.push_back({n + "Length", p.length});
    }
    return out;
}

template <class... More>
std::vector<std::pair<std::string, u32>> With(std::vector<std::pair<std::string, u32>> base, More... more) {
    (base.push_back(more), ...);
    return base;
}

std::vector<ShortCase> Cases() {
    using S = std::pair<std::string, u32>;
    return {
        {"Uboot184", 184, 800, With(Qmp({{0, 19, 15}, {20, 39, 12}}), S{"bad block detection", 1}),
         {{1023, 0, 512, "Bbt0", true}, {1022, 0, 512, "1tbB", true}}},
        {"Imx25_252", 252, 100, Qmp({{0, 99, 90}, {1016, 1023, 8}}),
         {{1023, 0, 512, "Bbt0", true}, {1022, 0, 512, "1tbB", true}}},
        {"Imx35_220", 220, 100, With(Qmp({{0, 99, 90}, {1020, 1023, 4}}), S{"BBT Enabled", 0}),
         {{1023, 0, 512, "Bbt0", true}, {1022, 0, 512, "1tbB", true}}},
        {"Mecc234", 234, 100, With(Qmp({{0, 99, 90}, {1020, 1023, 4}}), S{"BBT Enabled", 0}),
         {{1023, 0, 512, "Bbt0", true}, {1022, 0, 512, "1tbB", true}}},
        {"Mixed156", 156, 100, With(Qmp({{0, 99, 90}, {1020, 1023, 4}}), S{"QMP Partition 2 Style", 2}),
         {{1023, 0, 514, "Bbt0", true}, {1022, 0, 514, "1tbB", true}, {1020, 0, 514, "1tbB", true}}},
        {"LinBbt160", 160, 100, Qmp({{0, 99, 90}, {900, 1023, 4}}),
         {{900, 0, 512, "Bbt0", true}, {903, 0, 512, "Bbt0", true}}},
        {"SgBbt244", 244, 100, Qmp({{0, 99, 90}}),
         {{1023, 0, 0, "BBT", false}, {1022, 0, 0, "BBT", false}}},
        {"MbbsBch4_249", 249, 100,
         {{"ALG_MBBS: Partition 0 Start", 0}, {"ALG_MBBS: Partition 0 Length", 6}, {"ALG_MBBS: Partition 0 Size", 6},
          {"ALG_MBBS: Partition 1 Start", 20}, {"ALG_MBBS: Partition 1 Length", 60}, {"ALG_MBBS: Partition 1 Size", 80}},
         {{1023, 0, 2104, "Bbt0", true}, {1022, 0, 2104, "1tbB", true}}},
    };
}

class ShortImageTables : public ::testing::TestWithParam<ShortCase> {};

TEST_P(ShortImageTables, TheTablesAreWrittenAndTheBlocksBetweenStayErased) {
    const ShortCase& c = GetParam();
    nandprog::Job job = e2e::SchemeJob(c.id, c.imageBlocks, {}, {{5, 6}}, 7);
    job.sockets = 0x1;
    for (const auto& [name, value] : c.settings) job.set(name, std::to_string(value));
    if (c.id == 244) {
        for (u32 j = 1; j <= 16; ++j) job.set("QMP Partition " + std::to_string(j) + " Attribute", "0");
        job.badMark = {48};  // the scheme moves the engine's mark check there
    }
    // Their own mark checks see bad blocks whose first pages read 0x00 throughout.
    if (c.id == 184 || c.id == 160) job.badZeroPages = true;
    job.dumpFirstBlock = kFirstDumped;
    job.dumpBlockCount = 1024 - kFirstDumped;
    const fs::path dir = fs::temp_directory_path() / ("short_tables_" + std::string(c.name) + "_" + std::to_string(::getpid()));
    std::string log;
    const nandprog::JobOutcome o = RunTo(job, dir, &log);
    ASSERT_EQ(nandprog::exitCode(o), 0) << log;
    const std::vector<u8> dump = ReadFile(dir / "socket0.bin");
    ASSERT_EQ(dump.size(), std::size_t(1024 - kFirstDumped) * kBlockBytes);
    std::set<u32> tableBlocks;
    for (const TablePage& t : c.tables) {
        SCOPED_TRACE(::testing::Message() << "block " << t.block);
        tableBlocks.insert(t.block);
        const u8* page = dump.data() + std::size_t(t.block - kFirstDumped) * kBlockBytes + std::size_t(t.page) * kPage;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(page + t.sigAt), std::strlen(t.sig)), t.sig);
        if (t.map) {
            // Bad blocks 5 and 6: byte 1 = 0xC3, every other map byte 0xFF.
            EXPECT_EQ(page[1], 0xC3);
            for (u32 j : {0u, 2u, 100u, 255u}) EXPECT_EQ(page[j], 0xFF) << j;
        }
    }
    // Between the image's partitions and the tables: erased.
    for (u32 blk = kFirstDumped; blk < 1020; ++blk) {
        if (tableBlocks.count(blk) || (c.id == 160 && blk < 904)) continue;
        const u8* b = dump.data() + std::size_t(blk - kFirstDumped) * kBlockBytes;
        ASSERT_TRUE(std::all_of(b, b + kBlockBytes, [](u8 v) { return v == 0xFF; })) << "block " << blk;
    }
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Schemes, ShortImageTables, ::testing::ValuesIn(Cases()),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace

namespace {

// Devices that come back (`--load` of their dumps) with flipped bits in a
// table page: the read-back corrects them, so that a good block is not retired
// and the table written again is the corrected one.
struct FlipCase {
    const char* name;
    u32 id;
    std::vector<std::pair<std::string, u32>> settings;
    u32 byte;  ///< byte of page 0 of block 1023 whose two low bits are flipped
};

class FlippedTableOnLoad : public ::testing::TestWithParam<FlipCase> {};

TEST_P(FlippedTableOnLoad, IsCorrectedAndNoGoodBlockIsRetired) {
    const FlipCase& c = GetParam();
    nandprog::Job job = e2e::SchemeJob(c.id, 100, {}, {{5, 6}}, 3);
    job.sockets = 0x1;
    for (const auto& [name, value] : c.settings) job.set(name, std::to_string(value));
    job.set("bad block detection", "2");
    const fs::path dir = fs::temp_directory_path() / ("flip_load_" + std::string(c.name) + "_" + std::to_string(::getpid()));
    std::string log;
    ASSERT_EQ(nandprog::exitCode(RunTo(job, dir, &log)), 0) << log;
    const std::vector<u8> before = ReadFile(dir / "socket0.bin");
    ASSERT_EQ(before.size(), std::size_t(1024) * kBlockBytes);
    // Block 40's entry (good, 11) turned into 00 (bad) by two flipped bits.
    std::vector<u8> flipped = before;
    flipped[std::size_t(1023) * kBlockBytes + c.byte] ^= 0x03;
    // The marks are gone: only the table tells the bad blocks (no table: none found).
    for (u32 b : {5u, 6u}) std::fill_n(flipped.begin() + std::ptrdiff_t(b) * kBlockBytes, 2 * kPage, u8(0xFF));
    {
        std::ofstream f(dir / "socket0.bin", std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(flipped.data()), static_cast<std::streamsize>(flipped.size()));
    }
    std::ofstream(dir / "socket0.bad", std::ios::trunc);
    nandprog::Job again = job;
    again.loadDir = dir.string();
    const fs::path dir2 = dir.string() + "_again";
    const nandprog::JobOutcome o = RunTo(again, dir2, &log);
    ASSERT_EQ(nandprog::exitCode(o), 0) << log;
    EXPECT_EQ(o.sockets[0].badFound, (std::vector<u32>{5, 6})) << "good block 40 retired";
    const std::vector<u8> after = ReadFile(dir2 / "socket0.bin");
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(std::equal(before.begin() + std::ptrdiff_t(1023) * kBlockBytes,
                           before.begin() + std::ptrdiff_t(1023) * kBlockBytes + kPage,
                           after.begin() + std::ptrdiff_t(1023) * kBlockBytes) ||
                c.id == 249)
        << "the table written again is the first job's";
    // 249 writes its table back as read with the version raised: the map is the corrected one.
    EXPECT_EQ(after[std::size_t(1023) * kBlockBytes + c.byte], before[std::size_t(1023) * kBlockBytes + c.byte]);
    EXPECT_EQ(after[std::size_t(1023) * kBlockBytes + 1], 0xC3);
    fs::remove_all(dir);
    fs::remove_all(dir2);
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, FlippedTableOnLoad,
    ::testing::Values(
        FlipCase{"Imx25_252", 252, Qmp({{0, 99, 90}, {1016, 1023, 8}}), 10},
        FlipCase{"Imx35_220", 220, With(Qmp({{0, 99, 90}, {1016, 1023, 8}}), std::pair<std::string, u32>{"BBT Enabled", 0}), 10},
        FlipCase{"MbbsBch4_249", 249,
                 {{"ALG_MBBS: Partition 0 Start", 0}, {"ALG_MBBS: Partition 0 Length", 6},
                  {"ALG_MBBS: Partition 0 Size", 6}, {"ALG_MBBS: Partition 1 Start", 20},
                  {"ALG_MBBS: Partition 1 Length", 60}, {"ALG_MBBS: Partition 1 Size", 80}},
                 10}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
