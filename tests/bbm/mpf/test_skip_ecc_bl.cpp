// "Skip ECC BL" (261): the QMP placement with page 0 of logical block 0
// rewritten per socket (the boot loader's block table and the SmartMedia codes
// over the page), and the scheme's answers to the engine's mark questions for
// that page, down to the dumps of a whole nandprog job.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "../../ecc/test_hamming_reference.h"
#include "mpf/BBMgr_Skip_ECC_BL.h"
#include "mpf_test_util.h"

namespace {

using namespace mpftest;
using ::testing::ElementsAreArray;

constexpr u32 kMain = 2048;
constexpr u32 kPage = 2112;

/// The SmartMedia code of a 256-byte unit from the parities' definition, in the
/// page's order: LP7..LP0, LP15..LP8, CP5..CP0 with bits 1 and 0 set, all inverted.
std::vector<u8> RefCode(const u8* unit) {
    const ecctest::RefParities p = ecctest::ReferenceParities(unit, 256);
    return {static_cast<u8>(~ecctest::PackNamed(p, "LP7 LP6 LP5 LP4 LP3 LP2 LP1 LP0")),
            static_cast<u8>(~ecctest::PackNamed(p, "LP15 LP14 LP13 LP12 LP11 LP10 LP9 LP8")),
            static_cast<u8>(~ecctest::PackNamed(p, "CP5 CP4 CP3 CP2 CP1 CP0 0 0"))};
}

/// The model of the page as a socket receives it: the image's main bytes, the
/// table of logical blocks 1 to 32 (where each lands among `parts` with `bad`,
/// low byte, 0xFF for none) at bytes 8 to 39, the codes over the result.
std::vector<u8> ModelPage(const std::vector<u8>& imagePage, const std::vector<Part>& parts, const std::set<u32>& bad) {
    std::vector<u8> page(kPage, 0xFF);
    std::copy(imagePage.begin(), imagePage.begin() + kMain, page.begin());
    for (u32 log = 1; log <= 32; ++log) {
        std::optional<u32> phys;
        for (const Part& p : parts)
            if (!phys) phys = ModelBlock(bad, p, log);
        page[7 + log] = phys ? static_cast<u8>(*phys) : 0xFF;
    }
    for (u32 j = 0; j < 8; ++j) {
        const std::vector<u8> code = RefCode(page.data() + 256 * j);
        std::copy(code.begin(), code.end(), page.begin() + kMain + 4 * j);
    }
    return page;
}

std::vector<u8> Slice(const std::vector<u8>& v, u32 from, u32 n) { return {v.begin() + from, v.begin() + from + n}; }

std::vector<u8> Run(u8 first, u32 n) {
    std::vector<u8> out;
    for (u32 k = 0; k < n; ++k) out.push_back(static_cast<u8>(first + k));
    return out;
}

// --- the page ---------------------------------------------------------------------------------

struct PageCase {
    const char* name;
    std::vector<Part> parts;
    std::vector<std::vector<u32>> bad;         ///< per socket
    std::vector<std::vector<u8>> tableBytes;   ///< per socket: bytes 8 to 39 of page 0
    u32 badMax = 20;
};
class BootLoaderPage : public ::testing::TestWithParam<PageCase> {};

TEST_P(BootLoaderPage, CarriesEachSocketsBlockTableAndTheCodesOverIt) {
    const PageCase& c = GetParam();
    bench::Geometry g;
    g.blk_bad_max = c.badMax;
    bench::SchemeBench b(261, g);
    SetQmp(b, c.parts);
    for (unsigned s = 0; s < 4; ++s) b.badBlocks(s, c.bad[s]);
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    const std::vector<u8> image = b.imagePage(0, 0);
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        const std::vector<u8> got = b.pageBytes(s, 0, 0);
        ASSERT_EQ(got.size(), kPage);
        EXPECT_THAT(Slice(got, 8, 32), ElementsAreArray(c.tableBytes[s]));
        EXPECT_EQ(got, ModelPage(image, c.parts, {c.bad[s].begin(), c.bad[s].end()}));
    }
}

