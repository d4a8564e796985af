// The replacement-table schemes end to end through nandprog on this device:
// four sockets with different bad blocks, the whole device's image; each
// socket's dump is checked block by block against a model of where the
// target finds every image block (the replacement rule and table pages of
// rtable_test_util.h), and the table is decoded from the dump. "RBALGE25" and
// "RBALGE22" need larger devices and are refused before anything is written.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "E2eJob.h"
#include "rtable_test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace rtabletest;

constexpr u32 kPage = nandprog::kDevicePageBytes;
constexpr u32 kBlockBytes = nandprog::kDevicePages * kPage;
constexpr u32 kBlocks = nandprog::kDeviceBlocks;

struct JobRun {
    nandprog::JobOutcome outcome;
    std::vector<u8> image;
    fs::path dir;
    std::string log;
};

/// A job of scheme `id` with an image of `imageBlocks` blocks (the blocks the
/// scheme places: the host hands the engine no page past the image, so the
/// image reaches the table blocks).
JobRun RunScheme(u32 id, u32 imageBlocks, const std::vector<std::vector<u32>>& bad, const std::string& tag,
                 const std::vector<std::pair<std::string, u32>>& settings = {}) {
    JobRun r;
    const nandprog::Job job = e2e::SchemeJob(id, imageBlocks, settings, bad, 7);
    r.dir = fs::temp_directory_path() / ("rtable_e2e_" + tag + "_" + std::to_string(::getpid()));
    r.outcome = e2e::RunTo(job, r.dir, &r.log);
    r.image = nandprog::generateImage(imageBlocks, 7);
    return r;
}

/// What one socket's device must hold: the physical block of every
/// programmed logical block, and page 0 (and the other pages) of the copies.
struct Expected {
    std::map<u32, u32> place;  // logical -> physical
    std::map<u32, u32> copies;  // physical copy -> its logical table block
    Page table;
    std::optional<Page> blank;  // the copies' other pages (else the image's)
};

void ExpectDump(const JobRun& r, unsigned s, const std::set<u32>& bad, const Expected& e) {
    SCOPED_TRACE(::testing::Message() << "socket " << s);
    const std::vector<u8> dump = e2e::ReadFile(r.dir / ("socket" + std::to_string(s) + ".bin"));
    ASSERT_EQ(dump.size(), std::size_t(kBlocks) * kBlockBytes);
    std::map<u32, u32> owner;  // physical -> logical
    for (const auto& [log, phys] : e.place) {
        ASSERT_FALSE(bad.count(phys)) << "logical " << log << " on bad block " << phys;
        ASSERT_TRUE(owner.emplace(phys, log).second) << "two logical blocks on " << phys;
    }
    for (u32 phys = 0; phys < kBlocks; ++phys) {
        if (bad.count(phys)) continue;
        const u8* got = dump.data() + std::size_t(phys) * kBlockBytes;
        const auto copy = e.copies.find(phys);
        if (copy != e.copies.end()) {
            ASSERT_TRUE(std::equal(e.table.begin(), e.table.end(), got)) << "table page on " << phys;
            for (u32 p = 1; p < nandprog::kDevicePages; ++p) {
                const u8* want = e.blank ? e.blank->data()
                                         : r.image.data() + std::size_t(copy->second) * kBlockBytes + std::size_t(p) * kPage;
                ASSERT_TRUE(std::equal(want, want + kPage, got + std::size_t(p) * kPage)) << phys << " page " << p;
            }
            continue;
        }
        const auto it = owner.find(phys);
        if (it == owner.end()) {
            ASSERT_TRUE(std::all_of(got, got + kBlockBytes, [](u8 v) { return v == 0xFF; }))
                << "physical " << phys << " should be erased";
        } else {
            const u8* src = r.image.data() + std::size_t(it->second) * kBlockBytes;
            ASSERT_TRUE(std::equal(src, src + kBlockBytes, got)) << "physical " << phys << " holds logical " << it->second;
        }
    }
}

