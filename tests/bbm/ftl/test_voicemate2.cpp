// The Voicemate2 layouts, "Voicemate2" 51 and version 1.27 (65), on the
// scheme test bench with the larger devices they need: every logical block's
// place, the management pages and the per-socket table copies byte for byte
// against the test's own model of the layout, the refusals (this device, a
// short work space, image or host memory, the group count) and the sockets
// that break the layout's rule. End to end, nandprog refuses both on this
// device and programs nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "E2eJob.h"
#include "SchemeBench.h"
#include "Voicemate2CodeReference.h"
#include "BBMgrPlatform.h"
#include "ftl/BBMgr_Voicemate2.h"
#include "ftl/BBMgr_Voicemate2_1_27.h"

namespace {

using bench::u32;
using bench::u64;
using bench::u8;
using ::testing::HasSubstr;

// Four pages per block keep the walks short; the layout is the same for any
// block size (blocks, not pages, are what it counts).
constexpr u32 kPages = 4, kMain = 2048, kSpare = 64, kF = kMain + kSpare;
constexpr u32 kBlockBytes = kPages * kF;  // a block image
constexpr u32 kStep = kMain * kPages;     // byte address of one block
constexpr u32 kNone = 0xFFFFFFFFu;

bench::Geometry Geo(u32 blocks, u32 allowed = 20) {
    bench::Geometry g;
    g.dev_blocks = g.img_blocks = blocks;
    g.pages_per_blk = kPages;
    g.blk_bad_max = allowed;
    return g;
}

// --- the test's model of the layouts ------------------------------------------------------

/// Which layout and device.
struct Form {
    bool v127;     ///< version 1.27 (65) rather than 51
    u32 n;         ///< device blocks
    u32 groups;    ///< language groups (3 for 51)
    u32 L(u32 g) const { return v127 ? n - 398 * groups + 398 * g : n - 1524 + 398 * g; }
    /// The table blocks whose words all move into one run block.
    std::vector<u32> tableBlocks() const { return v127 ? std::vector<u32>{80, 84} : std::vector<u32>{79}; }
    bool isTableWordBlock(u32 blk) const {
        for (u32 t : tableBlocks())
            if (blk == t) return true;
        for (u32 g = 0; g < groups; ++g)
            if (blk == L(g) || blk == L(g) + 1 || blk == L(g) + 68) return true;
        return false;
    }
};

/// The words of the address blocks: FF, addresses past the device, and
/// addresses into blocks spread over the whole device.
u32 TableWord(const Form& f, u32 blk, u32 i) {
    switch (i % 8) {
        case 0: return kNone;
        case 1: return (f.n + 5 + i % 100) * kStep + (i & 0xFFFu);
        default: return ((i * 7 + blk) % f.n) * kStep + (i * 4) % kStep;
    }
}

std::function<u8(u64)> ImageOf(const Form& f) {
    return [f](u64 off) -> u8 {
        const u32 blk = static_cast<u32>(off / kBlockBytes), in = static_cast<u32>(off % kBlockBytes);
        if (f.isTableWordBlock(blk)) return static_cast<u8>(TableWord(f, blk, in / 4) >> (8 * (3 - in % 4)));
        return static_cast<u8>((off * 131u + (off >> 11) * 7u + 3u) & 0xFFu);
    };
}

std::vector<u8> ImageBlock(const Form& f, u32 blk) {
    const auto gen = ImageOf(f);
    std::vector<u8> v(kBlockBytes);
    for (u32 i = 0; i < kBlockBytes; ++i) v[i] = gen(u64(blk) * kBlockBytes + i);
    return v;
}

void Put32(std::vector<u8>& v, std::size_t at, u32 x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<u8>(x >> (24 - 8 * i));
}
u32 Get32(const std::vector<u8>& v, std::size_t at) {
    return u32{v[at]} << 24 | u32{v[at + 1]} << 16 | u32{v[at + 2]} << 8 | v[at + 3];
}

/// One socket as the layout places it, written from the layout's rules.
struct SocketModel {
    Form f;
    std::set<u32> bad;
    bool good(u32 b) const { return bad.count(b) == 0; }
    u32 firstGood(u32 x) const {
        while (!good(x)) ++x;
        return x;
    }
    u32 run(u32 x, u32 k) const {
        for (u32 b = x;; ++b) {
            bool all = true;
            for (u32 d = 0; d < k; ++d) all = all && good(b + d);
            if (all) return b;
        }
    }
    /// The (k+1)-th good block from x; none at or past end.
    u32 nth(u32 x, u32 k, u32 end) const {
        for (u32 b = x; b < end; ++b)
            if (good(b) && k-- == 0) return b;
        return kNone;
    }

