// "Skip_MX31": the image bottom-up, the device's last four logical blocks
// top-down on each socket's highest good blocks, the blocks between them
// unmapped and out of the program selection, and the boot workspace read from
// the image once and patched per socket after every power-up scan, with the
// i.MX31 controller's codes of its first three pages recomputed. Checked
// against a model written from the workspace's field offsets.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BBMgrPlatform.h"
#include "Imx31Ecc.h"
#include "Job.h"
#include "Runner.h"
#include "SchemeBench.h"
#include "TestSeed.h"
#include "dps_fixture.h"
#include "skip/BBMgr_Skip_MX31.h"

namespace {

using bench::u32;
using bench::u64;
using bench::u8;
using dpstest::Workspace;

using dpstest::kPageBytes;
using dpstest::kPages;

constexpr u32 kId = 134;
constexpr u32 kDev = 1024;
constexpr u64 kBlockBytes = u64(kPages) * kPageBytes;
constexpr u32 kWorkspaceBytes = 8 * kPageBytes;  // 0x4200
constexpr u32 kNone = 0xFFFFFFFFu;
constexpr u32 kWorkspaceBlock = kDev - 4;

/// Image bytes: a pattern with spare byte 0 erased (an image carries no bad block marks).
u8 Pattern(u64 offset) {
    if (offset % kPageBytes == 2048) return 0xFF;
    return static_cast<u8>((offset * 11 + (offset >> 12) * 3) ^ 0xA7);
}

Workspace TheWorkspace() {
    Workspace ws;
    ws.block = 0xDEAD;         // replaced by the physical block of the first block above the image's part
    ws.badCount = 0x12345678;  // replaced by the socket's count
    for (u32 j = 0; j < 16; ++j) {
        ws.kind[j] = 0xFF;  // an empty entry
        ws.entry[j] = 0x1111u * j;
    }
    const std::pair<u32, u32> used[] = {
        {0, 1},     {1, 7},     // bottom-up
        {0xFF, 7},              // an empty entry keeps its block number
        {2, 1010},              // a block between the image and the workspace: no physical block
        {3, 1023},              // a workspace block: top-down
        {4, 5000},              // past the device
        {0, 4},     {0, 1000},  // below and above bad blocks 5 and 6
    };
    for (u32 j = 0; j < std::size(used); ++j) {
        ws.kind[j] = used[j].first;
        ws.entry[j] = used[j].second;
    }
    return ws;
}

/// The image's first eight pages of the workspace block, with the workspace written in.
std::vector<u8> ImageWorkspace(const Workspace& ws = TheWorkspace()) {
    std::vector<u8> bytes(kWorkspaceBytes);
    const u64 base = u64(kWorkspaceBlock) * kBlockBytes;
    for (u32 i = 0; i < kWorkspaceBytes; ++i) bytes[i] = Pattern(base + i);
    dpstest::Write(bytes.data(), ws);
    return bytes;
}

std::function<u8(u64)> ImageWith(const Workspace& ws = TheWorkspace()) {
    auto copy = std::make_shared<std::vector<u8>>(ImageWorkspace(ws));
    return [copy](u64 offset) {
        const u64 base = u64(kWorkspaceBlock) * kBlockBytes;
        if (offset >= base && offset < base + kWorkspaceBytes) return (*copy)[offset - base];
        return Pattern(offset);
    };
}

/// Where each logical block lies on a socket: bottom-up below m_dev_blocks -
/// m_blk_bad_max, top-down for the last four, nowhere between.
u32 Placed(const std::set<u32>& bad, u32 badMax, u32 log) {
    if (log + badMax < kDev) return dpstest::Up(bad, log);
    if (log >= kDev - 4) return dpstest::TopGood(bad, kDev, kDev - log);
    return kNone;
}

/// The eight pages that a socket with bad blocks `bad` must receive.
std::vector<u8> ExpectedCopy(const std::set<u32>& bad, u32 badMax, const Workspace& ws = TheWorkspace()) {
    std::vector<u8> copy = ImageWorkspace(ws);
    u8* p = copy.data();
    dpstest::Put32(p, 52, Placed(bad, badMax, kDev - badMax - 4));
    dpstest::Put32(p, 68, static_cast<u32>(bad.size()));
    for (u32 j = 0; j < 16; ++j) {
        if (ws.kind[j] == 0xFF) continue;
        dpstest::Put32(p, 104 + 48 * j, ws.entry[j] < kDev ? Placed(bad, badMax, ws.entry[j]) : kNone);
    }
    for (u32 u = 0; u < 12; ++u) {  // the units of the first three pages
        u8* unit = p + u * dpstest::kUnitBytes;
        const u32 main = make_ecc_512byte(unit);
        unit[518] = static_cast<u8>(main);
        unit[519] = static_cast<u8>(main >> 8);
        unit[520] = static_cast<u8>(main >> 16);
        const u32 spare = make_ecc_3byte(unit + 512);
        unit[521] = static_cast<u8>(spare);
        unit[522] = static_cast<u8>(spare >> 8);
    }
    return copy;
}

const std::vector<std::set<u32>> kBad = {{1023}, {5, 6}, {}, {3, 1000, 1021}};

struct PoweredUp {
    bench::SchemeBench b;
    explicit PoweredUp(bench::Geometry g = {}) : b(kId, g) {
        b.imageGenerator(ImageWith());
        for (unsigned s = 0; s < 4; ++s) b.badBlocks(s, {kBad[s].begin(), kBad[s].end()});
    }
    bool run() { return b.build() && b.powerUp() == 0; }
};

// --- placement and selection ------------------------------------------------------------------

TEST(SkipMx31, SelectionAndPlacementOnThisDevice) {
    PoweredUp p;
    ASSERT_TRUE(p.run());
    EXPECT_TRUE(p.b.host().errors().empty());
    for (u32 b = 0; b < kDev; ++b) EXPECT_EQ(p.b.host().selected(1, b), b < 1000 || b >= 1020) << "block " << b;
    EXPECT_GE(p.b.host().commits(), 1u);
    BadBlockMgr* m = p.b.scheme();
    EXPECT_EQ(m->NumBlocksProgGet(), kDev);
    EXPECT_EQ(m->NumBlocksReadGet(), kDev);  // the unmapped blocks are in it
    for (u32 log = 0; log < kDev; ++log) {
        u32 phys[4];
        m->BlockNumTranslate(log, phys);
        for (unsigned s = 0; s < 4; ++s) ASSERT_EQ(phys[s], Placed(kBad[s], 20, log)) << "socket " << s << " logical " << log;
    }
    u32 phys[4];
    m->BlockNumTranslate(1023, phys);
    EXPECT_EQ((std::vector<u32>(phys, phys + 4)), (std::vector<u32>{1022, 1023, 1023, 1023}));
    m->BlockNumTranslate(1020, phys);
    EXPECT_EQ((std::vector<u32>(phys, phys + 4)), (std::vector<u32>{1019, 1020, 1020, 1019}));
    m->BlockNumTranslate(1004, phys);
    EXPECT_EQ((std::vector<u32>(phys, phys + 4)), (std::vector<u32>(4, kNone)));
}

// --- the workspace copies ---------------------------------------------------------------------

TEST(SkipMx31, EachSocketsCopyIsTheWorkspacePatchedForIt) {
    PoweredUp p;
    ASSERT_TRUE(p.run());
    BadBlockMgr* m = p.b.scheme();
    const auto gen = ImageWith();
    for (u32 blk = kWorkspaceBlock; blk < kDev; ++blk) {
        dpstest::BlockWindow w(blk, gen);
        for (u32 page = 0; page <= 8; ++page) {
            SCOPED_TRACE("block " + std::to_string(blk) + " page " + std::to_string(page));
            BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_GANG;
            u8* data[4] = {nullptr, nullptr, nullptr, nullptr};
            m->PageDataGet(blk, page, mode, data, w.info);
            if (page == 8) {  // the image from page 8 on
                EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_GANG);
                EXPECT_EQ(data[0], w.bytes.data() + 8 * kPageBytes);
                continue;
            }
            ASSERT_EQ(mode, BadBlockMgr::DATA_MODE_SET);
            for (unsigned s = 0; s < 4; ++s) {
                ASSERT_NE(data[s], nullptr);
                const std::vector<u8> want = ExpectedCopy(kBad[s], 20);
                ASSERT_TRUE(std::equal(data[s], data[s] + kPageBytes, want.begin() + page * kPageBytes))
                    << "socket " << s;
            }
        }
    }

