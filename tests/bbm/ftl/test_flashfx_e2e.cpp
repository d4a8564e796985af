// The FlashFX schemes end to end: nandprog programs, verifies and powers down
// four sockets whose devices have different factory bad blocks, and each
// socket's dump is decoded as the flash layer reads it (the map pages or the
// dBBM header found on the device) and checked against the test's model: every
// bad block's replacement holds its data, the reserve blocks are what the map
// or header says, everything else is the image.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#if NAND_HAVE_ZLIB
#include <zlib.h>
#endif

#include "E2eJob.h"
#include "MonahansCodeReference.h"
#include "flashfx_model.h"
#include "hiffs_model.h"

namespace {

namespace fs = std::filesystem;
using fxmodel::u16;
using fxmodel::u32;
using fxmodel::u8;

constexpr u32 kD = nandprog::kDeviceBlocks;
constexpr u32 kPages = nandprog::kDevicePages;
constexpr u32 kPage = nandprog::kDevicePageBytes;
constexpr u32 kMain = 2048;
constexpr std::size_t kBlock = std::size_t(kPages) * kPage;

const u8* PageAt(const std::vector<u8>& v, u32 blk, u32 page) {
    return v.data() + std::size_t(blk) * kBlock + std::size_t(page) * kPage;
}
bool Erased(const u8* p, std::size_t n) {
    return std::all_of(p, p + n, [](u8 b) { return b == 0xFF; });
}
u32 Le32(const u8* p) { return p[0] | (u32{p[1]} << 8) | (u32{p[2]} << 16) | (u32{p[3]} << 24); }
u16 Le16(const u8* p) { return static_cast<u16>(p[0] | (p[1] << 8)); }

/// A generated image of `dataBlocks` blocks followed by erased blocks up to
/// `blocks`, written to `dir`/image.bin.
struct ImageFile {
    std::vector<u8> bytes;
    fs::path path;
    ImageFile(const fs::path& dir, u32 dataBlocks, u32 blocks, u32 seed) {
        bytes = nandprog::generateImage(dataBlocks, seed);
        bytes.resize(std::size_t(blocks) * kBlock, 0xFF);
        fs::create_directories(dir);
        path = dir / "image.bin";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
    }
};

/// A job of scheme `id` on the four sockets with `bad`, on the image file.
struct JobRun {
    fs::path dir;
    nandprog::JobOutcome out;
    std::string log;
    JobRun(u32 id, const ImageFile& image, const std::vector<std::vector<u32>>& bad,
        const std::vector<std::pair<std::string, u32>>& settings, const fs::path& where) : dir(where / "dumps") {
        nandprog::Job job = e2e::SchemeJob(id, 0, settings, bad);
        job.generateBlocks.reset();
        job.image = image.path.string();
        out = e2e::RunTo(job, dir, &log);
    }
    std::vector<u8> dump(unsigned s) const { return e2e::ReadFile(dir / ("socket" + std::to_string(s) + ".bin")); }
};

/// The temporary folder of one test, removed at its end.
struct TempDir {
    fs::path path;
    explicit TempDir(const std::string& name)
        : path(fs::temp_directory_path() / ("flashfx_" + name + "_" + std::to_string(::getpid()))) {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
};

/// Whether block `log` of the image carries the device's own on-chip code (its
/// spare area then is the device's, not the image's).
using OnChip = std::function<bool(u32 log)>;

/// Block `phys` of the dump holds logical block `log` of the image.
void ExpectBlock(const std::vector<u8>& dump, const std::vector<u8>& image, u32 phys, u32 log, bool mainOnly,
                 u32 firstPage = 0) {
    for (u32 p = firstPage; p < kPages; ++p) {
        const u8* got = PageAt(dump, phys, p);
        const u8* want = PageAt(image, log, p);
        ASSERT_TRUE(std::equal(got, got + (mainOnly ? kMain : kPage), want))
            << "physical " << phys << " page " << p << " is not logical " << log;
    }
}

// --- the FlashFX 3.0 map ------------------------------------------------------------------------------

/// The two map copies as the flash layer finds them in the reserve area: the
/// blocks whose page 0 begins with the signature.
struct FoundMap {
    std::vector<u32> blocks;
    std::vector<u32> entries;
    u32 belowReserve = 0, reserve = 0;
    u16 blockSize = 0;
};

FoundMap FindMap(const std::vector<u8>& dump, u32 reserve) {
    static const u8 sig[8] = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C};
    FoundMap m;
    for (u32 b = kD - reserve; b < kD; ++b)
        if (std::equal(sig, sig + 8, PageAt(dump, b, 0))) m.blocks.push_back(b);
    if (m.blocks.empty()) return m;
    const u8* p = PageAt(dump, m.blocks[0], 0);
    // Parity-protected fields: odd parity over the whole field, the value below the parity bit.
    const u32 blocks = Le32(p + 8), res = Le16(p + 26);
    EXPECT_EQ(std::popcount(blocks) % 2, 1);
    EXPECT_EQ(std::popcount(res) % 2, 1);
    m.belowReserve = blocks & 0x7FFFFFFFu;
    m.reserve = res & 0x7FFFu;
    m.blockSize = Le16(p + 12);
    for (u32 k = 0; k < m.reserve && k < (kMain - 32) / 4; ++k) m.entries.push_back(Le32(p + 32 + 4 * k));
    return m;
}

/// What a FlashFX 3.0 socket must hold, from the model.
struct Fx3Expect {
    u32 reserve;      ///< R of the map
    u32 userBlocks;   ///< logical blocks below the map copies
    u32 regionStart = 0;  ///< the map area's start (TI); blocks below are checked by the caller
    u16 blockSize = 0x8011;
    std::function<void(const u8* page, const char* what)> spare;  ///< checks a map page's spare area
    OnChip onChip = [](u32) { return false; };
};

void ExpectFx3Dump(const std::vector<u8>& dump, const std::vector<u8>& image, const std::set<u32>& bad,
                   const fxmodel::Fx3Map& model, const Fx3Expect& e) {
    ASSERT_EQ(dump.size(), std::size_t(kD) * kBlock);
    ASSERT_TRUE(model.ok);
    const FoundMap found = FindMap(dump, e.reserve);
    ASSERT_EQ(found.blocks, (std::vector<u32>{model.firstCopy, model.firstCopy + 1}));
    EXPECT_EQ(found.reserve, e.reserve);
    EXPECT_EQ(found.belowReserve, kD - e.regionStart - e.reserve);
    EXPECT_EQ(found.blockSize, e.blockSize);
    EXPECT_EQ(found.entries, model.entries);
    for (u32 copy = 0; copy < 2; ++copy) {
        const u8* p = PageAt(dump, model.firstCopy + copy, 0);
        EXPECT_EQ(Le16(p + 14), copy == 0 ? 0x0000 : 0xFFFF) << "copy marker";
        const std::vector<u8> want =
            fxmodel::Fx3Page({kD - e.regionStart - e.reserve, e.blockSize, 0x0800, e.reserve}, copy, model.entries,
                             kMain, 64);
        EXPECT_TRUE(std::equal(p, p + kMain, want.begin())) << "main area of map copy " << copy;
        e.spare(p, copy == 0 ? "copy 0" : "copy 1");
        const bool mainOnly = e.onChip(e.userBlocks + copy);
        for (u32 page = 1; page < kPages; ++page)
            ASSERT_TRUE(Erased(PageAt(dump, model.firstCopy + copy, page), mainOnly ? kMain : kPage)) << page;
    }
    // The user area block for block, each bad block's data on its replacement.
    std::set<u32> used{model.firstCopy, model.firstCopy + 1};
    for (u32 log = e.regionStart; log < e.userBlocks; ++log) {
        const u32 phys = bad.count(log) ? model.rep.at(log) : log;
        used.insert(phys);
        ExpectBlock(dump, image, phys, log, e.onChip(log));
    }
    // Reserve blocks the map calls free are erased.
    for (u32 k = 0; k < e.reserve; ++k) {
        const u32 b = kD - 1 - k;
        if (model.entries[k] == fxmodel::kFree) {
            ASSERT_FALSE(bad.count(b)) << b;
            ASSERT_TRUE(Erased(PageAt(dump, b, 0), kBlock)) << "free reserve block " << b;
        } else if (model.entries[k] == fxmodel::kBad) {
            EXPECT_FALSE(used.count(b)) << b;
        }
    }
}

/// The spare of a map page that the flash layer leaves all FF.
void PlainSpare(const u8* page, const char* what) { EXPECT_TRUE(Erased(page + kMain, 64)) << what; }

/// The spare of a Marvell map page: the 6-byte code of sector k at 40 + 6k.
void MarvellSpare(const u8* page, const char* what) {
    std::vector<u8> want(64, 0xFF);
    for (u32 k = 0; k < 4; ++k) {
        const std::vector<u8> c = monahansref::RefMonahans6(page + 512 * k, 1);
        std::copy(c.begin(), c.end(), want.begin() + 40 + 6 * k);
    }
    EXPECT_TRUE(std::equal(want.begin(), want.end(), page + kMain)) << what;
}

const std::vector<std::vector<u32>> kBad30 = {{}, {1023}, {5, 9, 700}, {3, 1000, 1010, 1021, 1022}};

struct Fx3Case {
    const char* name;
    u32 id;
    std::function<void(const u8*, const char*)> spare;
    OnChip onChip;
    bool fromTop = false;  ///< the map placed by the walk from the top
};
class FlashFX3EndToEnd : public ::testing::TestWithParam<Fx3Case> {};

TEST_P(FlashFX3EndToEnd, FourSocketsHoldTheirOwnMapsAndReplacements) {
    const Fx3Case& c = GetParam();
    TempDir tmp(c.name);
    const ImageFile image(tmp.path, 1000, 1002, 11);
    const JobRun run(c.id, image, kBad30, {}, tmp.path);
    ASSERT_EQ(nandprog::exitCode(run.out), 0) << run.log;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        EXPECT_TRUE(run.out.sockets[s].pass);
        const std::set<u32> bad(kBad30[s].begin(), kBad30[s].end());
        ExpectFx3Dump(run.dump(s), image.bytes, bad,
                      c.fromTop ? fxmodel::ModelTop(kD, 24, bad) : fxmodel::Model30(kD, 24, bad),
                      Fx3Expect{24, 1000, 0, 0x8011, c.spare, c.onChip});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, FlashFX3EndToEnd,
    ::testing::Values(
        Fx3Case{"FlashFX30", 76, PlainSpare, [](u32) { return false; }},
        Fx3Case{"FlashFX41", 210,
                [](const u8* p, const char* what) {
                    std::vector<u8> want(64, 0xFF);
                    want[7] = 0x0F;
                    const std::vector<u8> code = fxmodel::Dcl41Code(p);
                    std::copy(code.begin(), code.end(), want.begin() + 8);
                    std::copy(code.begin(), code.end(), want.begin() + 12);
                    EXPECT_TRUE(std::equal(want.begin(), want.end(), p + kMain)) << what;
                },
                [](u32) { return false; }},
        // From block 4 on the device's own code fills the spare area: the main areas are compared.
        Fx3Case{"FlashFX41Omap", 212, [](const u8*, const char*) {}, [](u32 log) { return log >= 4; }},
        Fx3Case{"FlashFX30Marvell", 142, MarvellSpare, [](u32) { return false; }, true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(FlashFX3EndToEndRefusal, ASocketWithTooManyBadBlocksFailsAloneAndTheOthersAreProgrammed) {
    TempDir tmp("refusal");
    const ImageFile image(tmp.path, 1000, 1002, 12);
    std::vector<u32> many;
    for (u32 b = 100; b < 123; ++b) many.push_back(b);
    const std::vector<std::vector<u32>> bad = {{}, {7}, many, {1023}};
    const JobRun run(76, image, bad, {}, tmp.path);
    EXPECT_NE(nandprog::exitCode(run.out), 0);
    EXPECT_NE(run.log.find("Reserved block array too small, need:23 blocks on DUT3"), std::string::npos) << run.log;
    EXPECT_FALSE(run.out.sockets[2].pass);
    for (unsigned s : {0u, 1u, 3u}) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        EXPECT_TRUE(run.out.sockets[s].pass) << run.log;
        const std::set<u32> b(bad[s].begin(), bad[s].end());
        ExpectFx3Dump(run.dump(s), image.bytes, b, fxmodel::Model30(kD, 24, b),
                      Fx3Expect{24, 1000, 0, 0x8011, PlainSpare});
    }
}

TEST(FlashFX3EndToEndTi, TiImagesSkipTheirBadBlocksInFrontOfTheFileSystemMap) {
    TempDir tmp("ti");
    const ImageFile image(tmp.path, 1004, 1006, 13);
    const std::vector<std::vector<u32>> bad = {{}, {10, 53, 300}, {52, 60, 1022}, {164, 700, 1023}};
    const JobRun run(141, image, bad, {}, tmp.path);
    ASSERT_EQ(nandprog::exitCode(run.out), 0) << run.log;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        EXPECT_TRUE(run.out.sockets[s].pass);
        const std::set<u32> b(bad[s].begin(), bad[s].end());
        const std::vector<u8> dump = run.dump(s);
        ExpectFx3Dump(dump, image.bytes, b, fxmodel::ModelTop(kD, 20, b, 165),
                      Fx3Expect{20, 1004, 165, 0x8000, PlainSpare});
        // Each image on its region's good blocks in order; the padding erased.
        std::set<u32> images;
        for (const auto& [start, size, end] : {std::tuple{0u, 52u, 53u}, {53u, 56u, 165u}}) {
            u32 phys = start;
            for (u32 log = start; log < start + size; ++log, ++phys) {
                while (b.count(phys)) ++phys;
                ASSERT_LT(phys, end);
                images.insert(phys);
                ExpectBlock(dump, image.bytes, phys, log, false);
            }
        }
        for (u32 blk = 0; blk < 165; ++blk)
            if (!images.count(blk) && !b.count(blk)) {
                ASSERT_TRUE(Erased(PageAt(dump, blk, 0), kBlock)) << blk;
            }
    }
}

// --- the composites ------------------------------------------------------------------------------------

/// What a composite's socket must hold: the relocation or partition scheme's
/// blocks in front block for block (the test's bad blocks lie behind them),
/// the file system's part of the device at `base` with its own 4.1 map, the
/// map pages' spare bytes 0 to 7 the target's marker where the device's
/// on-chip code leaves them.
struct CompositeExpect {
    u32 base;       ///< the file system's block 0
    u32 shift;      ///< image blocks in front of its data
    u32 rearD;      ///< its device's blocks
    u32 frontEnd;   ///< logical blocks below are checked block for block
    OnChip onChip;
};

void ExpectCompositeDump(const std::vector<u8>& dump, const std::vector<u8>& image, const std::set<u32>& bad,
                         const CompositeExpect& e) {
    ASSERT_EQ(dump.size(), std::size_t(kD) * kBlock);
    std::set<u32> rearBad;
    for (u32 b : bad)
        if (b >= e.base && b < e.base + e.rearD) rearBad.insert(b - e.base);
    const u32 R = (e.rearD * 24) / 1024;
    const fxmodel::Fx3Map m = fxmodel::Model30(e.rearD, R, rearBad);
    ASSERT_TRUE(m.ok);
    // The map copies, found by their signature in the file system's reserve.
    static const u8 sig[8] = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C};
    std::vector<u32> found;
    for (u32 b = e.base + e.rearD - R; b < e.base + e.rearD; ++b)
        if (std::equal(sig, sig + 8, PageAt(dump, b, 0))) found.push_back(b);
    ASSERT_EQ(found, (std::vector<u32>{m.firstCopy + e.base, m.firstCopy + e.base + 1}));
    for (u32 copy = 0; copy < 2; ++copy) {
        const std::vector<u8> want =
            fxmodel::Fx3Page({e.rearD - R, 0x8011, 0x0800, R}, copy, m.entries, kMain, 64);
        const u8* p = PageAt(dump, found[copy], 0);
        EXPECT_TRUE(std::equal(p, p + kMain, want.begin())) << "map copy " << copy;
    }
    const u32 userEnd = e.base + e.shift + (e.rearD - R) - e.shift;
    // The relocation table takes the last page of block 0 (checked by the caller).
    for (u32 p = 0; e.frontEnd > 0 && p + 1 < kPages; ++p)
        ASSERT_TRUE(std::equal(PageAt(dump, 0, p), PageAt(dump, 0, p) + kPage, PageAt(image, 0, p))) << p;
    for (u32 log = 1; log < e.frontEnd; ++log) ExpectBlock(dump, image, log, log, e.onChip(log));
    for (u32 log = e.base + e.shift; log < userEnd; ++log) {
        const u32 b = log - e.shift - e.base;
        const u32 phys = (rearBad.count(b) ? m.rep.at(b) : b) + e.base;
        ExpectBlock(dump, image, phys, log, e.onChip(log));
    }
}

TEST(CompositeEndToEnd, MonahansAndFlashFX41ShareEachSocketsDevice) {
    TempDir tmp("mix");
    const ImageFile image(tmp.path, 996, 998, 14);
    const std::vector<std::vector<u32>> bad = {{}, {500}, {7, 300, 1016}, {1023, 1020}};
    const JobRun run(236, image, bad, {{"MON: Number of Reserved blocks", 5}}, tmp.path);
    ASSERT_EQ(nandprog::exitCode(run.out), 0) << run.log;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        EXPECT_TRUE(run.out.sockets[s].pass);
        const std::set<u32> b(bad[s].begin(), bad[s].end());
        const std::vector<u8> dump = run.dump(s);
        ExpectCompositeDump(dump, image.bytes, b, {6, 0, 1013, 6, [](u32 log) { return log >= 6; }});
        // The boot ROM's table in the last page of block 0: "NR", then every bad block of the device.
        const u8* t = PageAt(dump, 0, kPages - 1);
        EXPECT_EQ(Le16(t), 0x524E);
        ASSERT_EQ(Le16(t + 2), bad[s].size());
        std::set<u32> listed;
        for (u32 j = 0; j < bad[s].size(); ++j) listed.insert(Le16(t + 4 + 4 * j));
        EXPECT_EQ(listed, b);
    }
}