    // The run starts from block 65, in order.
    std::vector<u32> runStarts, runLens;
    std::vector<u32> A, B;
    std::vector<u32> phys;  ///< logical -> physical
    std::vector<u8> page;   ///< the management page

    SocketModel(const Form& form, std::set<u32> b) : f(form), bad(std::move(b)) {
        runLens = f.v127 ? std::vector<u32>{1, 2, 2, 2, 2, 2, 2, 2, 4, 4} : std::vector<u32>{2, 2, 2, 2, 2, 2, 2, 3};
        u32 x = 65;
        for (u32 len : runLens) {
            runStarts.push_back(run(x, len));
            x = runStarts.back() + len;
        }
        for (u32 g = 0; g < f.groups; ++g) {
            A.push_back(run(f.L(g), 2));
            B.push_back(run(A[g] + 2, 2));
        }
        Place();
        Page();
    }

    void Place() {
        const u32 n = f.n;
        phys.assign(n, kNone);
        phys[0] = good(0) ? 0 : kNone;
        for (u32 l = 1; l < 65; ++l) phys[l] = nth(1, l - 1, 65);
        u32 l = 65;
        for (std::size_t r = 0; r < runLens.size(); ++r)
            for (u32 o = 0; o < runLens[r]; ++o) phys[l++] = runStarts[r] + o;
        const u32 gap = f.v127 ? 128 : 192;
        if (good(gap)) phys[gap] = gap;  // the gap's other blocks have no place
        const std::vector<u32> starts = f.v127 ? std::vector<u32>{129, 385, 449} : std::vector<u32>{193, 449, 513};
        for (std::size_t i = 0; i < starts.size(); ++i) {
            const u32 end = i + 1 < starts.size() ? starts[i + 1] : f.L(0);
            for (u32 k = starts[i]; k < end; ++k) phys[k] = nth(starts[i], k - starts[i], end);
        }
        for (u32 g = 0; g < f.groups; ++g) {
            const u32 L = f.L(g);
            phys[L] = A[g], phys[L + 1] = A[g] + 1, phys[L + 2] = B[g], phys[L + 3] = B[g] + 1;
            for (u32 q = 4; q < 68; ++q) phys[L + q] = nth(B[g] + 2, q - 4, L + 68);
            for (u32 q = 68; q < 398; ++q) phys[L + q] = nth(L + 68, q - 68, L + 398);
        }
        if (!f.v127)
            for (u32 k = n - 330; k < n; ++k) phys[k] = nth(n - 330, k - (n - 330), n);
    }

    void Page() {
        page.assign(kF, 0xFF);
        const char* name = "Voicemate2";
        std::copy(name, name + 10, page.begin());
        const auto entry = [&](u32 k, u32 blk) {
            const u32 at = k < 100 ? 10 + 4 * k : k < 200 ? 128 + 4 * (k - 100) : 256 + 4 * (k - 200);
            Put32(page, at, blk * kStep);
        };
        const std::vector<u32>& R = runStarts;
        entry(0, firstGood(1));
        entry(1, 65);
        if (!f.v127) {
            for (u32 j = 0; j < 7; ++j) entry(2 + 2 * j, R[j]), entry(3 + 2 * j, R[j] + 2);
            const u32 T = R[7];
            entry(16, T), entry(17, T + 3), entry(18, T + 3);
            entry(19, 193), entry(20, firstGood(193)), entry(21, 449), entry(22, firstGood(449)), entry(23, 513);
            entry(24, f.n - 330), entry(25, f.n);
        } else {
            entry(2, R[0]);
            for (u32 j = 0; j < 7; ++j) entry(3 + 2 * j, R[j + 1]), entry(4 + 2 * j, R[j + 1] + 2);
            entry(17, R[8]), entry(18, R[8] + 4), entry(19, R[9]), entry(20, R[9] + 4), entry(21, R[9] + 4);
            entry(22, 129), entry(23, firstGood(129)), entry(24, 385), entry(25, firstGood(385)), entry(26, 449);
        }
        Put32(page, 124, vm2ref::Code(page.data(), 128));
        for (u32 g = 0; g < f.groups; ++g) {
            const u32 L = f.L(g), C = firstGood(L + 68);
            entry(100 + 6 * g, A[g]), entry(101 + 6 * g, B[g]), entry(102 + 6 * g, L + 68);
            entry(103 + 6 * g, C), entry(104 + 6 * g, firstGood(C + 1)), entry(105 + 6 * g, L + 398);
        }
        Put32(page, 252, vm2ref::Code(page.data() + 128, 128));
        u32 m = 0;
        for (u32 b : bad) entry(200 + m++, b);
    }