/// Reads the {bad, replacement} pairs back from a table page: 16-bit little
/// endian pairs from byte 4 or 32-bit ones from byte 12 (big-endian or in sectors).
std::map<u32, u32> Decode(const std::vector<u8>& dump, u32 phys, int form, u32 count) {
    const u8* p = dump.data() + std::size_t(phys) * kBlockBytes;
    const auto at = [&](u32 t) { return form == 2 ? p[528 * (t / 512) + t % 512] : p[t]; };
    std::map<u32, u32> pairs;
    for (u32 i = 0; i < count; ++i) {
        u32 b = 0, rep = 0;
        if (form == 0) {
            b = at(4 + 4 * i) | (at(5 + 4 * i) << 8);
            rep = at(6 + 4 * i) | (at(7 + 4 * i) << 8);
        } else {
            for (u32 k = 0; k < 4; ++k) {
                const u32 sh = form == 1 ? 8 * (3 - k) : 8 * k;
                b |= u32{at(12 + 8 * i + k)} << sh;
                rep |= u32{at(16 + 8 * i + k)} << sh;
            }
        }
        pairs[b] = rep;
    }
    return pairs;
}

const std::vector<std::vector<u32>> kBad = {{}, {5, 300, 1021}, {12, 1010, 1019}, {700, 1002}};

TEST(ReplacementTablesEndToEnd, HyundaiTablesAndReplacementsOnEachDump) {
    const JobRun r = RunScheme(218, 1024, kBad, "hyundai");
    ASSERT_EQ(nandprog::exitCode(r.outcome), 0) << r.log;
    const Rule rule = {1021, 1003, 1003, true, 0};
    for (unsigned s = 0; s < 4; ++s) {
        const std::set<u32> bad(kBad[s].begin(), kBad[s].end());
        const Replacements rep = Replace(bad, rule);
        Expected e;
        for (u32 k = 0; k < 1002; ++k) e.place[k] = k;
        for (const auto& [b, to] : rep.pairs)
            if (b < 1002) e.place[b] = to;
        e.copies = {{1022, 1022}, {1023, 1023}};
        e.table = HyundaiPage(rep, 1022);
        ExpectDump(r, s, bad, e);
        const std::vector<u8> dump = e2e::ReadFile(r.dir / ("socket" + std::to_string(s) + ".bin"));
        u32 listed = 0;
        for (u32 b : bad) listed += b < 1022;
        std::map<u32, u32> want;
        for (const auto& [b, to] : rep.pairs)
            if (b < 1022) want[b] = to;
        EXPECT_EQ(Decode(dump, 1023, 0, listed), want);
    }
    fs::remove_all(r.dir);
}

TEST(ReplacementTablesEndToEnd, RbaLge14SectorTableOnBlockZero) {
    const std::vector<std::vector<u32>> bad = {{}, {100, 1000}, {1, 959, 1023}, {500, 501, 960}};
    // The sector layout puts sector 3's data (0x00 here) on the mark byte of
    // block 0's pages: the power-down re-scan would take block 0 for newly bad.
    const JobRun r = RunScheme(277, 960, bad, "lge14", {{"Check BB Marker In DataFile", 0}});
    ASSERT_EQ(nandprog::exitCode(r.outcome), 0) << r.log;
    const Rule rule = {1023, 960, 960, false, 960};
    for (unsigned s = 0; s < 4; ++s) {
        const std::set<u32> b(bad[s].begin(), bad[s].end());
        const Replacements rep = Replace(b, rule);
        std::map<u32, u32> to;
        for (const auto& [blk, r2] : rep.pairs) to[blk] = r2;
        Expected e;
        for (u32 k = 0; k < 959; ++k) e.place[k] = b.count(k + 1) ? to[k + 1] : k + 1;
        e.copies = {{0, 959}};
        e.table = SectorPage(Le32Stream(rep));
        e.blank = SectorPage({});
        ExpectDump(r, s, b, e);
        const std::vector<u8> dump = e2e::ReadFile(r.dir / ("socket" + std::to_string(s) + ".bin"));
        std::map<u32, u32> want;
        for (const auto& [blk, r2] : rep.pairs)
            if (blk < 960) want[blk] = r2;
        EXPECT_EQ(Decode(dump, 0, 2, static_cast<u32>(want.size())), want);
    }
    fs::remove_all(r.dir);
}