TEST(CompositeEndToEnd, QualcommPartitionsWithFlashFX41InTheLast) {
    TempDir tmp("qfx");
    const ImageFile image(tmp.path, 1022, 1024, 15);
    // The file system's reserve of 2 blocks takes no replacement: its bad blocks stay in front.
    const std::vector<std::vector<u32>> bad = {{}, {10}, {100, 899}, {3}};
    const std::vector<std::pair<std::string, u32>> settings = {
        {"QMP Max Partitions", 2},      {"QMP Data Offset", 0},       {"QMP Partition 0 Start", 0},
        {"QMP Partition 0 End", 899},   {"QMP Partition 0 Length", 890}, {"QMP Partition 1 Start", 900},
        {"QMP Partition 1 End", 1023},  {"QMP Partition 1 Length", 122}};
    const JobRun run(279, image, bad, settings, tmp.path);
    ASSERT_EQ(nandprog::exitCode(run.out), 0) << run.log;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        EXPECT_TRUE(run.out.sockets[s].pass);
        const std::set<u32> b(bad[s].begin(), bad[s].end());
        const std::vector<u8> dump = run.dump(s);
        ExpectCompositeDump(dump, image.bytes, b, {900, 0, 124, 0, [](u32) { return false; }});
        // The partition's data skip its bad blocks from its start.
        u32 phys = 0;
        for (u32 log = 0; log < 890; ++log, ++phys) {
            while (b.count(phys)) ++phys;
            ExpectBlock(dump, image.bytes, phys, log, false);
        }
        for (u32 copy = 0; copy < 2; ++copy) {
            const u8* sp = PageAt(dump, 1022 + copy, 0) + kMain;
            EXPECT_TRUE(std::equal(sp, sp + 8, std::vector<u8>{0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB}.begin()));
        }
    }
}