    // The worked examples, from socket index 1's copy (bad blocks 5 and 6).
    u8* data[4] = {nullptr, nullptr, nullptr, nullptr};
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_GANG;
    dpstest::BlockWindow w(kWorkspaceBlock, gen);
    m->PageDataGet(kWorkspaceBlock, 0, mode, data, w.info);
    EXPECT_EQ(dpstest::Get32(data[1], 104 + 48 * 1), 9u);   // 7 passes 5 and 6
    EXPECT_EQ(dpstest::Get32(data[1], 104 + 48 * 6), 4u);   // 4 is below them
    EXPECT_EQ(dpstest::Get32(data[1], 104 + 48 * 2), 7u);   // kind 0xFF: untouched
    EXPECT_EQ(dpstest::Get32(data[1], 104 + 48 * 3), kNone);  // no physical block
    EXPECT_EQ(dpstest::Get32(data[1], 104 + 48 * 5), kNone);  // past the device
    EXPECT_EQ(std::vector<u8>(data[1] + 68, data[1] + 72), (std::vector<u8>{2, 0, 0, 0}));
    EXPECT_EQ(dpstest::Get32(data[1], 52), 1002u);  // logical block 1000 of this socket
    EXPECT_EQ(dpstest::Get32(data[0], 104 + 48 * 4), 1022u);  // 1023 top-down past bad 1023
}