    /// Socket copies of the address block `blk` and of its code block: each
    /// address of a block placed elsewhere moved there (`into` moves every
    /// address into one block), its code beside it.
    void Copies(u32 blk, u32 codeBlk, std::optional<u32> into, std::vector<u8>& table, std::vector<u8>& code) const {
        table = ImageBlock(f, blk);
        code = ImageBlock(f, codeBlk);
        const std::vector<u8> src = table;
        for (u32 off = 0; off + 4 <= kBlockBytes; off += 4) {
            const u32 v = Get32(src, off);
            if (v == kNone || v / kStep >= f.n) continue;
            const u32 b = v / kStep, p = into ? *into : phys[b];
            if (p == kNone || p == b) continue;
            Put32(table, off, v + kStep * (p - b));
            Put32(code, off, vm2ref::Code(table.data() + off, 4));
        }
    }
};

/// A bench run of one layout with per-socket bad blocks.
struct LayoutRun {
    Form f;
    bench::SchemeBench b;
    std::vector<std::set<u32>> bad;
    int power = -1;
    bool programmed = false;
    LayoutRun(const Form& form, std::vector<std::set<u32>> badBlocks, u32 allowed = 20)
        : f(form), b(form.v127 ? 65 : 51, Geo(form.n, allowed)), bad(std::move(badBlocks)) {
        bad.resize(4);
        for (unsigned s = 0; s < 4; ++s) b.badBlocks(s, {bad[s].begin(), bad[s].end()});
        b.imageGenerator(ImageOf(f));
        if (f.v127) b.setting("Voicemate2 - language cnt", f.groups);
        b.host().setWorkSpaceSize(WorkSpace());
    }
    u32 WorkSpace() const { return (f.v127 ? 20 + 30 * f.groups : 100) * kBlockBytes; }
    bool go() {
        if (!b.build()) return false;
        power = b.powerUp();
        programmed = b.program();
        return programmed;
    }
    std::vector<u8> Block(unsigned s, u32 phys) const {
        std::vector<u8> v;
        for (u32 p = 0; p < kPages; ++p) {
            const std::vector<u8> page = b.pageBytes(s, phys, p);
            if (page.size() != kF) return {};
            v.insert(v.end(), page.begin(), page.end());
        }
        return v;
    }