// --- HiFFS ---------------------------------------------------------------------------------------------------

TEST(HiffsEndToEnd, TdMapBlocksAndReplacementsOnFourSockets) {
    TempDir tmp("td");
    const ImageFile image(tmp.path, 998, 1024, 16);
    const std::vector<std::vector<u32>> bad = {{}, {10, 11}, {998, 500, 1023}, {3, 1000, 1010}};
    const JobRun run(214, image, bad, {{"BB: max allowed", 24}}, tmp.path);
    ASSERT_EQ(nandprog::exitCode(run.out), 0) << run.log;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        EXPECT_TRUE(run.out.sockets[s].pass);
        const std::set<u32> b(bad[s].begin(), bad[s].end());
        const std::vector<u8> dump = run.dump(s);
        ASSERT_EQ(dump.size(), std::size_t(kD) * kBlock);
        const hiffsmodel::TdModel m = hiffsmodel::Td(kD, 24, b);
        for (const auto& [blk, seq] : {std::pair{m.map2, 1u}, std::pair{m.map1, 0u}}) {
            const std::vector<u8> want = hiffsmodel::Sector(m.entries, seq);
            EXPECT_TRUE(std::equal(want.begin(), want.end(), PageAt(dump, blk, 0))) << "map block " << blk;
            // The map blocks' other pages are the image's (logical 998 and 999: erased here).
            EXPECT_TRUE(Erased(PageAt(dump, blk, 1), kPage));
        }
        for (u32 log = 0; log < 998; ++log) ExpectBlock(dump, image.bytes, b.count(log) ? m.rep.at(log) : log, log, false);
        // Reserve blocks that are neither map blocks nor replacements are erased.
        std::set<u32> used{m.map1, m.map2};
        for (const auto& [bb, r] : m.rep) used.insert(r);
        for (u32 blk = 998; blk < kD; ++blk)
            if (!used.count(blk) && !b.count(blk)) {
                ASSERT_TRUE(Erased(PageAt(dump, blk, 0), kBlock)) << blk;
            }
    }
}

