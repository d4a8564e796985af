// "Skip with mixed ECC": the QMP placement with the device's on-chip ECC
// expected from partition 2's start on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <unistd.h>

#include "NandDevice.h"
#include "mpf/BBMgr_Skip_MixedECC.h"
#include "mpf_test_util.h"

namespace {

using namespace mpftest;

struct EccCase {
    const char* name;
    std::vector<Part> parts;
    std::vector<std::pair<int, u8>> states;  ///< logical block, expected state
};
class MixedEcc : public ::testing::TestWithParam<EccCase> {};

constexpr u8 kNoEcc = ONCHIP_ECC_NONE;
constexpr u8 kEcc = ONCHIP_ECC_EXPECTED;

TEST_P(MixedEcc, TheOnChipEccIsExpectedFromPartitionTwosStartOn) {
    bench::SchemeBench b(259);
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    SetQmp(b, GetParam().parts);
    ASSERT_TRUE(b.build());
    for (const auto& [blk, state] : GetParam().states)
        EXPECT_EQ(b.scheme()->QueryExpOnChipECCState(blk), state) << blk;
    EXPECT_FALSE(b.scheme()->HasSpecialBBmark());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MixedEcc,
    ::testing::Values(
        EccCase{"TwoPartitions",
                {{0, 99, 90}, {100, 199, 90}},
                {{0, kNoEcc}, {95, kNoEcc}, {99, kNoEcc}, {100, kEcc}, {199, kEcc}, {200, kEcc}, {1023, kEcc}}},
        EccCase{"GapBeforePartitionTwo",
                {{0, 49, 40}, {300, 399, 90}},
                {{60, kNoEcc}, {299, kNoEcc}, {300, kEcc}, {500, kEcc}}},
        EccCase{"PartitionTwoUnused", {{0, 99, 90}}, {{0, kNoEcc}, {100, kNoEcc}, {1023, kNoEcc}}},
        // A refused table has no partition 2.
        EccCase{"RefusedTable", {{0, 99, 90}, {50, 199, 90}}, {{0, kNoEcc}, {100, kNoEcc}, {1023, kNoEcc}}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(MixedEccPlacement, IsTheQmpPlacementWithTheImagePagesForAllSockets) {
    bench::SchemeBench b(259);
    SetQmp(b, {{10, 99, 80}, {100, 199, 90}});
    b.badBlocks(1, {12, 13});
    b.badBlocks(2, Up(100, 110));  // one more than the reserve of 10
    ASSERT_TRUE(b.build());
    EXPECT_THAT(Deselections(b.host()), ::testing::ElementsAreArray(Cat(Cat(Down(190, 1023), Down(90, 99)), Down(0, 9))));
    EXPECT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    b.expectMap(1, {{10, 10}, {12, 14}, {89, 91}, {100, 100}});
    b.expectMap(0, {{12, 12}, {100, 100}});
    EXPECT_THAT(b.host().eventLog(), ::testing::Contains("Not enough blocks in partition 1 on SKT 2 \n"));
    ASSERT_EQ(b.host().failReports().size(), 1u);
    EXPECT_EQ(b.host().failReports()[0].mask, 0x04);
    b.expectPage(1, 14, 3, b.imagePage(12, 3));

}

// End to end on every FPGA path: partition 1 as the image has it, every page
// from partition 2 on with the device's parity in its spare area; program and
// verify pass, and a verify that compares those spare bytes fails.
namespace fs = std::filesystem;
const std::vector<Part> kEccParts = {{0, 19, 15}, {20, 59, 35}};
constexpr u32 kEccPage = 2112;
constexpr u32 kEccBlock = 64 * kEccPage;

// The page as a device with the on-chip ECC on holds it: the parity of each
// 512-byte sector and its spare section's bytes 4 to 7 in the section's bytes 8 to 15.
std::vector<u8> WithDeviceParity(const u8* page) {
    std::vector<u8> out(page, page + kEccPage);
    for (u32 s = 0; s < 4; ++s) {
        std::vector<u8> prot(516);
        std::copy_n(page + 512 * s, 512, prot.begin());
        std::copy_n(page + 2048 + 16 * s + 4, 4, prot.begin() + 512);
        const auto code = sim::NandDevice::onChipEccCode(prot.data(), prot.size());
        std::copy(code.begin(), code.end(), out.begin() + 2048 + 16 * s + 8);
    }
    return out;
}

class MixedEccEndToEnd : public ::testing::TestWithParam<const char*> {};

TEST_P(MixedEccEndToEnd, PartitionTwoCarriesTheDevicesParityAndVerifiesWithoutItsSpare) {
    const std::vector<std::vector<u32>> bad = {{}, {3}, {25, 40}, {19}};
    nandprog::Job job = FourSocketJob(259, 60, 13, bad);
    job.fpga = nandprog::parseFpga(GetParam());
    job.set("Verify After Programming", "1");
    // Fresh devices are erased: the job programs and verifies.
    job.ops = {nandprog::Op::PowerUp, nandprog::Op::Program, nandprog::Op::Verify, nandprog::Op::PowerDown};
    SetQmp(job, kEccParts);
    const std::vector<u8> image = nandprog::generateImage(*job.generateBlocks, job.seed);
    const fs::path dir = fs::temp_directory_path() / ("mixed_ecc_" + std::string(GetParam()) + "_" +
                                                      std::to_string(::getpid()));
    std::string log;
    const nandprog::JobOutcome o = RunTo(job, dir, &log);
    ASSERT_EQ(nandprog::exitCode(o), 0) << log;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        EXPECT_TRUE(o.sockets[s].pass) << log;
        const std::vector<u8> dump = ReadFile(dir / ("socket" + std::to_string(s) + ".bin"));
        ASSERT_GE(dump.size(), std::size_t(60) * kEccBlock);
        const std::set<u32> badSet(bad[s].begin(), bad[s].end());
        for (u32 k = 0; k < kEccParts.size(); ++k) {
            const Part& p = kEccParts[k];
            for (u32 lb = p.start; lb < p.start + p.length; ++lb) {
                const auto phys = ModelBlock(badSet, p, lb);
                ASSERT_TRUE(phys.has_value()) << lb;
                for (u32 pg = 0; pg < 64; ++pg) {
                    const u8* src = image.data() + std::size_t(lb) * kEccBlock + pg * kEccPage;
                    const std::vector<u8> want = k == 0 ? std::vector<u8>(src, src + kEccPage) : WithDeviceParity(src);
                    const u8* got = dump.data() + std::size_t(*phys) * kEccBlock + pg * kEccPage;
                    ASSERT_TRUE(std::equal(want.begin(), want.end(), got)) << "block " << *phys << " page " << pg;
                }
            }
        }
    }
    // The same devices verified by the same placement without the on-chip ECC
    // expectation: its compare takes in the spare area and meets the device's parity.
    nandprog::Job plain = job;
    plain.set("Bad block handling type", "26");
    plain.loadDir = dir.string();
    plain.ops = {nandprog::Op::PowerUp, nandprog::Op::Verify, nandprog::Op::PowerDown};
    plain.sockets = 0x01;
    plain.loadSockets = 0x01;
    plain.dumpSockets = 0;
    const fs::path dir2 = dir.string() + "_plain";
    std::string log2;
    const nandprog::JobOutcome o2 = RunTo(plain, dir2, &log2);
    EXPECT_NE(nandprog::exitCode(o2), 0) << log2;
    EXPECT_FALSE(o2.sockets[0].pass) << log2;
    fs::remove_all(dir);
    fs::remove_all(dir2);
}

INSTANTIATE_TEST_SUITE_P(Paths, MixedEccEndToEnd, ::testing::Values("standard", "accelerated", "quick-lance"),
                         [](const auto& p) {
                             std::string n = p.param;
                             n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
                             return n;
                         });

}  // namespace