    /// Every translation, the management pages and every per-socket copy against the model.
    void CheckAgainstModel() {
        ASSERT_TRUE(b.ok()) << b.report();
        for (unsigned s = 0; s < 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            const SocketModel m(f, bad[s]);
            for (u32 log = 0; log < f.n; ++log) {
                const auto it = b.translations().find(log);
                const u32 got = it == b.translations().end() ? kNone : it->second[s];
                ASSERT_EQ(got, m.phys[log]) << "logical " << log;
            }
            EXPECT_EQ(b.pageBytes(s, 0, 0), m.page);
            EXPECT_EQ(b.pageBytes(s, m.phys[65], 0), m.page);
            EXPECT_EQ(b.pageBytes(s, 0, 1), b.imagePage(0, 1));
            // The address blocks and their code blocks.
            struct Pair {
                u32 table, code;
                std::optional<u32> into;
            };
            std::vector<Pair> pairs;
            for (u32 g = 0; g < f.groups; ++g) {
                const u32 L = f.L(g);
                pairs.push_back({L, L + 2, {}});
                pairs.push_back({L + 1, L + 3, {}});
                pairs.push_back({L + 68, L + 69, {}});
            }
            const std::vector<u32> tables = f.tableBlocks();
            for (std::size_t t = 0; t < tables.size(); ++t) {
                const u32 run = f.v127 ? 8 + static_cast<u32>(t) : 7;
                pairs.push_back({tables[t], tables[t] + 1, m.runStarts[run] + 2});
            }
            for (const Pair& p : pairs) {
                std::vector<u8> table, code;
                m.Copies(p.table, p.code, p.into, table, code);
                ASSERT_EQ(Block(s, m.phys[p.table]), table) << "address block " << p.table;
                ASSERT_EQ(Block(s, m.phys[p.code]), code) << "code block " << p.code;
            }
        }
    }
};

// --- 51 --------------------------------------------------------------------------------------

constexpr u32 kN = 2048;
const Form k51{false, kN, 3};

TEST(Voicemate2, LayoutPagesAndCopiesMatchTheModel) {
    // n = 2048: groups at 524, 922 and 1320, the top region from 1718.
    LayoutRun r(k51, {{},
                {66},
                {524, 924, 600, 1400},
                {5, 64, 100, 192, 300, 448, 500, 520, 1330, 1720, 2047}});
    ASSERT_TRUE(r.go());
    ASSERT_EQ(r.power, 0);
    EXPECT_EQ(r.b.scheme()->NumBlocksProgGet(), kN);
    r.CheckAgainstModel();
    EXPECT_TRUE(r.b.host().errors().empty());
    EXPECT_TRUE(r.b.host().failReports().empty());
    // Socket 2's group 0 starts on a bad block: its table pair moved, and so
    // did the addresses of it in its copy.
    EXPECT_EQ(r.b.translations().at(524)[2], 525u);
    EXPECT_NE(r.Block(2, 525), ImageBlock(k51, 524));
}

TEST(Voicemate2, CleanSocketAndBadBlock66AsTheLayoutStatesThem) {
    LayoutRun r(k51, {{}, {66}});
    ASSERT_TRUE(r.go());
    const auto entry = [&](unsigned s, u32 k) {
        const std::vector<u8> page = r.b.pageBytes(s, 0, 0);
        return Get32(page, k < 100 ? 10 + 4 * k : k < 200 ? 128 + 4 * (k - 100) : 256 + 4 * (k - 200)) / kStep;
    };
    // Clean: pairs from 65, the triple at 79, the groups where they stand.
    for (u32 j = 0; j < 7; ++j) EXPECT_EQ(entry(0, 2 + 2 * j), 65 + 2 * j);
    EXPECT_EQ(entry(0, 0), 1u);
    EXPECT_EQ(entry(0, 16), 79u);
    EXPECT_EQ(entry(0, 20), 193u);
    EXPECT_EQ(entry(0, 22), 449u);
    EXPECT_EQ(entry(0, 100), kN - 1524);
    EXPECT_EQ(entry(0, 101), kN - 1524 + 2);
    EXPECT_EQ(entry(0, 103), kN - 1524 + 68);
    EXPECT_EQ(entry(0, 104), kN - 1524 + 69);
    // No group address moves on a clean socket: the group copies are the image.
    for (u32 q : {0u, 1u, 2u, 3u, 68u, 69u}) EXPECT_EQ(r.Block(0, kN - 1524 + q), ImageBlock(k51, kN - 1524 + q)) << q;
    // Bad 66: pair 0 on 67-68, everything after it two blocks up; 17 and 18 alike.
    for (u32 j = 0; j < 7; ++j) EXPECT_EQ(entry(1, 2 + 2 * j), 67 + 2 * j);
    EXPECT_EQ(entry(1, 16), 81u);
    EXPECT_EQ(entry(1, 17), 84u);
    EXPECT_EQ(entry(1, 18), 84u);
    EXPECT_EQ(entry(1, 200), 66u);
    // Logical 192 alone takes physical 192; 82-191 have no place.
    EXPECT_EQ(r.b.translations().at(192)[1], 192u);
    EXPECT_EQ(r.b.translations().at(82)[1], kNone);
    // Block 79's addresses all move into the triple's third block (83 on
    // socket 1), even one that named block 5; its code goes into block 80.
    const std::vector<u8> copy = r.Block(1, 81), code = r.Block(1, 82);
    const u32 i = 2;  // a word that names block (2 x 7 + 79) mod n = 93
    const u32 v = TableWord(k51, 79, i);
    ASSERT_EQ(v / kStep, 93u);
    EXPECT_EQ(Get32(copy, 4 * i), v + kStep * (83 - 93));
    EXPECT_EQ(Get32(code, 4 * i), vm2ref::Code(copy.data() + 4 * i, 4));
    EXPECT_EQ(Get32(copy, 0), kNone);  // FF words stay
    EXPECT_EQ(Get32(copy, 4), TableWord(k51, 79, 1));  // and addresses past the device
}

TEST(Voicemate2, ABadBlockInTheTopRegionLeavesItsLastBlockOutWithoutAnError) {
    LayoutRun r(k51, {{}, {}, {}, {kN - 1}});
    ASSERT_TRUE(r.go());
    EXPECT_TRUE(r.b.ok()) << r.b.report();
    EXPECT_TRUE(r.b.host().errors().empty());
    EXPECT_EQ(r.b.translations().at(kN - 1)[3], kNone);
    EXPECT_EQ(r.b.translations().at(kN - 1)[0], kN - 1);
}

// --- 65 --------------------------------------------------------------------------------------

TEST(Voicemate2_127, LayoutFor4And5GroupsMatchesTheModel) {
    for (const Form f : {Form{true, 2048, 4}, Form{true, 2440, 5}}) {
        SCOPED_TRACE("groups " + std::to_string(f.groups));
        const u32 last = f.L(f.groups - 1);
        LayoutRun r(f, {{},
                  {65},
                  {f.L(0), f.L(1) + 68, 81},
                  {3, 64, 128, 200, 400, 450, f.L(2) + 1, last + 397}});
        ASSERT_TRUE(r.go());
        ASSERT_EQ(r.power, 0);
        EXPECT_EQ(f.L(0), f.n - 398 * f.groups);
        EXPECT_EQ(last + 397, f.n - 1);
        r.CheckAgainstModel();
        // Clean socket: X = 65, R_j = 64 + 2j, Q_1 = 80, Q_2 = 84; logical
        // 88-127 have no place, 128 takes 128.
        for (u32 log = 65; log < 88; ++log) EXPECT_EQ(r.b.translations().at(log)[0], log);
        EXPECT_EQ(r.b.translations().at(88)[0], kNone);
        EXPECT_EQ(r.b.translations().at(128)[0], 128u);
        EXPECT_EQ(r.b.translations().at(128)[3], kNone);  // bad on socket 3
        EXPECT_TRUE(r.b.host().errors().empty());
    }
}

TEST(Voicemate2_127, GroupCountSetting) {
    struct Case {
        std::optional<u32> value;
        const char* text;
    };
    for (const Case& c : {Case{3, "Parameter out of range: Voicemate2 - language cnt "},
                          Case{6, "Parameter out of range: Voicemate2 - language cnt "},
                          Case{{}, "Missing parameter: Voicemate2 - language cnt"}}) {
        SCOPED_TRACE(c.text);
        bench::SchemeBench b(65, Geo(kN));
        b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
        b.host().setWorkSpaceSize(200 * kBlockBytes);
        if (c.value) b.setting("Voicemate2 - language cnt", *c.value);
        ASSERT_TRUE(b.build());
        ASSERT_EQ(b.host().errors().size(), 1u);
        EXPECT_EQ(b.host().errors()[0].code, 553u);
        EXPECT_EQ(b.host().errors()[0].text.value_or(""), c.text);
        EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 0u);
    }
}