TEST(HiffsEndToEnd, AdiBootAreaUserAreaAndMapPagesOnFourSockets) {
    TempDir tmp("adi");
    const ImageFile image(tmp.path, 998, 1000, 17);
    const std::vector<std::vector<u32>> bad = {{}, {2}, {20, 1023}, {5, 998, 300}};
    const JobRun run(163, image, bad, {{"BB: max allowed", 24}, {"HiFFS Version", 0}, {"BootCode SizeBlock", 4}},
                     tmp.path);
    ASSERT_EQ(nandprog::exitCode(run.out), 0) << run.log;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        EXPECT_TRUE(run.out.sockets[s].pass);
        const std::set<u32> b(bad[s].begin(), bad[s].end());
        const std::vector<u8> dump = run.dump(s);
        ASSERT_EQ(dump.size(), std::size_t(kD) * kBlock);
        const hiffsmodel::adi::Model m = hiffsmodel::adi::Adi(kD, 24, 2, b);
        for (u32 copy = 0; copy < 2; ++copy) {
            const std::vector<u8> want = hiffsmodel::adi::MapPage(m, copy, 0, 2);
            EXPECT_TRUE(std::equal(want.begin(), want.end(), PageAt(dump, m.mapBlocks[copy], 0))) << copy;
            EXPECT_TRUE(Erased(PageAt(dump, m.mapBlocks[copy], 1), kBlock - kPage));
        }
        for (u32 log = 0; log < 4; ++log) ExpectBlock(dump, image.bytes, m.boot[log], log, false);
        for (u32 log = 8; log < 998; ++log) ExpectBlock(dump, image.bytes, b.count(log) ? m.rep.at(log) : log, log, false);
        // The boot area's padding is not programmed.
        for (u32 blk = m.boot[3] + 1; blk < 8; ++blk)
            if (!b.count(blk)) {
                ASSERT_TRUE(Erased(PageAt(dump, blk, 0), kBlock)) << blk;
            }
    }
}