TEST(ReplacementTablesEndToEnd, BcmTablesAndABadBlockBetweenTheCopiesFailsItsSocket) {
    // Socket 3's bad 970 lies between the copies, where the image's block 970
    // has no replacement: that socket fails, the others pass. (Copies that move
    // take an image block's place: the bench shows them on a job without those blocks.)
    const std::vector<std::vector<u32>> bad = {{}, {7, 1023}, {33, 995, 1000}, {970, 4}};
    const JobRun r = RunScheme(193, 994, bad, "bcm");
    EXPECT_NE(nandprog::exitCode(r.outcome), 0) << r.log;
    EXPECT_FALSE(r.outcome.sockets[3].pass) << r.log;
    EXPECT_NE(r.log.find("No replacement block for bad block 970 on DUT1"), std::string::npos) << r.log;
    const Rule rule = {1023, 993, 961, true, 0};
    for (unsigned s = 0; s < 3; ++s) {
        EXPECT_TRUE(r.outcome.sockets[s].pass) << r.log;
        const std::set<u32> b(bad[s].begin(), bad[s].end());
        const Replacements rep = Replace(b, rule);
        Expected e;
        for (u32 k = 0; k < 992; ++k)
            if (k != 960 && k != 991) e.place[k] = k;
        for (const auto& [blk, to] : rep.pairs)
            if (blk <= 960) e.place[blk] = to;
        e.copies = {{960, 960}, {991, 991}};
        e.table = Be32Page(rep, 960, Gf13Generator(), 4, 4);
        ExpectDump(r, s, b, e);
        const std::vector<u8> dump = e2e::ReadFile(r.dir / ("socket" + std::to_string(s) + ".bin"));
        std::map<u32, u32> want;
        for (const auto& [blk, to] : rep.pairs)
            if (blk < 960) want[blk] = to;
        EXPECT_EQ(Decode(dump, 991, 1, static_cast<u32>(want.size())), want);
    }
    fs::remove_all(r.dir);
}

TEST(ReplacementTablesEndToEnd, LgeLayoutsLargerThanTheDeviceAreRefused) {
    for (const u32 id : {275u, 280u}) {
        SCOPED_TRACE(id);
        // Nothing is programmed, so a short image serves.
        const JobRun r = RunScheme(id, 16, kBad, "lge_refused_" + std::to_string(id));
        EXPECT_NE(nandprog::exitCode(r.outcome), 0);
        EXPECT_NE(r.log.find("RBA area exceeds device size."), std::string::npos) << r.log;
        for (unsigned s = 0; s < 4; ++s) {
            EXPECT_EQ(r.outcome.sockets[s].pagesProgrammed, 0u) << r.log;
            const std::vector<u8> dump = e2e::ReadFile(r.dir / ("socket" + std::to_string(s) + ".bin"));
            ASSERT_EQ(dump.size(), std::size_t(kBlocks) * kBlockBytes);
            const std::set<u32> bad(kBad[s].begin(), kBad[s].end());
            for (u32 phys = 0; phys < kBlocks; ++phys) {
                const u8* got = dump.data() + std::size_t(phys) * kBlockBytes;
                if (bad.count(phys)) continue;
                ASSERT_TRUE(std::all_of(got, got + kBlockBytes, [](u8 v) { return v == 0xFF; })) << phys;
            }
        }
        fs::remove_all(r.dir);
    }
}

}  // namespace