TEST(SkipMx31, NewDevicesGetTheImagesWorkspaceBackBeforeTheirPatch) {
    PoweredUp p;
    ASSERT_TRUE(p.run());
    BadBlockMgr* m = p.b.scheme();
    m->NewDevicesNotify();
    const std::vector<u8> image = ImageWorkspace();
    dpstest::BlockWindow w(kWorkspaceBlock, ImageWith());
    for (u32 page = 0; page < 8; ++page) {
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_GANG;
        u8* data[4] = {nullptr, nullptr, nullptr, nullptr};
        m->PageDataGet(kDev - 1, page, mode, data, w.info);
        for (unsigned s = 0; s < 4; ++s)
            EXPECT_TRUE(std::equal(data[s], data[s] + kPageBytes, image.begin() + page * kPageBytes))
                << "socket " << s << " page " << page;
    }
    u32 phys[4];
    m->BlockNumTranslate(0, phys);
    EXPECT_EQ(phys[1], kNone);  // no placement survives the change of devices
}

// Workspaces with random fields and entries (as an image may carry anything
// there) on sockets with random bad blocks: every copy is the model's.
TEST(SkipMx31, RandomWorkspacesAndBadBlocksMatchTheModel) {
    const unsigned seed = nandtest::TestSeed();
    std::mt19937 rng(seed);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Workspace ws = TheWorkspace();
        ws.block = rng();
        for (u32 j = 0; j < 16; ++j) {
            ws.kind[j] = rng() % 3 == 0 ? 0xFFu : rng() % 8;
            ws.entry[j] = rng() % 4 == 0 ? rng() : rng() % 1100;
        }
        std::vector<std::set<u32>> bad;
        bench::SchemeBench b(kId);
        b.imageGenerator(ImageWith(ws));
        for (unsigned s = 0; s < 4; ++s) {
            bad.push_back(dpstest::RandomBadBlocks(rng, 20, kDev));
            b.badBlocks(s, {bad[s].begin(), bad[s].end()});
        }
        ASSERT_TRUE(b.build());
        ASSERT_EQ(b.powerUp(), 0);
        dpstest::BlockWindow w(kWorkspaceBlock + static_cast<u32>(round % 4), ImageWith(ws));
        for (unsigned s = 0; s < 4; ++s) {
            const std::vector<u8> want = ExpectedCopy(bad[s], 20, ws);
            for (u32 page = 0; page < 8; ++page) {
                BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_GANG;
                u8* data[4] = {nullptr, nullptr, nullptr, nullptr};
                b.scheme()->PageDataGet(w.info.beg_sector, page, mode, data, w.info);
                ASSERT_TRUE(std::equal(data[s], data[s] + kPageBytes, want.begin() + page * kPageBytes))
                    << "socket " << s << " page " << page;
            }
        }
    }
}