// --- ICERA ---------------------------------------------------------------------------------------------------

/// What an ICERA socket must hold: header and bitmap pages with their codes,
/// the boot copies from H and partition 1 from 16 on the good blocks in order.
void ExpectIceraDump(const std::vector<u8>& dump, const std::vector<u8>& image, const std::set<u32>& bad, bool bch4) {
    ASSERT_EQ(dump.size(), std::size_t(kD) * kBlock);
    const auto skip = [&](u32 log, u32 start) {
        u32 phys = log;
        for (;;) {
            u32 n = 0;
            for (u32 b : bad) n += b >= start && b <= phys;
            if (log + n == phys) return phys;
            phys = log + n;
        }
    };
    for (u32 h = 0; h < 4; ++h) {
        const u8* hp = PageAt(dump, h, 0);
        EXPECT_EQ(Le32(hp + 16), kD);
        EXPECT_EQ(Le32(hp + 20), h);
        for (u32 k = 0; k < 4; ++k) EXPECT_EQ(Le32(hp + 24 + 4 * k), skip(4 + k, 4)) << k;
        if (bch4) {
            EXPECT_EQ(Le32(hp + 56), skip(7, 4));
        }
        // The checksum over 4..59 by its definition.
        u32 sum = 0;
        for (u32 g = 4; g < 60; g += 4) sum += hp[g] * 256u + hp[g + 1] * 65536u + hp[g + 2];
        if (sum >= 0x10000u) sum = (sum & 0xFFFFu) | (sum >> 16);
        EXPECT_EQ(Le32(hp), ~sum);
        EXPECT_TRUE(std::equal(hp + 60, hp + kMain, PageAt(image, h, 0) + 60));
        const u8* bp = PageAt(dump, h, 1);
        for (u32 b = 0; b < kD; ++b) ASSERT_EQ((bp[b / 8] >> (b % 8)) & 1u, bad.count(b) ? 1u : 0u) << b;
        for (u32 p = 2; p < kPages; ++p)
            ASSERT_TRUE(std::equal(PageAt(dump, h, p), PageAt(dump, h, p) + kPage, PageAt(image, h, p))) << p;
    }
    for (u32 log = 4; log < 8; ++log) ExpectBlock(dump, image, skip(log, 4), log, false);
    for (u32 log = 16; log < 1004; ++log) ExpectBlock(dump, image, skip(log, 16), log, false);
}