// --- refusals and broken rules -----------------------------------------------------------------

TEST(Voicemate2, RefusedAtInitializeWithNothingProgrammed) {
    struct Case {
        const char* what;
        Form f;
        bench::Geometry geo;
        u32 workSpace;
        bool failAlloc;
        const char* text;
    };
    bench::Geometry shortImage = Geo(kN);
    shortImage.img_blocks = 1000;
    const Case cases[] = {
        {"this device", k51, Geo(1024), 100 * kBlockBytes, false, "needs a device of at least 2037 blocks, this one has 1024"},
        {"51 one block short", k51, Geo(2036), 100 * kBlockBytes, false, "at least 2037 blocks"},
        {"65 with 4 groups", {true, 2040, 4}, Geo(2040), 140 * kBlockBytes, false, "at least 2041 blocks"},
        {"65 with 5 groups", {true, kN, 5}, Geo(kN), 170 * kBlockBytes, false, "at least 2439 blocks"},
        {"short work space", k51, Geo(kN), 100 * kBlockBytes - 1, false, "Work Space not large enough"},
        {"65 short work space", {true, kN, 4}, Geo(kN), 140 * kBlockBytes - 1, false, "Work Space not large enough"},
        {"no work space", k51, Geo(kN), 0, false, "Work Space not large enough"},
        {"no host memory", k51, Geo(kN), 100 * kBlockBytes, true, "MemAlloc failed"},
        {"image without the group blocks", k51, shortImage, 100 * kBlockBytes, false, "ImageBufGet Failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bench::SchemeBench b(c.f.v127 ? 65 : 51, c.geo);
        b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
        if (c.f.v127) b.setting("Voicemate2 - language cnt", c.f.groups);
        b.host().setWorkSpaceSize(c.workSpace);
        b.host().failAlloc(c.failAlloc);
        ASSERT_TRUE(b.build());
        b.host().failAlloc(false);
        ASSERT_EQ(b.host().errors().size(), 1u);
        EXPECT_EQ(b.host().errors()[0].code, 553u);
        EXPECT_THAT(b.host().errors()[0].text.value_or(""), HasSubstr(c.text));
        EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 0u);
        b.powerUp();
        b.program();
        for (unsigned s = 0; s < 4; ++s) EXPECT_TRUE(b.placed(s).empty());
    }
    // The same refusal ends Initialize on a host that does not return.
    bench::SchemeBench thrown(51, Geo(1024));
    thrown.host().setWorkSpaceSize(100 * kBlockBytes);
    EXPECT_FALSE(thrown.build());
    EXPECT_EQ(thrown.host().errorCodes(), (std::vector<u32>{553}));
}

