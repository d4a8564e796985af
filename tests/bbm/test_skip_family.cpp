// The skip family against an independent model of skip placement: for
// hand-picked and seeded random bad block lists, every scheme's translation of
// every logical block equals the model on every socket, the logical bounds are
// what each scheme promises, and the engine's program walk over the scheme
// never puts two logical blocks on one physical block, never programs a bad
// block and never leaves the device.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "skip/BBMgr_Skip.h"
#include "skip/BBMgr_Skip_BBMark.h"
#include "skip/BBMgr_Skip_Inventec.h"
#include "skip/BBMgr_Skip_MLC.h"
#include "skip/BBMgr_Skip_MLC2.h"
#include "skip/BBMgr_Skip_MLC3.h"
#include "skip/BBMgr_Skip_MLC4.h"
#include "skip/BBMgr_Skip_MLC5.h"
#include "skip/BBMgr_Skip_Monahans_ECC.h"
#include "skip/BBMgr_Skip_RGB.h"
#include "SchemeBench.h"
#include "TestSeed.h"
#include "test_skip_oracle.h"

namespace {

using bench::u16;
using bench::u32;
using bench::u8;

enum class Bound {
    Reserve,         ///< min(img, dev - max)
    ReservePlusOne,  ///< one logical block more
    Whole,           ///< min(dev, img): nothing kept in reserve
};

/// The three-argument translation of a scheme class (null: it has none).
using StartForm = void (*)(BadBlockMgr* scheme, u32 log, u32* phys, u32 start);
template <class Scheme>
void StartFormOf(BadBlockMgr* scheme, u32 log, u32* phys, u32 start) {
    auto* s = dynamic_cast<Scheme*>(scheme);
    ASSERT_NE(s, nullptr) << "not the class whose translation was asked for";
    s->BlockNumTranslate(log, phys, start);
}

/// Blocks a scheme needs intact: a bad block in [start, start + size) fails
/// its socket in ReportBadBlock with the address of the block and data 0, and
/// is never listed.
struct RequiredRange {
    u32 start = 0;
    u32 size = 0;
};

struct Member {
    u32 id;
    const char* errorFile;  ///< the file the translation's error 40 names
    Bound bound;
    bool block0Fixed;       ///< logical 0 is physical 0 on every socket
    bool acceptsBadBlock0;  ///< a bad block 0 does not fail the socket
    StartForm startForm;    ///< the three-argument translation
    std::vector<std::pair<std::string, u32>> settings = {};
    RequiredRange required = {};
};

const Member kFamily[] = {
    {1, "..\\BBMgr_Skip", Bound::Reserve, false, false, &StartFormOf<BBMgr_Skip>},
    {181, "..\\BBMgr_Skip", Bound::Reserve, false, false, &StartFormOf<BBMgr_Skip>},
    {278, "..\\BBMgr_Skip", Bound::Reserve, false, false, &StartFormOf<BBMgr_Skip>},
    {6, "..\\BBMgr_Skip", Bound::Reserve, false, false, &StartFormOf<BBMgr_Skip>},
    {192, "..\\BBMgr_Skip_Monahans_ECC", Bound::Reserve, false, false, &StartFormOf<BBMgr_Skip_Monahans_ECC>},
    {251, "..\\BBMgr_Skip", Bound::Reserve, false, false, &StartFormOf<BBMgr_Skip>},
    {23, "..\\BBMgr_Thales_Nav_Skip", Bound::Reserve, false, false, nullptr},
    {150, "..\\BBMgr_Magellan_Nav_Skip", Bound::Reserve, false, false, nullptr},
    {242, "..\\BBMgr_Skip_With_ReedSolomonECC", Bound::ReservePlusOne, false, false, &StartFormOf<BBMgr_Skip>},
    {228, "..\\BBMgr_SKIP_OMAP4FX7500", Bound::Reserve, true, false, &StartFormOf<BBMgr_Skip>},
    {254, "..\\BBMgr_Skip_with_Check_image_ECC", Bound::Reserve, true, true, &StartFormOf<BBMgr_Skip>},
    {209, "..\\BBMgr_Skip", Bound::Whole, false, false, &StartFormOf<BBMgr_Skip>},
    {60, "..\\BBMgr_Skip_BBMark", Bound::Reserve, false, false, &StartFormOf<BBMgr_Skip_BBMark>,
     {{"Bad Block Marker Offset", 9}}},
    {88, "..\\BBMgr_Skip_Inventec", Bound::Reserve, false, false, &StartFormOf<BBMgr_Skip_Inventec>, {}, {0, 10}},
    {94, "..\\BBMgr_Skip_RGB", Bound::Reserve, false, false, &StartFormOf<BBMgr_Skip_RGB>,
     {{"Required good block area: Start block", 100}, {"Required good block area: Number of blocks", 20}},
     {100, 20}},
    {98, "..\\BBMgr_Skip_MLC", Bound::Reserve, false, false, &StartFormOf<BBMgr_Skip_MLC>},
    {138, "..\\BBMgr_Skip_MLC2", Bound::Reserve, false, false, &StartFormOf<BBMgr_Skip_MLC2>},
    {139, "..\\BBMgr_Skip_MLC3", Bound::Reserve, false, false, &StartFormOf<BBMgr_Skip_MLC3>},
    {176, "..\\BBMgr_Skip_MLC4", Bound::Reserve, false, false, &StartFormOf<BBMgr_Skip_MLC4>},
    {186, "..\\BBMgr_Skip_MLC5", Bound::Reserve, false, false, &StartFormOf<BBMgr_Skip_MLC5>},
};

u32 ExpectedBound(const Member& m, const bench::Geometry& g) {
    const u32 reserve = std::min(g.img_blocks, g.dev_blocks - g.blk_bad_max);
    switch (m.bound) {
        case Bound::Reserve: return reserve;
        case Bound::ReservePlusOne: return reserve + 1;
        case Bound::Whole: return std::min(g.dev_blocks, g.img_blocks);
    }
    return 0;
}

struct Scenario {
    std::string name;
    std::array<std::vector<u32>, 4> bad;
    u8 active = 0x0F;
};

std::vector<u32> Range(u32 first, u32 count, u32 step = 1) {
    std::vector<u32> v;
    for (u32 i = 0; i < count; ++i) v.push_back(first + i * step);
    return v;
}

/// Hand-picked lists for the default geometry (1024 blocks, at most 20 bad).
std::vector<Scenario> HandPicked() {
    return {
        {"no bad blocks", {}, 0x0F},
        {"block 0 bad", {{{0}, {0, 1, 2}, {}, {0, 5}}}, 0x0F},
        {"clustered", {{Range(100, 10), {2, 3, 7}, Range(1000, 20), {1, 2, 3, 4, 5, 50, 51}}}, 0x0F},
        {"exactly the allowed maximum", {{Range(10, 20, 50), Range(1004, 20), Range(1, 20), Range(980, 20)}}, 0x0F},
        {"one more than allowed", {{Range(5, 21, 40), Range(1003, 21), {}, Range(1, 21)}}, 0x0F},
        {"inactive socket", {{{7}, {}, {1, 2, 3, 10}, {8, 9}}}, 0x0B},
    };
}

Scenario Random(unsigned seed, const bench::Geometry& g) {
    std::mt19937 rng(seed);
    Scenario sc;
    sc.name = "random seed " + std::to_string(seed);
    std::uniform_int_distribution<u32> count(0, g.blk_bad_max + 1);
    std::uniform_int_distribution<u32> block(0, g.dev_blocks - 1);
    for (auto& list : sc.bad) {
        std::set<u32> blocks;
        const u32 n = count(rng);
        // Half of the lists crowd their bad blocks into a stretch of the device.
        const bool crowd = (rng() & 1u) != 0;
        const u32 base = block(rng);
        while (blocks.size() < n) {
            blocks.insert(crowd ? (base + rng() % (3 * g.blk_bad_max)) % g.dev_blocks : block(rng));
        }
        list.assign(blocks.begin(), blocks.end());
    }
    sc.active = static_cast<u8>(1u + rng() % 15u);
    return sc;
}

bool InRequired(const Member& m, u32 blk) {
    return blk >= m.required.start && static_cast<std::uint64_t>(blk) < std::uint64_t{m.required.start} + m.required.size;
}

/// What the engine leaves listed for socket s: nothing when the socket is not
/// scanned; the blocks a required range refuses are never listed; a list over
/// the maximum is cut to its first m_blk_bad_max entries.
std::set<u32> Listed(const Member& m, const Scenario& sc, unsigned s, const bench::Geometry& g) {
    if (((sc.active >> s) & 1u) == 0) return {};
    std::vector<u32> v;
    for (u32 b : sc.bad[s]) {
        if (!InRequired(m, b)) v.push_back(b);
    }
    std::sort(v.begin(), v.end());
    if (v.size() > g.blk_bad_max) v.resize(g.blk_bad_max);
    return {v.begin(), v.end()};
}

/// One failure report as the host sees it.
struct Report {
    u8 mask;
    u32 address;
    u16 data;
    bool operator==(const Report&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Report& r) {
    return os << "{mask " << int(r.mask) << ", address 0x" << std::hex << r.address << std::dec << ", data " << r.data
              << "}";
}

/// The failure reports of the power-up hand-over, in order: a required range's
/// refusals as the blocks are reported (ascending, socket by socket), then the
/// framework's checks socket by socket (READ, the socket's bit, address 0, data 1).
std::vector<Report> ExpectedReports(const Member& m, const Scenario& sc, const bench::Geometry& g) {
    std::vector<Report> out;
    for (u32 blk = 0; blk < g.dev_blocks; ++blk) {
        if (!InRequired(m, blk)) continue;
        for (unsigned s = 0; s < 4; ++s) {
            const auto& list = sc.bad[s];
            if (((sc.active >> s) & 1u) == 0 || std::find(list.begin(), list.end(), blk) == list.end()) continue;
            out.push_back({static_cast<u8>(1u << s), (blk << 12) + 0x800u, 0});
        }
    }
    for (unsigned s = 0; s < 4; ++s) {
        if (((sc.active >> s) & 1u) == 0) continue;
        std::size_t listed = 0;
        for (u32 b : sc.bad[s]) listed += InRequired(m, b) ? 0u : 1u;
        const std::set<u32> kept = Listed(m, sc, s, g);
        const bool tooMany = listed > g.blk_bad_max;
        const bool block0 = kept.count(0) != 0;
        if (tooMany || (block0 && !m.acceptsBadBlock0)) out.push_back({static_cast<u8>(1u << s), 0, 1});
    }
    return out;
}

/// Sockets that the scheme's checks should refuse.
u8 ExpectedRefused(const std::vector<Report>& reports) {
    u8 mask = 0;
    for (const Report& r : reports) mask |= r.mask;
    return mask;
}

/// Page size does not enter the translation; small pages keep the program walk
/// quick. The spare area keeps its 64 words: some schemes serve large pages only.
bench::Geometry FamilyGeometry() {
    bench::Geometry g;
    g.pages_per_blk = 2;
    g.main_words = 64;
    g.spare_words = 64;
    return g;
}

void CheckScenario(const Member& m, const Scenario& sc) {
    SCOPED_TRACE("scenario: " + sc.name);
    const bench::Geometry g = FamilyGeometry();
    bench::SchemeBench b(m.id, g);
    for (const auto& [name, value] : m.settings) b.setting(name, value);
    for (unsigned s = 0; s < 4; ++s) b.badBlocks(s, sc.bad[s]);
    b.activeMask(sc.active);
    ASSERT_TRUE(b.build());
    BadBlockMgr* scheme = b.scheme();

    // Power-up: the checks refuse exactly the sockets they should, with the
    // reports the model gives.
    ASSERT_EQ(b.powerUp(), 0);
    const std::vector<Report> reports = ExpectedReports(m, sc, g);
    const u8 refused = ExpectedRefused(reports);
    std::vector<Report> got;
    for (const auto& r : b.host().failReports()) {
        EXPECT_EQ(r.op, AlgorithmTypes::READ);
        got.push_back({r.mask, r.address, r.data});
    }
    EXPECT_EQ(got, reports);

    const u32 n = scheme->NumBlocksProgGet();
    EXPECT_EQ(n, ExpectedBound(m, g));
    EXPECT_EQ(scheme->NumBlocksReadGet(), n);

    std::array<std::vector<std::optional<u32>>, 4> model;
    for (unsigned s = 0; s < 4; ++s) {
        model[s] = skiptest::SkipOracleMap(Listed(m, sc, s, g), n, g.dev_blocks);
        if (m.block0Fixed && n > 0) model[s][0] = 0u;
    }

    // Every logical block, every socket, against the model; a socket that runs
    // out of good blocks raises error 40 naming the scheme's file.
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    for (u32 log = 0; log < n; ++log) {
        b.host().clearErrors();
        u32 phys[4] = {0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF};
        scheme->BlockNumTranslate(log, phys);
        unsigned outOfGood = 0;
        for (unsigned s = 0; s < 4; ++s) {
            if (model[s][log].has_value()) {
                ASSERT_EQ(phys[s], *model[s][log]) << "socket " << s << " logical " << log;
            } else {
                ++outOfGood;
                EXPECT_GE(phys[s], g.dev_blocks) << "socket " << s << " logical " << log;
            }
            if (((sc.active >> s) & 1u) == 0) {
                ASSERT_EQ(phys[s], log) << "inactive socket " << s;
            }
        }
        ASSERT_EQ(b.host().errors().size(), outOfGood) << "logical " << log;
        for (const auto& e : b.host().errors()) {
            EXPECT_EQ(e.code, 40u);
            EXPECT_EQ(e.file, m.errorFile);
            EXPECT_FALSE(e.text.has_value());
        }
    }

    // The three-argument form: bad blocks below the start are never skipped.
    if (m.startForm != nullptr) {
        for (u32 start : {1u, 37u, 500u}) {
            std::array<std::vector<std::optional<u32>>, 4> fromStart;
            for (unsigned s = 0; s < 4; ++s) {
                fromStart[s] = skiptest::SkipOracleMap(Listed(m, sc, s, g), n, g.dev_blocks, start);
            }
            for (u32 log = 0; log < n; ++log) {
                b.host().clearErrors();
                u32 phys[4];
                m.startForm(scheme, log, phys, start);
                for (unsigned s = 0; s < 4; ++s) {
                    const auto expect = (m.block0Fixed && log == 0) ? std::optional<u32>(0u) : fromStart[s][log];
                    if (expect.has_value()) {
                        ASSERT_EQ(phys[s], *expect) << "start " << start << " socket " << s << " logical " << log;
                    } else {
                        EXPECT_GE(phys[s], g.dev_blocks);
                    }
                }
            }
        }
    }

    // The program walk, with the refused sockets out of the job as the engine
    // leaves them, and errors ending the operation as the host does.
    b.host().clearErrors();
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Throw);
    b.activeMask(static_cast<u8>(sc.active & ~refused));
    if (m.block0Fixed) b.tolerateBadBlocks();  // logical 0 goes to block 0 whatever it is
    bool runsOut = false;
    for (u32 log = 0; log < n && !runsOut; ++log) {
        if (!b.host().SectorSelectGet(SECTOR_SEL_PROGRAM, log)) continue;
        for (unsigned s = 0; s < 4; ++s) runsOut = runsOut || !model[s][log].has_value();
    }
    const bool walked = b.program();
    if (runsOut) {
        EXPECT_FALSE(walked) << "a translation ran out of good blocks without an error";
        ASSERT_FALSE(b.host().errors().empty());
        EXPECT_EQ(b.host().errors().back().code, 40u);
        EXPECT_EQ(b.host().errors().back().file, m.errorFile);
    } else {
        EXPECT_TRUE(walked) << ::testing::PrintToString(b.host().errorCodes());
        EXPECT_TRUE(b.ok()) << b.report();
    }
    if (m.block0Fixed) {
        // The one bad block such a scheme may program is block 0, with logical 0.
        for (const auto& [log, phys] : b.translations()) {
            for (unsigned s = 0; s < 4; ++s) {
                if (log == 0 || (((sc.active & ~refused) >> s) & 1u) == 0) continue;
                EXPECT_EQ(Listed(m, sc, s, g).count(phys[s]), 0u) << "socket " << s << " logical " << log;
            }
        }
    }
}

class SkipFamily : public ::testing::TestWithParam<Member> {};

TEST_P(SkipFamily, TranslationMatchesTheModelOnHandPickedLists) {
    for (const Scenario& sc : HandPicked()) CheckScenario(GetParam(), sc);
}

TEST_P(SkipFamily, TranslationMatchesTheModelOnRandomLists) {
    // Eight lists from the run's seed (printed; NAND_TEST_SEED replays them).
    const unsigned base = nandtest::TestSeed();
    for (unsigned i = 0; i < 8; ++i) CheckScenario(GetParam(), Random(base + i, FamilyGeometry()));
}

TEST_P(SkipFamily, LogicalBoundsFollowTheGeometry) {
    struct Case {
        u32 dev, img, max;
    };
    for (const Case c : {Case{1024, 1024, 20}, Case{1024, 1000, 20}, Case{1024, 1010, 20}, Case{1024, 1024, 0},
                         Case{512, 512, 40}}) {
        SCOPED_TRACE(::testing::Message() << "dev " << c.dev << " img " << c.img << " max " << c.max);
        bench::Geometry g = FamilyGeometry();
        g.dev_blocks = c.dev;
        g.img_blocks = c.img;
        g.blk_bad_max = c.max;
        bench::SchemeBench b(GetParam().id, g);
        for (const auto& [name, value] : GetParam().settings) b.setting(name, value);
        ASSERT_TRUE(b.build());
        EXPECT_EQ(b.scheme()->NumBlocksProgGet(), ExpectedBound(GetParam(), g));
        EXPECT_EQ(b.scheme()->NumBlocksReadGet(), ExpectedBound(GetParam(), g));
    }
}

INSTANTIATE_TEST_SUITE_P(AllSkipSchemes, SkipFamily, ::testing::ValuesIn(kFamily),
                         [](const ::testing::TestParamInfo<Member>& p) {
                             return "Id" + std::to_string(p.param.id);
                         });

}  // namespace