class IceraEndToEnd : public ::testing::TestWithParam<u32> {};

TEST_P(IceraEndToEnd, ProgramThenReprogramFromTheBitmapPages) {
    {
        const u32 id = GetParam();
        TempDir tmp("icera" + std::to_string(id));
        const ImageFile image(tmp.path, 1004, 1024, 18);
        const std::vector<std::vector<u32>> bad = {{}, {5}, {20, 700}, {9, 1003, 1010}};
        // Two jobs per scheme: the blank check and the verify are left out to keep it short.
        const auto quick = [](nandprog::Job& job) {
            using nandprog::Op;
            job.ops = {Op::PowerUp, Op::IdCheck, Op::Erase, Op::Program, Op::PowerDown};
        };
        nandprog::Job job = e2e::SchemeJob(id, 0, {}, bad);
        job.generateBlocks.reset();
        job.image = image.path.string();
        quick(job);
        struct {
            fs::path dir;
            nandprog::JobOutcome out;
            std::string log;
            std::vector<u8> dump(unsigned s) const {
                return e2e::ReadFile(dir / ("socket" + std::to_string(s) + ".bin"));
            }
        } first;
        first.dir = tmp.path / "first" / "dumps";
        first.out = e2e::RunTo(job, first.dir, &first.log);
        ASSERT_EQ(nandprog::exitCode(first.out), 0) << first.log;
        for (unsigned s = 0; s < 4; ++s) {
            SCOPED_TRACE(::testing::Message() << "socket " << s);
            ExpectIceraDump(first.dump(s), image.bytes, {bad[s].begin(), bad[s].end()}, id == 240);
        }
        // Again on the dumps, the bad blocks from the bitmap pages.
        nandprog::Job again = e2e::SchemeJob(id, 0, {{"bad block detection", 1}}, {});
        again.generateBlocks.reset();
        again.image = image.path.string();
        again.loadDir = first.dir.string();
        quick(again);
        std::string log;
        const fs::path dir = tmp.path / "second";
        const nandprog::JobOutcome out = e2e::RunTo(again, dir, &log);
        ASSERT_EQ(nandprog::exitCode(out), 0) << log;
        for (unsigned s = 0; s < 4; ++s) {
            SCOPED_TRACE(::testing::Message() << "second job, socket " << s);
            EXPECT_EQ(out.sockets[s].badFound, bad[s]);
            ExpectIceraDump(e2e::ReadFile(dir / ("socket" + std::to_string(s) + ".bin")), image.bytes,
                            {bad[s].begin(), bad[s].end()}, id == 240);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, IceraEndToEnd, ::testing::Values(152u, 240u),
                         [](const auto& p) { return "Id" + std::to_string(p.param); });

// --- the dBBM header ------------------------------------------------------------------------------------

/// What one socket of a 3.3 scheme must hold.
struct DbbmExpect {
    u32 allowed;       ///< B
    u32 headerLog;     ///< the header's logical block
    bool inHighest;    ///< the header in the highest good block
    /// The header page's spare, from the page with the header's main area and the image's spare.
    std::function<std::vector<u8>(const std::vector<u8>& page)> spare;
};

void ExpectDbbmDump(const std::vector<u8>& dump, const std::vector<u8>& image, const std::set<u32>& bad,
                    const DbbmExpect& e) {
    ASSERT_EQ(dump.size(), std::size_t(kD) * kBlock);
    const u32 R = e.allowed + 2, H = 48 + 4 * R, lowReserved = kD - e.allowed;
    const fxmodel::Dbbm model =
        fxmodel::ModelDbbm(kD, e.allowed, R, bad, [&](u32 b) { return b < lowReserved && b != e.headerLog; });
    ASSERT_TRUE(model.ok);
    // The flash layer's view: the one block of the described area whose page 0 begins with the signature.
    std::vector<u32> found;
    for (u32 b = kD - R; b < kD; ++b)
        if (std::equal(PageAt(dump, b, 0), PageAt(dump, b, 0) + 8, "dBBM5.00")) found.push_back(b);
    const u32 headerBlock = e.inHighest ? model.highest : model.below;
    ASSERT_EQ(found, std::vector<u32>{headerBlock});
    const u8* hp = PageAt(dump, headerBlock, 0);
    std::vector<u8> header(hp, hp + H);
    EXPECT_EQ(Le16(hp + 20), R);
    EXPECT_EQ(Le32(hp + 24), kD - R);
    EXPECT_EQ(Le32(hp + 36) & 0xFFFFFFu, e.inHighest ? model.below : model.highest);
#if NAND_HAVE_ZLIB
    std::vector<u8> zeroed = header;
    std::fill(zeroed.begin() + 44, zeroed.begin() + 48, 0);
    EXPECT_EQ(Le32(hp + 44), static_cast<u32>(crc32(0L, zeroed.data(), static_cast<uInt>(H))));
#endif
    // The entries name the header blocks and, for every other block, the bad
    // block whose data it holds; the model's replacements, no more.
    std::map<u32, u32> replaced;  // block -> the bad block it stands for
    for (u32 k = 1; k <= R; ++k) {
        const u32 blk = kD - k, v = Le32(hp + 44 + 4 * k);
        if (blk == model.highest || blk == model.below) {
            EXPECT_EQ(v, blk | 0x10000000u) << blk;
        } else if (v != 0xFFFFFFFFu) {
            replaced[blk] = v;
        }
    }
    std::map<u32, u32> want;
    for (const auto& [b, rep] : model.rep) want[rep] = b;
    EXPECT_EQ(replaced, want);
    EXPECT_TRUE(std::all_of(hp + H, hp + kMain, [](u8 v) { return v == 0xFF; }));
    // The header page's spare area and the rest of its block: the image's header block.
    std::vector<u8> page(PageAt(image, e.headerLog, 0), PageAt(image, e.headerLog, 0) + kPage);
    std::copy(hp, hp + kMain, page.begin());
    const std::vector<u8> spare = e.spare(page);
    ASSERT_EQ(spare.size(), 64u);
    EXPECT_TRUE(std::equal(spare.begin(), spare.end(), hp + kMain)) << "header page spare";
    ExpectBlock(dump, image, headerBlock, e.headerLog, false, 1);
    // Every image block of the user area on its block or its replacement; every
    // block the image leaves out erased unless it holds a header or a replacement.
    std::set<u32> used{model.highest, model.below};
    for (u32 log = 0; log < kD; ++log) {
        if (log == e.headerLog || log >= lowReserved) continue;
        const u32 phys = bad.count(log) ? model.rep.at(log) : log;
        used.insert(phys);
        ExpectBlock(dump, image, phys, log, false);
    }
    for (u32 b = lowReserved; b < kD; ++b) {
        if (used.count(b) || bad.count(b) || replaced.count(b)) continue;
        ASSERT_TRUE(Erased(PageAt(dump, b, 0), kBlock)) << "reserved block " << b;
    }
    for (const auto& [blk, log] : replaced) {
        if (log >= lowReserved && !bad.count(blk)) {
            EXPECT_TRUE(Erased(PageAt(dump, blk, 0), kBlock)) << blk;
        }
    }
}

const std::vector<std::vector<u32>> kBad33 = {{}, {1023}, {7, 300, 1010}, {2, 1003, 1004, 1022}};

struct DbbmCase {
    const char* name;
    u32 id;
    std::vector<std::pair<std::string, u32>> settings;
    DbbmExpect expect;
};
class FlashFX33EndToEnd : public ::testing::TestWithParam<DbbmCase> {};

TEST_P(FlashFX33EndToEnd, FourSocketsHoldTheirOwnHeadersAndReplacements) {
    const DbbmCase& c = GetParam();
    TempDir tmp(c.name);
    const ImageFile image(tmp.path, kD, kD, 13);
    const JobRun run(c.id, image, kBad33, c.settings, tmp.path);
    ASSERT_EQ(nandprog::exitCode(run.out), 0) << run.log;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        EXPECT_TRUE(run.out.sockets[s].pass);
        ExpectDbbmDump(run.dump(s), image.bytes, {kBad33[s].begin(), kBad33[s].end()}, c.expect);
    }
}

std::vector<u8> ImageSpare(const std::vector<u8>& page) { return {page.begin() + kMain, page.end()}; }

INSTANTIATE_TEST_SUITE_P(
    Schemes, FlashFX33EndToEnd,
    ::testing::Values(
        // The job's "BB: max allowed" (20) sets B.
        DbbmCase{"FlashFX33", 206, {}, {20, 1022, false, ImageSpare}},
        DbbmCase{"FlashFX33Bcm5892", 208, {},
                 {20, 1022, false,
                  [](const std::vector<u8>& page) { return fxmodel::HeaderSpare(page, kMain, fxmodel::kBcm2048, 32, 32); }}},
        DbbmCase{"FlashFXTera", 263, {{"ECC store from", 36}, {"BB: max allowed", 25}},
                 {25, 1023, true,
                  [](const std::vector<u8>& page) { return fxmodel::HeaderSpare(page, kMain, fxmodel::kTera2048, 36, 0); }}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