TEST(Voicemate2, SocketsThatBreakTheLayoutAreFailedAndLeftOut) {
    // 65: 42 bad blocks from 66 push the second run of four past the gap block
    // 128 on socket 1. 51: 201 bad blocks on socket 2 (in the groups' tails)
    // do not fit the page's 200 entries.
    std::set<u32> runsBreak, tooMany;
    for (u32 b = 66; b < 108; ++b) runsBreak.insert(b);
    for (u32 g = 0; g < 3; ++g)
        for (u32 k = 0; k < 67; ++k) tooMany.insert(k51.L(g) + 100 + 3 * k);
    struct Case {
        Form f;
        unsigned socket;
        std::set<u32> bad;
        const char* line;
    };
    for (const Case& c : {Case{{true, kN, 4}, 1, runsBreak, "do not fit between the bad blocks on Skt3"},
                          Case{k51, 2, tooMany, "Too many bad blocks for the Voicemate2 management page on Skt2"}}) {
        SCOPED_TRACE(c.line);
        std::vector<std::set<u32>> bad(4);
        bad[c.socket] = c.bad;
        bad[0] = {66};
        LayoutRun r(c.f, bad, 250);
        r.b.host().setReportAnswer(true);
        ASSERT_TRUE(r.go());
        EXPECT_EQ(r.power, 0);
        EXPECT_TRUE(r.b.ok()) << r.b.report();
        EXPECT_TRUE(r.b.host().eventLogContains(c.line));
        const auto reports = r.b.host().failReports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].op, AlgorithmTypes::READ);  // operation code 6
        EXPECT_EQ(reports[0].mask, 1u << c.socket);
        EXPECT_TRUE(r.b.placed(c.socket).empty());
        EXPECT_FALSE(r.b.placed(0).empty());
        const SocketModel m(c.f, bad[0]);
        EXPECT_EQ(r.b.pageBytes(0, 0, 0), m.page);
    }
}

