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
#include <random>
#include <set>
#include <string>
#include <vector>

#include "skip/BBMgr_Skip.h"
#include "skip/BBMgr_Skip_Monahans_ECC.h"
#include "SchemeBench.h"
#include "test_skip_oracle.h"

namespace {

using bench::u32;
using bench::u8;

enum class Bound {
    Reserve,         ///< min(img, dev - max)
    ReservePlusOne,  ///< one logical block more
    Whole,           ///< min(dev, img): nothing kept in reserve
};

struct Member {
    u32 id;
    const char* errorFile;  ///< the file the translation's error 40 names
    Bound bound;
    bool block0Fixed;       ///< logical 0 is physical 0 on every socket
    bool acceptsBadBlock0;  ///< a bad block 0 does not fail the socket
    bool hasStartForm;      ///< offers the three-argument translation
};

const Member kFamily[] = {
    {1, "..\\BBMgr_Skip", Bound::Reserve, false, false, true},
    {181, "..\\BBMgr_Skip", Bound::Reserve, false, false, true},
    {278, "..\\BBMgr_Skip", Bound::Reserve, false, false, true},
    {6, "..\\BBMgr_Skip", Bound::Reserve, false, false, true},
    {192, "..\\BBMgr_Skip_Monahans_ECC", Bound::Reserve, false, false, true},
    {251, "..\\BBMgr_Skip", Bound::Reserve, false, false, true},
    {23, "..\\BBMgr_Thales_Nav_Skip", Bound::Reserve, false, false, false},
    {150, "..\\BBMgr_Magellan_Nav_Skip", Bound::Reserve, false, false, false},
    {242, "..\\BBMgr_Skip_With_ReedSolomonECC", Bound::ReservePlusOne, false, false, true},
    {228, "..\\BBMgr_SKIP_OMAP4FX7500", Bound::Reserve, true, false, true},
    {254, "..\\BBMgr_Skip_with_Check_image_ECC", Bound::Reserve, true, true, true},
    {209, "..\\BBMgr_Skip", Bound::Whole, false, false, true},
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

/// What the engine leaves listed for socket s: nothing when the socket is not
/// scanned; a list over the maximum is cut to its first m_blk_bad_max entries.
std::set<u32> Listed(const Scenario& sc, unsigned s, const bench::Geometry& g) {
    if (((sc.active >> s) & 1u) == 0) return {};
    std::vector<u32> v(sc.bad[s]);
    std::sort(v.begin(), v.end());
    if (v.size() > g.blk_bad_max) v.resize(g.blk_bad_max);
    return {v.begin(), v.end()};
}

/// Sockets that the scheme's checks should refuse.
u8 ExpectedRefused(const Member& m, const Scenario& sc, const bench::Geometry& g) {
    u8 mask = 0;
    for (unsigned s = 0; s < 4; ++s) {
        if (((sc.active >> s) & 1u) == 0) continue;
        const auto& list = sc.bad[s];
        const bool tooMany = list.size() > g.blk_bad_max;
        const bool block0 = std::find(list.begin(), list.end(), 0u) != list.end();
        if (tooMany || (block0 && !m.acceptsBadBlock0)) mask |= static_cast<u8>(1u << s);
    }
    return mask;
}

/// Page size does not enter the translation; small pages keep the program walk quick.
bench::Geometry FamilyGeometry() {
    bench::Geometry g;
    g.pages_per_blk = 2;
    g.main_words = 64;
    g.spare_words = 16;
    return g;
}

void CallStartForm(BadBlockMgr* scheme, u32 log, u32* phys, u32 start) {
    if (auto* skip = dynamic_cast<BBMgr_Skip*>(scheme)) {
        skip->BlockNumTranslate(log, phys, start);
    } else if (auto* monahans = dynamic_cast<BBMgr_Skip_Monahans_ECC*>(scheme)) {
        monahans->BlockNumTranslate(log, phys, start);
    } else {
        ADD_FAILURE() << "scheme has no three-argument translation";
    }
}

void CheckScenario(const Member& m, const Scenario& sc) {
    SCOPED_TRACE("scenario: " + sc.name);
    const bench::Geometry g = FamilyGeometry();
    bench::SchemeBench b(m.id, g);
    for (unsigned s = 0; s < 4; ++s) b.badBlocks(s, sc.bad[s]);
    b.activeMask(sc.active);
    ASSERT_TRUE(b.build());
    BadBlockMgr* scheme = b.scheme();

    // Power-up: the checks refuse exactly the sockets they should, with the
    // framework's report (READ, the socket's bit, address 0, data 1).
    ASSERT_EQ(b.powerUp(), 0);
    const u8 refused = ExpectedRefused(m, sc, g);
    u8 reported = 0;
    for (const auto& r : b.host().failReports()) {
        EXPECT_EQ(r.op, AlgorithmTypes::READ);
        EXPECT_EQ(r.address, 0u);
        EXPECT_EQ(r.data, 1u);
        EXPECT_EQ(r.mask & reported, 0) << "socket reported twice";
        reported |= r.mask;
    }
    EXPECT_EQ(reported, refused);

    const u32 n = scheme->NumBlocksProgGet();
    EXPECT_EQ(n, ExpectedBound(m, g));
    EXPECT_EQ(scheme->NumBlocksReadGet(), n);

    std::array<std::vector<std::optional<u32>>, 4> model;
    for (unsigned s = 0; s < 4; ++s) {
        model[s] = skiptest::SkipOracleMap(Listed(sc, s, g), n, g.dev_blocks);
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
    if (m.hasStartForm) {
        for (u32 start : {1u, 37u, 500u}) {
            std::array<std::vector<std::optional<u32>>, 4> fromStart;
            for (unsigned s = 0; s < 4; ++s) fromStart[s] = skiptest::SkipOracleMap(Listed(sc, s, g), n, g.dev_blocks, start);
            for (u32 log = 0; log < n; ++log) {
                b.host().clearErrors();
                u32 phys[4];
                CallStartForm(scheme, log, phys, start);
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
                EXPECT_EQ(Listed(sc, s, g).count(phys[s]), 0u) << "socket " << s << " logical " << log;
            }
        }
    }
}

class SkipFamily : public ::testing::TestWithParam<Member> {};

TEST_P(SkipFamily, TranslationMatchesTheModelOnHandPickedLists) {
    for (const Scenario& sc : HandPicked()) CheckScenario(GetParam(), sc);
}

TEST_P(SkipFamily, TranslationMatchesTheModelOnRandomLists) {
    const unsigned base = std::random_device{}();
    std::printf("random bad block lists: seeds %u..%u\n", base, base + 7);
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