const std::vector<u8> kStraight = Run(1, 32);
std::vector<u8> Skipping3() {
    std::vector<u8> t = Run(1, 2);
    const std::vector<u8> rest = Run(4, 30);
    t.insert(t.end(), rest.begin(), rest.end());
    return t;
}
std::vector<u8> WithGap() {  // 1..9 in partition 1, 10..19 in no partition, 20.. in partition 2
    std::vector<u8> t = Run(1, 9);
    t.insert(t.end(), 10, 0xFF);
    const std::vector<u8> rest = Run(20, 13);
    t.insert(t.end(), rest.begin(), rest.end());
    return t;
}
std::vector<u8> Above256() {  // logical 1 on block 260 (after 259 bad blocks), then 261, ...
    return Run(0x04, 32);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BootLoaderPage,
    ::testing::Values(PageCase{"BadThreeOnSocketTwo", {{0, 99, 90}}, {{}, {}, {3}, {}},
                               {kStraight, kStraight, Skipping3(), kStraight}},
                      PageCase{"LogicalBlocksOutsideThePartitions", {{0, 9, 8}, {20, 99, 70}}, {{}, {}, {}, {}},
                               {WithGap(), WithGap(), WithGap(), WithGap()}},
                      PageCase{"BlocksPast255EnterWithTheirLowByte", {{0, 0, 1}, {1, 400, 40}},
                               {{}, Up(1, 259), {}, {}},
                               {kStraight, Above256(), kStraight, kStraight}, 300}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(BootLoaderPage, TheCodesCoverTheTableAndEveryOtherPageIsTheImagesForAllSockets) {
    bench::SchemeBench b(261);
    SetQmp(b, {{0, 99, 90}});
    b.badBlocks(2, {3});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    // Sockets with other tables get another code for unit 0 only.
    const std::vector<u8> a = b.pageBytes(0, 0, 0), c = b.pageBytes(2, 0, 0);
    EXPECT_NE(Slice(a, kMain, 3), Slice(c, kMain, 3));
    EXPECT_EQ(Slice(a, kMain + 4, 60), Slice(c, kMain + 4, 60));
    EXPECT_NE(Slice(a, kMain, 3), RefCode(b.imagePage(0, 0).data()));

    for (const auto& [blk, page] : std::vector<std::pair<u32, u32>>{{0, 1}, {0, 63}, {1, 0}, {5, 0}}) {
        b.expectPage(0, blk, page, b.imagePage(blk, page));
        b.expectPage(2, blk < 3 ? blk : blk + 1, page, b.imagePage(blk, page));
    }
    EXPECT_TRUE(b.ok()) << b.report();
    for (unsigned s = 0; s < 4; ++s) {
        ASSERT_TRUE(b.placed(s).count(1)) << s;
        EXPECT_TRUE(b.placed(s).at(1).from_image) << s;   // page 1 of block 0
        EXPECT_FALSE(b.placed(s).at(0).from_image) << s;  // page 0: the scheme's own
    }
}

TEST(BootLoaderPage, WithoutHostMemoryForItsBuffersRaises553AndWritesNoPageOfItsOwn) {
    bench::SchemeBench b(261);
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    SetQmp(b, {{0, 99, 90}});
    b.host().failAllocSize(BBMgr_Skip_ECC_BL::kTableBytes);
    ASSERT_TRUE(b.build());
    EXPECT_THAT(b.host().errorCodes(), ::testing::Contains(553u));
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    for (unsigned s = 0; s < 4; ++s) EXPECT_TRUE(b.placed(s).at(0).from_image) << s;
}

// --- the mark answers -----------------------------------------------------------------------------

TEST(BootLoaderMarks, ThePatternAnswersOnlyForThePageAndForBlockZeroOnceTheScanFollowsIt) {
    bench::SchemeBench b(261);
    SetQmp(b, {{0, 99, 90}});
    ASSERT_TRUE(b.build());
    BadBlockMgr* s = b.scheme();
    // The power-up scan: block 0 (its first question) is judged by the page's pattern, the rest not.
    s->BB_InitialHandleBBMark();
    EXPECT_TRUE(s->HasSpecialBBmark());
    EXPECT_FALSE(s->HasSpecialBBmark());
    ASSERT_EQ(b.powerUp(), 0);

    std::vector<u8> window(std::size_t(64) * kPage, 0x5A);  // block 0 of the image
    ImagePageInfo info{};
    info.beg_data_p = window.data();
    info.end_data_p = window.data() + window.size() - 1;
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_GANG;
    u8* data[4] = {nullptr, nullptr, nullptr, nullptr};
    s->PageDataGet(0, 1, mode, data, info);
    EXPECT_FALSE(s->HasSpecialBBmark()) << "an image page";
    s->PageDataGet(0, 0, mode, data, info);
    ASSERT_EQ(mode, BadBlockMgr::DATA_MODE_SET);
    // The image check of the page just handed out: marked only when spare byte 0
    // and byte 32 (the first after the codes) both differ from 0xFF.
    ASSERT_TRUE(s->HasSpecialBBmark());
    std::vector<u16> want(64, SPBBMARK_SKIP);
    want[0] = want[32] = SPBBMARK_LOW_AND;
    want[63] = SPBBMARK_END;
    EXPECT_EQ(MarkCodes(s), want);
    s->PageDataGet(0, 1, mode, data, info);
    EXPECT_FALSE(s->HasSpecialBBmark());

    // The power-down re-scan: block 0 (its first question) gets the pattern, the rest not.
    s->BB_InitialHandleBBMark();
    EXPECT_TRUE(s->HasSpecialBBmark());
    EXPECT_FALSE(s->HasSpecialBBmark());
    EXPECT_FALSE(s->HasSpecialBBmark());
    // After the power-down the next devices' block 0 again by the pattern.
    int cnt[4] = {0, 0, 0, 0};
    u32* lists[4] = {nullptr, nullptr, nullptr, nullptr};
    s->CleanUpGetBlocksToMarkBad(cnt, lists);
    s->PageDataGet(0, 1, mode, data, info);
    EXPECT_FALSE(s->HasSpecialBBmark());
    s->BB_InitialHandleBBMark();
    EXPECT_TRUE(s->HasSpecialBBmark());
}

// --- end to end ------------------------------------------------------------------------------------

namespace fs = std::filesystem;

const std::vector<Part> kJobParts{{0, 99, 90}, {100, 199, 60}};

/// One socket's dump: each partition's data on its good blocks in order, page 0
/// of block 0 as the model builds it, every other block erased.
void ExpectBootLoaderDump(const fs::path& file, const std::vector<u8>& image, const std::set<u32>& bad) {
    std::ifstream f(file, std::ios::binary);
    const std::vector<u8> dump{std::istreambuf_iterator<char>(f), {}};
    const std::size_t block = std::size_t(nandprog::kDevicePages) * kPage;
    ASSERT_EQ(dump.size(), nandprog::kDeviceBlocks * block);
    std::vector<int> want(nandprog::kDeviceBlocks, -1);
    for (const Part& p : kJobParts)
        for (u32 log = p.start; log < p.start + p.length; ++log)
            if (const auto phys = ModelBlock(bad, p, log)) want[*phys] = static_cast<int>(log);
    ASSERT_EQ(want[0], 0);
    const std::vector<u8> first = ModelPage({image.begin(), image.begin() + kPage}, kJobParts, bad);
    ASSERT_TRUE(std::equal(first.begin(), first.end(), dump.begin())) << "page 0 of block 0";
    for (u32 phys = 0; phys < nandprog::kDeviceBlocks; ++phys) {
        if (bad.count(phys)) continue;
        const u8* got = dump.data() + phys * block;
        if (want[phys] < 0) {
            ASSERT_TRUE(std::all_of(got, got + block, [](u8 v) { return v == 0xFF; })) << "block " << phys;
            continue;
        }
        const u8* src = image.data() + std::size_t(want[phys]) * block;
        const std::size_t from = phys == 0 ? kPage : 0;
        ASSERT_TRUE(std::equal(got + from, got + block, src + from)) << "block " << phys << " vs " << want[phys];
    }
}

class BootLoaderEndToEnd : public ::testing::TestWithParam<const char*> {};

TEST_P(BootLoaderEndToEnd, FourSocketsProgramVerifyAndPowerDownWithTheirOwnPage) {
    const std::vector<std::vector<u32>> bad = {{}, {3}, {1, 2, 150}, {5, 99, 100, 101}};
    nandprog::Job job = FourSocketJob(261, 200, 9, bad);
    job.fpga = nandprog::parseFpga(GetParam());
    SetQmp(job, kJobParts);
    const std::vector<u8> image = nandprog::generateImage(*job.generateBlocks, job.seed);
    const fs::path dir = fs::temp_directory_path() / ("skip_ecc_bl_" + std::string(GetParam()) + "_" +
                                                      std::to_string(::getpid()));
    std::string log;
    const nandprog::JobOutcome o = RunTo(job, dir, &log);
    // The image's mark check, the verify and the power-down re-scan all pass on every socket.
    ASSERT_EQ(nandprog::exitCode(o), 0) << log;
    EXPECT_EQ(log.find("invalid bad block mark"), std::string::npos) << log;
    EXPECT_EQ(log.find("Inconsistent Bad Block Info"), std::string::npos) << log;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        EXPECT_TRUE(o.sockets[s].pass) << log;
        ExpectBootLoaderDump(dir / ("socket" + std::to_string(s) + ".bin"), image, {bad[s].begin(), bad[s].end()});
        // The page's spare byte 0 is a code byte: as the target reads it, not 0xFF.
        std::ifstream f(dir / ("socket" + std::to_string(s) + ".bin"), std::ios::binary);
        f.seekg(kMain);
        EXPECT_NE(f.get(), 0xFF);
    }
    // The same devices come back: block 0 holds the page, not a mark, and the job passes again.
    nandprog::Job again = job;
    again.loadDir = dir.string();
    const fs::path dir2 = dir.string() + "_again";
    std::string log2;
    const nandprog::JobOutcome o2 = RunTo(again, dir2, &log2);
    EXPECT_EQ(nandprog::exitCode(o2), 0) << log2;
    EXPECT_EQ(log2.find("Block 0 is bad"), std::string::npos) << log2;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s << " reprogrammed");
        ExpectBootLoaderDump(dir2 / ("socket" + std::to_string(s) + ".bin"), image, {bad[s].begin(), bad[s].end()});
    }
    fs::remove_all(dir);
    fs::remove_all(dir2);
}

// The processor path runs the image's mark check (as the page sequencer does);
// the streaming path has none. Both re-scan at power-down.
INSTANTIATE_TEST_SUITE_P(Paths, BootLoaderEndToEnd, ::testing::Values("standard", "quick-lance"),
                         [](const auto& p) {
                             std::string n = p.param;
                             n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
                             return n;
                         });

}  // namespace
