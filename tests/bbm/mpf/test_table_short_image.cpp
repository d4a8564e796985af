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