// Programmed through the bench with room for 1000 bad blocks: the image's 20
// lowest logical blocks, then the gap (20 to 1019, the first four of them
// mapped but not selected), then the workspace blocks.
TEST(SkipMx31, ProgramsTheImagePartAndTheWorkspaceBlocksOnly) {
    bench::Geometry g;
    g.blk_bad_max = 1000;
    PoweredUp p(g);
    ASSERT_TRUE(p.run());
    ASSERT_TRUE(p.b.program());
    EXPECT_TRUE(p.b.ok()) << p.b.report();
    std::set<u32> programmed;
    for (const auto& [log, phys] : p.b.translations()) programmed.insert(log);
    std::set<u32> want;
    for (u32 b = 0; b < 20; ++b) want.insert(b);
    for (u32 b = kWorkspaceBlock; b < kDev; ++b) want.insert(b);
    EXPECT_EQ(programmed, want);
    for (unsigned s = 0; s < 4; ++s) {
        const std::vector<u8> copy = ExpectedCopy(kBad[s], 1000);
        for (u32 log = kWorkspaceBlock; log < kDev; ++log) {
            const u32 phys = p.b.translations().at(log)[s];
            for (u32 page = 0; page < kPages; ++page) {
                const auto& placed = p.b.placed(s).at(u64(phys) * kPages + page);
                EXPECT_EQ(placed.from_image, page >= 8) << "socket " << s << " logical " << log << " page " << page;
                if (page < 8) {
                    EXPECT_TRUE(std::equal(placed.data.begin(), placed.data.end(), copy.begin() + page * kPageBytes));
                }
            }
        }
    }
}

// --- the workspace's checks -----------------------------------------------------------------

struct SignatureCase {
    std::array<u8, 4> signature;
    std::size_t errors;
};

class SkipMx31Signature : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(SkipMx31Signature, OneError40PerDifferingByte) {
    Workspace ws = TheWorkspace();
    ws.signature = GetParam().signature;
    bench::SchemeBench b(kId);
    b.imageGenerator(ImageWith(ws));
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    ASSERT_TRUE(b.build());
    const auto errors = b.host().errors();
    ASSERT_EQ(errors.size(), GetParam().errors);
    for (const auto& e : errors) {
        EXPECT_EQ(e.code, 40u);
        EXPECT_FALSE(e.text.has_value());
        EXPECT_EQ(e.file, "..\\BBMgr_Skip_MX31");
    }
}

INSTANTIATE_TEST_SUITE_P(Signatures, SkipMx31Signature,
                         ::testing::Values(SignatureCase{{0xB1, 0xB1, 0x0D, 0x40}, 0},
                                           SignatureCase{{0xB0, 0xB1, 0x0D, 0x40}, 1},
                                           SignatureCase{{0x00, 0x00, 0x0D, 0x40}, 2},
                                           SignatureCase{{0x40, 0x0D, 0xB1, 0xB1}, 4}));

struct WorkSpaceCase {
    const char* name;
    u32 workSpace;       ///< bytes of the host's work space
    std::size_t image;   ///< bytes of the host's image (0: the bench's whole image)
    u32 code;            ///< the error raised (0: none)
    const char* text;
    bool throwing;
};

class SkipMx31WorkSpace : public ::testing::TestWithParam<WorkSpaceCase> {};