TEST(Voicemate2, DestructorReturnsThePagesAndSaysSo) {
    struct Case {
        BadBlockMgr::BBSchemeCtor ctor;
        const char* line;
    };
    for (const Case& c : {Case{&BBMgr_Voicemate2::Construct, "BBMgr_Voicemate2: dtor\n"},
                          Case{&BBMgr_Voicemate2_1::Construct, "BBMgr_Voicemate2_1: dtor\n"}}) {
        SCOPED_TRACE(c.line);
        bench::Direct<> d(c.ctor, Geo(kN));
        ASSERT_NE(d.scheme, nullptr);
        d.host.setWorkSpaceSize(200 * kBlockBytes);
        d.host.setValue("Voicemate2 - language cnt", 4);
        d.host.imageSource(u64(kN) * kBlockBytes, [](u64 off) { return static_cast<u8>(off); });
        d.scheme->Initialize();
        EXPECT_EQ(d.host.liveBlocks(), 4u);  // the four management pages
        bbmgr_platform::StandInDebugTextClear();
        d.destroy();
        EXPECT_EQ(d.host.liveBlocks(), 0u);
        EXPECT_THAT(bench::DebugText(), HasSubstr(c.line));
    }
}

// --- end to end ------------------------------------------------------------------------------

// This build's device has 1024 blocks: nandprog's job fails at initialisation
// with error 553 and every dump is the erased device with its factory marks.
void RefusedEndToEnd(u32 id) {
    namespace fs = std::filesystem;
    const std::size_t kDevBlock = std::size_t(nandprog::kDevicePages) * nandprog::kDevicePageBytes;
    const std::vector<std::vector<u32>> bad = {{}, {66, 67}, {}, {1023}};
    const fs::path dir =
        fs::temp_directory_path() / ("voicemate2_e2e_" + std::to_string(id) + "_" + std::to_string(::getpid()));
    std::vector<std::pair<std::string, u32>> settings;
    if (id == 65) settings.push_back({"Voicemate2 - language cnt", 4});
    nandprog::Job job = e2e::SchemeJob(id, 64, settings, bad);
    std::string log;
    const nandprog::JobOutcome out = e2e::RunTo(job, dir, &log);
    EXPECT_EQ(nandprog::exitCode(out), 1) << log;
    ASSERT_FALSE(out.ops.empty());
    EXPECT_EQ(out.ops.front().name, "initialize");
    ASSERT_EQ(out.errors.size(), 1u) << log;
    const std::string file = id == 51 ? "..\\BBMgr_Voicemate2" : "..\\BBMgr_Voicemate2_1_27";
    EXPECT_EQ(out.errors[0].rfind("initialize: error 553 at " + file, 0), 0u) << out.errors[0];
    EXPECT_THAT(out.errors[0], HasSubstr("this one has 1024"));
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(out.sockets[s].pagesProgrammed, 0u);
        const std::vector<u8> dump = e2e::ReadFile(dir / ("socket" + std::to_string(s) + ".bin"));
        ASSERT_EQ(dump.size(), std::size_t(1024) * kDevBlock);
        for (u32 blk = 0; blk < 1024; ++blk) {
            std::vector<u8> want(kDevBlock, 0xFF);
            if (std::find(bad[s].begin(), bad[s].end(), blk) != bad[s].end()) want[kMain] = want[kF + kMain] = 0;
            ASSERT_TRUE(std::equal(want.begin(), want.end(), dump.begin() + std::size_t(blk) * kDevBlock))
                << "physical " << blk;
        }
    }
    fs::remove_all(dir);
}

TEST(Voicemate2EndToEnd, ThisDeviceIsRefusedAndNothingIsProgrammed) { RefusedEndToEnd(51); }
TEST(Voicemate2EndToEnd, Version127IsRefusedOnThisDeviceAndNothingIsProgrammed) { RefusedEndToEnd(65); }

}  // namespace
