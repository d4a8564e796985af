// "BBM ZIMG" and "L5000 Multiple Partition style" end to end through nandprog
// on four sockets with different factory bad blocks: every good block of each
// socket's dump against an independent model of what the target reads there
// (image data on each partition's good blocks, the table and head pages built by
// the models of zimg_l5000_model.h, every other block erased); then the dumps
// are programmed again (--load) and exactly the same bad blocks are found.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>

#include "E2eJob.h"
#include "zimg_l5000_model.h"

namespace {

namespace fs = std::filesystem;
using namespace zimgtest;

constexpr u32 kPages = nandprog::kDevicePages;
constexpr u32 kBlocks = nandprog::kDeviceBlocks;
constexpr u32 kBlockBytes = kPages * kPageBytes;
using Block = std::vector<u8>;
using Device = std::map<u32, Block>;
/// The image ends long before the table blocks: their pages 1 .. 63 stay erased.
constexpr u32 kImageBlocks = 160;

const std::vector<std::vector<u32>> kBad = {{}, {5, 1021, 1023}, {12, 14, 300, 1022}, {61, 62, 700, 1020}};

/// Logical block log of the image; past the image's end the host shows erased bytes.
Block ImageBlock(const std::vector<u8>& image, u32 log) {
    if (std::size_t(log + 1) * kBlockBytes > image.size()) return Block(kBlockBytes, 0xFF);
    return Block(image.begin() + std::size_t(log) * kBlockBytes, image.begin() + std::size_t(log + 1) * kBlockBytes);
}
void SetPage(Block& b, u32 page, const Page& p) { std::copy(p.begin(), p.end(), b.begin() + std::size_t(page) * kPageBytes); }

/// The data blocks of every partition on the socket's good blocks.
void Data(Device& d, const std::vector<u8>& image, const std::vector<Part>& parts, const std::set<u32>& bad) {
    for (const Part& p : parts)
        for (u32 l = p.start; l < p.start + p.length; ++l)
            if (const auto at = mpftest::ModelBlock(bad, p, l)) d[*at] = ImageBlock(image, l);
}

const std::vector<Part> kZimgParts = {{0, 9, 8}, {10, 59, 40}, {60, 99, 30}, {100, 1019, 40}};
constexpr u32 kVersion = 0x00020001, kTotal = 30;

Device ZimgModel(const std::vector<u8>& image, const std::set<u32>& bad) {
    Device d;
    Data(d, image, kZimgParts, bad);
    for (u32 h = 0; h < 2; ++h) {
        const Part& p = kZimgParts[1 + h];
        const std::vector<u8> head = ZimgHead(kVersion, kTotal, p, bad);
        Block b(kBlockBytes);
        for (u32 pg = 0; pg < kPages; ++pg) SetPage(b, pg, ZimgHeadPage(head, pg));
        for (u32 k = 0; k < 3; ++k) d[*mpftest::ModelBlock(bad, p, p.start + k)] = b;
    }
    for (u32 k = 0; k < 2; ++k) {
        Block b = ImageBlock(image, kBlocks - 1 - k);
        SetPage(b, 0, ZimgTablePage(bad, k == 0));
        d[*TableBlockModel(bad, k)] = b;
    }
    return d;
}

const std::vector<Part> kL5000Parts = {{0, 9, 8}, {10, 59, 40}, {60, 1019, 60}};

Device L5000Model(const std::vector<u8>& image, const std::set<u32>& bad) {
    Device d;
    Data(d, image, kL5000Parts, bad);
    Block b = ImageBlock(image, kBlocks - 1);
    SetPage(b, 0, L5000SignaturePage());
    SetPage(b, 1, L5000BadBlockPage(bad));
    d[*TableBlockModel(bad, 0)] = b;
    return d;
}

struct SchemeRun {
    const char* name;
    u32 id;
    const char* fpga;
    Device (*model)(const std::vector<u8>& image, const std::set<u32>& bad);
};

nandprog::Job MakeJob(const SchemeRun& r, const std::vector<std::vector<u32>>& bad) {
    nandprog::Job job = e2e::SchemeJob(r.id, kImageBlocks, {{"BB: mark position", 0}}, bad, 23);
    job.fpga = nandprog::parseFpga(r.fpga);
    if (r.id == 75) {
        // The sector codes take spare bytes 0 .. 6: the factory marks lie on byte 7 here.
        job.set("BB: mark position", "7");
        job.badMark = {7};
        mpftest::SetQmp(job, kZimgParts);
        job.set("ZIMG: SwVersion", std::to_string(kVersion));
        job.set("ZIMG: TotalBlocks", std::to_string(kTotal));
        job.set("bad block detection", "2");  // fresh devices: the engine's own scan after the tables' search
    } else {
        for (u32 j = 0; j < 16; ++j) {
            const std::string n = "SMP Partition " + std::to_string(j + 1) + " ";
            const Part p = j < kL5000Parts.size() ? kL5000Parts[j] : Part{mpftest::kNone, mpftest::kNone, 0};
            job.set(n + "Start", std::to_string(p.start));
            job.set(n + "End", std::to_string(p.end));
            job.set(n + "Length", std::to_string(p.length));
        }
    }
    return job;
}

void ExpectDumps(const fs::path& dir, const SchemeRun& r, const std::vector<u8>& image) {
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        const std::set<u32> bad(kBad[s].begin(), kBad[s].end());
        const Device want = r.model(image, bad);
        EXPECT_EQ(e2e::DumpMismatch(e2e::ReadFile(dir / ("socket" + std::to_string(s) + ".bin")), want, bad), "");
    }
}

const SchemeRun kRuns[] = {
    {"Zimg", 75, "standard", &ZimgModel},
    {"L5000", 117, "accelerated", &L5000Model},
};

class ZimgL5000EndToEnd : public ::testing::TestWithParam<SchemeRun> {};

TEST_P(ZimgL5000EndToEnd, DumpsHoldTheModelAndAReprogramFindsTheSameBadBlocks) {
    const SchemeRun& r = GetParam();
    const std::string tag = std::string(r.name) + "_" + std::to_string(::getpid());
    const fs::path first = fs::temp_directory_path() / ("zimg_e2e_1_" + tag);
    const fs::path second = fs::temp_directory_path() / ("zimg_e2e_2_" + tag);
    const std::vector<u8> image = nandprog::generateImage(kImageBlocks, 23);
    std::string log;
    const nandprog::JobOutcome out = e2e::RunTo(MakeJob(r, kBad), first, &log);
    ASSERT_EQ(nandprog::exitCode(out), 0) << log;
    for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(out.sockets[s].badFound, kBad[s]) << s;
    ExpectDumps(first, r, image);

    nandprog::Job again = MakeJob(r, {});
    again.bad.clear();  // the devices come from the dumps, their bad blocks with them
    again.loadDir = first.string();
    const nandprog::JobOutcome out2 = e2e::RunTo(again, second, &log);
    ASSERT_EQ(nandprog::exitCode(out2), 0) << log;
    for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(out2.sockets[s].badFound, kBad[s]) << s;
    ExpectDumps(second, r, image);
    fs::remove_all(first);
    fs::remove_all(second);
}

INSTANTIATE_TEST_SUITE_P(Schemes, ZimgL5000EndToEnd, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<SchemeRun>& p) { return std::string(p.param.name); });

}  // namespace
