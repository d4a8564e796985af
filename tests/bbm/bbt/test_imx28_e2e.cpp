// "Generic MPF NFC IMX28 BBT" end to end: nandprog programs four sockets with
// different factory bad blocks from an image that carries an FCB and a DBBT
// page; each dump is checked against the independent page model: the boot
// partitions in place (bad blocks left alone), the DBBT header and list pages
// per socket in blocks 4 to 7, the chip-ID page, every other block erased. The
// dumps are then reprogrammed with --load and the DBBT read back gives exactly
// the same bad blocks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "DeviceFiles.h"
#include "E2eJob.h"
#include "Imx28Reference.h"

namespace {

namespace fs = std::filesystem;
using imx28ref::Bytes;
using u32 = std::uint32_t;
using u8 = std::uint8_t;

constexpr u32 kPage = 2112;
constexpr u32 kBlockBytes = 64 * kPage;
constexpr u32 kImageBlocks = 64;
constexpr u32 kChipIdBlock = 100;
const char* const kSignature = "IMX28 END TO END";
const std::vector<std::vector<u32>> kBad = {{}, {5}, {2, 9, 30}, {4, 6, 40, 41, 500}};

Bytes PageOf(const Bytes& image, u32 blk, u32 pg) {
    const auto at = image.begin() + std::ptrdiff_t(blk) * kBlockBytes + std::ptrdiff_t(pg) * kPage;
    return Bytes(at, at + kPage);
}

/// The generated image with a valid FCB in page 0 of block 0 and "DBBT" in page 0 of block 4.
Bytes BootImage() {
    Bytes image = nandprog::generateImage(kImageBlocks, 28);
    Bytes fcb = PageOf(image, 0, 0);
    imx28ref::MakeFcb(fcb);
    std::copy(fcb.begin(), fcb.end(), image.begin());
    std::copy_n("DBBT", 4, image.begin() + 4 * kBlockBytes + 14);
    return image;
}

nandprog::Job Imx28Job(const fs::path& imageFile) {
    nandprog::Job job = e2e::FourSocketJob(kImageBlocks, kBad, 28);
    job.generateBlocks.reset();
    job.image = imageFile.string();
    job.set("Bad block handling type", "281");
    job.set("bad block detection", "2");
    job.set("iMX DBBT Create?", "1");
    job.set("ChipID-Programming", "1");
    job.set("ChipID-Sector", std::to_string(kChipIdBlock));
    job.setText("SIGNATURE", kSignature);
    const u32 parts[2][3] = {{0, 7, 8}, {8, 63, 50}};
    for (u32 j = 0; j < 16; ++j) {
        const std::string n = "QMP Partition " + std::to_string(j + 1) + " ";
        job.set(n + "Start", std::to_string(j < 2 ? parts[j][0] : 0xFFFFFFFFu));
        job.set(n + "End", std::to_string(j < 2 ? parts[j][1] : 0xFFFFFFFFu));
        job.set(n + "Length", std::to_string(j < 2 ? parts[j][2] : 0u));
    }
    return job;
}

/// What the model puts on a good physical block of a socket with `bad` (empty: erased).
Bytes ModelBlock(const Bytes& image, u32 phys, const std::vector<u32>& bad) {
    Bytes erased(kBlockBytes, 0xFF);
    if (phys == kChipIdBlock) {
        // Past the image: the host's window is erased there, the signature goes in.
        const Bytes page0 = imx28ref::ChipId(Bytes(kPage, 0xFF), kSignature);
        std::copy(page0.begin(), page0.end(), erased.begin());
        return erased;
    }
    if (phys >= 58) return {};  // past the data of partition 1
    Bytes block(image.begin() + std::ptrdiff_t(phys) * kBlockBytes, image.begin() + std::ptrdiff_t(phys + 1) * kBlockBytes);
    if (phys >= 4 && phys < 8) {
        const Bytes head = imx28ref::DbbtHeader(PageOf(image, 4, 0), bad);
        std::copy(head.begin(), head.end(), block.begin());
        if (!bad.empty()) {
            const Bytes list = imx28ref::DbbtList(bad);
            std::copy(list.begin(), list.end(), block.begin() + 4 * kPage);
        }
    }
    return block;
}

TEST(Imx28EndToEnd, FourSocketsHoldTheirDbbtAndReprogrammingReadsItBack) {
    const std::string tag = std::to_string(::getpid());
    const fs::path imageFile = fs::temp_directory_path() / ("imx28_e2e_" + tag + ".bin");
    const Bytes image = BootImage();
    {
        std::ofstream f(imageFile, std::ios::binary);
        f.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    }
    const fs::path dir = fs::temp_directory_path() / ("imx28_e2e_" + tag);
    std::string log;
    const nandprog::JobOutcome out = e2e::RunTo(Imx28Job(imageFile), dir, &log);
    ASSERT_EQ(nandprog::exitCode(out), 0) << log;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        EXPECT_TRUE(out.sockets[s].pass);
        EXPECT_EQ(out.sockets[s].badFound, kBad[s]);
        const std::set<u32> bad(kBad[s].begin(), kBad[s].end());
        const Bytes dump = e2e::ReadFile(dir / ("socket" + std::to_string(s) + ".bin"));
        ASSERT_EQ(dump.size(), std::size_t(1024) * kBlockBytes);
        for (u32 phys = 0; phys < 1024; ++phys) {
            if (bad.count(phys)) continue;
            const auto got = dump.begin() + std::ptrdiff_t(phys) * kBlockBytes;
            const Bytes want = ModelBlock(image, phys, kBad[s]);
            if (want.empty()) {
                ASSERT_TRUE(std::all_of(got, got + kBlockBytes, [](u8 v) { return v == 0xFF; })) << "block " << phys;
                continue;
            }
            const auto diff = std::mismatch(want.begin(), want.end(), got);
            ASSERT_TRUE(diff.first == want.end()) << "block " << phys << " page " << (diff.first - want.begin()) / kPage
                                                  << " byte " << (diff.first - want.begin()) % kPage;
        }
    }

    // Reprogrammed from the dumps: the bad blocks come from the DBBT read back.
    nandprog::Job again = Imx28Job(imageFile);
    again.loadDir = dir.string();
    const fs::path dir2 = fs::temp_directory_path() / ("imx28_e2e_again_" + tag);
    const nandprog::JobOutcome out2 = e2e::RunTo(again, dir2, &log, false);
    ASSERT_EQ(nandprog::exitCode(out2), 0) << log;
    EXPECT_NE(log.find("DBBT-Table found in Dut: 1"), std::string::npos) << log;
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_TRUE(out2.sockets[s].pass) << s;
        EXPECT_EQ(out2.sockets[s].badFound, kBad[s]) << s;
        EXPECT_EQ(e2e::ReadFile(dir2 / ("socket" + std::to_string(s) + ".bin")),
                  e2e::ReadFile(dir / ("socket" + std::to_string(s) + ".bin")))
            << s;
    }
    fs::remove_all(dir);
    fs::remove_all(dir2);
    fs::remove(imageFile);
}

}  // namespace
