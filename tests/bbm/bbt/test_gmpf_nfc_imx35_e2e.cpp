// "Generic MPF NFC BBT ECC" (220) end to end: nandprog programs four sockets
// with different factory bad blocks, each dump is checked against a model of
// the layout (the skip partitions, the table partition's top blocks, the two
// table pages), and the devices are then programmed again from their dumps,
// where the scheme finds the same bad blocks in its tables.
#include <gtest/gtest.h>

#include <unistd.h>

#include "../mpf/mpf_test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace mpftest;

constexpr u32 kPage = nandprog::kDevicePageBytes;
constexpr u32 kBlockBytes = nandprog::kDevicePages * kPage;
constexpr u32 kBlocks = nandprog::kDeviceBlocks;

const std::vector<Part> kParts = {{0, 19, 15}, {20, 1009, 900}, {1010, 1023, 4}};

nandprog::Job Imx35Job(const std::vector<std::vector<u32>>& bad) {
    nandprog::Job job = FourSocketJob(220, kBlocks, 11, bad);
    SetQmp(job, kParts);
    job.set("BBT Enabled", "0");
    job.set("bad block detection", "2");
    return job;
}

/// What each physical block of socket s's device must hold: the image block it
/// carries (-1: erased) and, for the two table blocks, page 0 in place of the image's.
struct Model {
    std::vector<int> image;
    std::map<u32, std::vector<u8>> page0;
};

Model Layout(const std::set<u32>& bad) {
    Model m;
    m.image.assign(kBlocks, -1);
    for (u32 j = 0; j < 2; ++j) {
        const Part& p = kParts[j];
        u32 k = 0;
        for (u32 phys = p.start; phys <= p.end && k < p.length; ++phys)
            if (!bad.count(phys)) m.image[phys] = static_cast<int>(p.start + k++);
    }
    // The table partition from its end down onto its highest good blocks.
    const Part& t = kParts[2];
    u32 k = 0;
    for (u32 phys = t.end; phys >= t.start && k < t.length; --phys) {
        if (bad.count(phys)) continue;
        m.image[phys] = static_cast<int>(t.end - k);
        if (k < 2) m.page0[phys] = RsTablePage(k == 0 ? "Bbt0" : "1tbB", bad);
        ++k;
    }
    return m;
}

void ExpectDump(const std::vector<u8>& dump, const std::vector<u8>& image, const std::set<u32>& bad) {
    ASSERT_EQ(dump.size(), std::size_t(kBlocks) * kBlockBytes);
    const Model m = Layout(bad);
    for (u32 phys = 0; phys < kBlocks; ++phys) {
        if (bad.count(phys)) continue;
        const u8* got = dump.data() + std::size_t(phys) * kBlockBytes;
        if (m.image[phys] < 0) {
            ASSERT_TRUE(std::all_of(got, got + kBlockBytes, [](u8 v) { return v == 0xFF; })) << "block " << phys;
            continue;
        }
        const u8* want = image.data() + std::size_t(m.image[phys]) * kBlockBytes;
        u32 from = 0;
        if (const auto t = m.page0.find(phys); t != m.page0.end()) {
            ASSERT_TRUE(std::equal(t->second.begin(), t->second.end(), got)) << "table page of block " << phys;
            from = kPage;
        }
        ASSERT_TRUE(std::equal(got + from, got + kBlockBytes, want + from))
            << "block " << phys << " does not hold image block " << m.image[phys];
    }
}

TEST(Imx35EndToEnd, FourSocketsMatchTheModelAndAreFoundAgainFromTheirTables) {
    // Socket 3's two top blocks are bad: its tables move down; socket 2 has a
    // run of bad blocks in the large partition.
    const std::vector<std::vector<u32>> bad = {{}, {3, 30}, {100, 101, 102, 103}, {1023, 1022, 7}};
    const fs::path first = fs::temp_directory_path() / ("imx35_e2e_1_" + std::to_string(::getpid()));
    const fs::path second = fs::temp_directory_path() / ("imx35_e2e_2_" + std::to_string(::getpid()));
    std::string log;
    const nandprog::JobOutcome o = RunTo(Imx35Job(bad), first, &log);
    ASSERT_EQ(nandprog::exitCode(o), 0) << log;
    const std::vector<u8> image = nandprog::generateImage(kBlocks, 11);
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        ExpectDump(ReadFile(first / ("socket" + std::to_string(s) + ".bin")), image,
                   std::set<u32>(bad[s].begin(), bad[s].end()));
    }

    // Again from the dumps, with the factory marks gone from them: only the
    // tables can name each socket's bad blocks.
    e2e::EraseFactoryMarks(first, bad, kBlockBytes, kPage);
    nandprog::Job again = Imx35Job({{}, {}, {}, {}});
    again.loadDir = first.string();
    const nandprog::JobOutcome o2 = RunTo(again, second, &log);
    ASSERT_EQ(nandprog::exitCode(o2), 0) << log;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        std::vector<u32> want = bad[s];
        std::sort(want.begin(), want.end());
        EXPECT_EQ(o2.sockets[s].badFound, want);
        EXPECT_TRUE(o2.sockets[s].pass);
        ExpectDump(ReadFile(second / ("socket" + std::to_string(s) + ".bin")), image,
                   std::set<u32>(bad[s].begin(), bad[s].end()));
    }
    fs::remove_all(first);
    fs::remove_all(second);
}

}  // namespace