// The image's workspace and the four socket copies need five workspaces of work
// space, and the image must hold the whole workspace. Without them the scheme
// writes no workspace at all (its pages are left out), and still places the image.
TEST_P(SkipMx31WorkSpace, WithoutRoomOrImageNoWorkspaceIsWritten) {
    const WorkSpaceCase& c = GetParam();
    PoweredUp p;
    p.b.host().setWorkSpaceSize(c.workSpace);
    if (c.image != 0) p.b.host().setImage(std::vector<u8>(c.image, 0xB1));
    p.b.host().setErrorMode(c.throwing ? bench::BenchHost::ErrorMode::Throw : bench::BenchHost::ErrorMode::Return);
    EXPECT_EQ(p.b.build(), c.code == 0 || !c.throwing);
    p.b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    const auto errors = p.b.host().errors();
    if (c.code == 0) {
        EXPECT_TRUE(errors.empty());
    } else {
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].code, c.code);
        EXPECT_EQ(errors[0].text.value_or(""), c.text);
        EXPECT_EQ(errors[0].thrown, c.throwing);
    }
    ASSERT_EQ(p.b.powerUp(), 0);
    dpstest::BlockWindow w(kDev - 2, ImageWith());
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_GANG;
    u8* data[4] = {nullptr, nullptr, nullptr, nullptr};
    p.b.scheme()->PageDataGet(kDev - 2, 3, mode, data, w.info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_SET);
    for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(data[s] == nullptr, c.code != 0) << "socket " << s;
    u32 phys[4];
    p.b.scheme()->BlockNumTranslate(5, phys);
    EXPECT_EQ(phys[1], 7u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SkipMx31WorkSpace,
    ::testing::Values(
        WorkSpaceCase{"ExactlyFiveWorkspaces", 5 * kWorkspaceBytes, 0, 0, "", false},
        WorkSpaceCase{"OneByteShort", 5 * kWorkspaceBytes - 1, 0, 545, "Work Space not large enough, check Database !!!", false},
        WorkSpaceCase{"OneByteShortThrowing", 5 * kWorkspaceBytes - 1, 0, 545,
                      "Work Space not large enough, check Database !!!", true},
        WorkSpaceCase{"ShortImage", 1u << 20, 4096, 552, "ImageBufGet Failed", false},
        WorkSpaceCase{"ShortImageThrowing", 1u << 20, 4096, 552, "ImageBufGet Failed", true}),
    [](const ::testing::TestParamInfo<WorkSpaceCase>& p) { return std::string(p.param.name); });

TEST(SkipMx31, WithoutMapsNothingIsPlaced) {
    PoweredUp p;
    p.b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    p.b.host().failAllocNth(2);  // the maps of socket indexes 0 to 3, in order: all four or none
    ASSERT_TRUE(p.run());
    ASSERT_EQ(p.b.host().errors().size(), 1u);
    EXPECT_EQ(p.b.host().errors()[0].code, 553u);
    for (u32 log : {0u, 7u, 1023u}) {
        u32 phys[4];
        p.b.scheme()->BlockNumTranslate(log, phys);
        EXPECT_EQ((std::vector<u32>(phys, phys + 4)), (std::vector<u32>(4, kNone))) << "logical " << log;
    }
}

struct MarkOffsetCase {
    u32 value;
    u32 pageWords;
    u32 offset;
    bool refused;
};

class SkipMx31MarkOffset : public ::testing::TestWithParam<MarkOffsetCase> {};

TEST_P(SkipMx31MarkOffset, OnlyValue1On2048WordPagesMovesTheMark) {
    const MarkOffsetCase& c = GetParam();
    bench::Geometry g;
    g.main_words = c.pageWords;
    g.spare_words = c.pageWords / 32;
    bench::SchemeBench b(kId, g);
    b.setting("Bad Block Marker Offset", c.value);
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    b.build();
    ASSERT_NE(b.scheme(), nullptr);
    EXPECT_EQ(b.scheme()->GetBadBlockMarkOffset(), c.offset);
    bool refused = false;
    for (const auto& e : b.host().errors())
        refused |= e.code == 553 && e.text.value_or("") == "Invalid setting for \"BB Marker Offset\"";
    EXPECT_EQ(refused, c.refused);
}

INSTANTIATE_TEST_SUITE_P(Values, SkipMx31MarkOffset,
                         ::testing::Values(MarkOffsetCase{1, 2048, 48, false}, MarkOffsetCase{0, 2048, 0, false},
                                           MarkOffsetCase{2, 2048, 0, false}, MarkOffsetCase{1, 512, 0, true}));

// --- end to end -------------------------------------------------------------------------------

// nandprog on four sockets with different bad blocks, with a full-size image
// that carries the workspace in logical block 1020, and room for 1000 bad
// blocks so that the image part is 20 blocks. Each socket's dump holds the
// image part on its own good blocks, the gap erased, and on its four highest
// good blocks the workspace patched for it followed by the image's pages; the
// read of socket 0 gives back its blocks and leaves the unmapped ones 0xFF,
// and no socket fails.
TEST(SkipMx31EndToEnd, EachSocketHoldsItsOwnWorkspaceAndTheReadLeavesTheGapOut) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("skip_mx31_e2e_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const auto gen = ImageWith();
    {
        std::ofstream f(dir / "mx31.img", std::ios::binary);
        std::vector<u8> block(kBlockBytes);
        for (u32 b = 0; b < kDev; ++b) {
            for (u64 i = 0; i < kBlockBytes; ++i) block[i] = gen(b * kBlockBytes + i);
            f.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
        }
    }
    const u32 badMax = 1000;
    const std::vector<std::set<u32>> bad = {{1023}, {5, 6}, {}, {2, 1019, 1021}};

    const nandprog::Job job =
        dpstest::WorkspaceJob((dir / "mx31.img").string(), kId, bad, badMax, (dir / "dump").string());
    std::ostringstream events;
    const nandprog::JobOutcome out = nandprog::runJob(job, events);
    ASSERT_EQ(nandprog::exitCode(out), 0) << nandprog::formatSummary(out) << events.str();
    EXPECT_TRUE(out.errors.empty());

    // What logical block `log` holds once programmed on a socket (empty: not programmed).
    auto programmedBlock = [&](const std::vector<u8>& copy, u32 log) {
        std::vector<u8> want;
        if (log >= 20 && log < kWorkspaceBlock) return want;
        want.resize(kBlockBytes);
        for (u64 i = 0; i < kBlockBytes; ++i) want[i] = gen(log * kBlockBytes + i);
        if (log >= kWorkspaceBlock) std::copy(copy.begin(), copy.end(), want.begin());
        return want;
    };
    std::vector<std::vector<u8>> copies;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_TRUE(out.sockets[s].pass);
        std::set<u32> b(bad[s]);
        copies.push_back(ExpectedCopy(b, badMax));
        std::map<u32, u32> holds;  // physical -> logical
        for (u32 log = 0; log < 20; ++log) holds[Placed(b, badMax, log)] = log;
        for (u32 log = kWorkspaceBlock; log < kDev; ++log) holds[Placed(b, badMax, log)] = log;
        dpstest::Dump dump(dir / "dump" / ("socket" + std::to_string(s) + ".bin"), kBlockBytes);
        for (u32 phys = 0; phys < kDev; ++phys) {
            const std::vector<u8> got = dump.block(phys);
            ASSERT_EQ(got.size(), kBlockBytes) << "physical " << phys;
            std::vector<u8> want(kBlockBytes, 0xFF);
            if (auto it = holds.find(phys); it != holds.end()) {
                want = programmedBlock(copies[s], it->second);
            } else if (b.count(phys)) {
                want[2048] = want[kPageBytes + 2048] = 0x00;  // the factory marks
            }
            ASSERT_TRUE(got == want) << "physical " << phys;
        }
    }

    dpstest::Dump read(dir / "dump" / "read.bin", kBlockBytes);
    for (u32 log = 0; log < kDev; ++log) {
        std::vector<u8> want(kBlockBytes, 0xFF);
        if (log < 20 || log >= kWorkspaceBlock) want = programmedBlock(copies[0], log);
        ASSERT_TRUE(read.block(log) == want) << "logical " << log;
    }
    fs::remove_all(dir);
}

}  // namespace
