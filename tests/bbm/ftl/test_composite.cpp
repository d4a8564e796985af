// The composite schemes: "Monahans_FX41_MIX" (236: the relocation table in
// front, FlashFX Pro 4.1 behind it) and "Qualcomm V2.1 FlashFXPro 4" (279: the
// QMP partitions with FlashFX Pro 4.1 in the last one). The inner schemes'
// records, the routing of bad blocks and translations by block range, the map
// pages' marker bytes, the rear scheme's selections in composite numbers, the
// release order, and the devices they refuse.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "SchemeBench.h"
#include "flashfx_model.h"
#include "ftl/CompositeScheme.h"

namespace {

using bench::u32;
using bench::u8;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr u32 kMain = 2048, kSpare = 64, kBlockBytes = 64 * (kMain + kSpare);
const std::vector<u8> kMarker = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};

ftl::CompositeScheme* Composite(bench::SchemeBench& b) { return static_cast<ftl::CompositeScheme*>(b.scheme()); }

std::vector<u8> Spare(const std::vector<u8>& page) {
    if (page.size() < kMain + kSpare) return {};
    return {page.begin() + kMain, page.end()};
}
std::vector<u8> Main(const std::vector<u8>& page) {
    if (page.size() < kMain) return {};
    return {page.begin(), page.begin() + kMain};
}

/// The 4.1 map page main area of a rear device of `d` blocks for the model map.
std::vector<u8> RearMain(u32 d, const fxmodel::Fx3Map& m, u32 copy) {
    const u32 r = (d * 24) / 1024;
    return Main(fxmodel::Fx3Page({d - r, 0x8011, 0x0800, r}, copy, m.entries, kMain, kSpare));
}

/// The marker, the status byte covered, then the software code of each sector twice.
std::vector<u8> RearSpare(const std::vector<u8>& main) {
    std::vector<u8> sp(kSpare, 0xFF);
    const std::vector<u8> c = fxmodel::Dcl41Code(main.data());
    std::copy(c.begin(), c.end(), sp.begin() + 8);
    std::copy(c.begin(), c.end(), sp.begin() + 12);
    std::copy(kMarker.begin(), kMarker.end(), sp.begin());
    return sp;
}

// --- Monahans and FlashFX 4.1 ----------------------------------------------------------------------

struct Mix {
    bench::SchemeBench b;
    int powerUp = -1;
    explicit Mix(const std::vector<std::vector<u32>>& bad, const std::map<std::string, u32>& settings = {},
                 bench::Geometry g = {})
        : b(236, g) {
        b.setting("MON: Number of Reserved blocks", 5);
        for (const auto& [n, v] : settings) b.setting(n, v);
        for (unsigned s = 0; s < bad.size(); ++s) b.badBlocks(s, bad[s]);
    }
    bool run() {
        if (!b.build()) return false;
        powerUp = b.powerUp();
        return b.program();
    }
};

TEST(MonahansFx41Mix, TheFileSystemGetsTheBlocksBetweenTheFrontAndThePool) {
    Mix t({});
    ASSERT_TRUE(t.run());
    ASSERT_EQ(t.powerUp, 0);
    EXPECT_TRUE(t.b.ok()) << t.b.report();
    ftl::CompositeScheme* c = Composite(t.b);
    ASSERT_NE(c->m_front_mgr, nullptr);
    ASSERT_NE(c->m_rear_mgr, nullptr);
    EXPECT_EQ(c->m_front_mgr->m_dev_blocks, 1024u);
    EXPECT_EQ(c->m_rear_mgr->m_dev_blocks, 1013u);
    EXPECT_EQ(c->m_rear_mgr->m_img_blocks, 1013u);
    EXPECT_EQ(c->m_rear_mgr->m_blk_bad_max, 23u);
    EXPECT_EQ(c->m_rear_mgr->NumBlocksProgGet(), 992u);
    EXPECT_EQ(c->NumBlocksProgGet(), 998u);
    EXPECT_TRUE(t.b.host().eventLogContains(
        "Monahans Managed Area takes #6 blocks(in the front of the chip) and reserved #5 blocks for BB(at the end of "
        "the chip)\n"));
    EXPECT_TRUE(t.b.host().eventLogContains("Bad blocking scheme = Monahans BBM"));
    EXPECT_TRUE(t.b.host().eventLogContains("Bad blocking scheme = Datalight FlashFX Pro 4.1"));
    // The map copies: the rear's blocks 1011 and 1012, the composite's 1017 and 1018.
    t.b.expectMap(0, {{0, 0}, {5, 5}, {6, 6}, {500, 500}, {995, 995}, {996, 1017}, {997, 1018}});
    const fxmodel::Fx3Map m = fxmodel::Model30(1013, 23, {});
    for (u32 copy = 0; copy < 2; ++copy) {
        const std::vector<u8> page = t.b.pageBytes(1, 1017 + copy, 0);
        EXPECT_EQ(Main(page), RearMain(1013, m, copy)) << copy;
        EXPECT_EQ(Spare(page), RearSpare(Main(page))) << copy;
    }
    // The pool is the relocation scheme's and left out.
    for (u32 blk = 1019; blk < 1024; ++blk) EXPECT_FALSE(t.b.host().selected(1, blk)) << blk;
    EXPECT_TRUE(t.b.ok()) << t.b.report();
}

TEST(MonahansFx41Mix, BadBlocksGoToTheRelocationSchemeAndTheFileSystemsShiftedByM) {
    Mix t({{}, {3, 500, 1020}});
    ASSERT_TRUE(t.run());
    ASSERT_EQ(t.powerUp, 0);
    ftl::CompositeScheme* c = Composite(t.b);
    const auto listed = [](BadBlockMgr* s, unsigned k) {
        std::vector<u32> v;
        for (u32 i = 0; i < s->BadBlockNum[k]; ++i) v.push_back(s->m_bad_blk_list[k][i].bad_blk);
        return v;
    };
    EXPECT_THAT(listed(c->m_front_mgr, 1), ElementsAre(3, 500, 1020));
    EXPECT_THAT(listed(c->m_rear_mgr, 1), ElementsAre(494));
    EXPECT_TRUE(listed(c->m_rear_mgr, 0).empty());
    // 494 is the rear's, replaced at the top of its reserve (1010), the composite's 1016.
    const fxmodel::Fx3Map m = fxmodel::Model30(1013, 23, {494});
    ASSERT_EQ(m.rep.at(494), 1010u);
    t.b.expectMap(1, {{500, 1016}, {996, 1017}, {997, 1018}, {499, 499}});
    t.b.expectMap(0, {{500, 500}});
    EXPECT_EQ(Main(t.b.pageBytes(1, 1017, 0)), RearMain(1013, m, 0));
    EXPECT_TRUE(t.b.ok()) << t.b.report();
}

TEST(MonahansFx41Mix, TheFrontBlocksAreProgrammedWithoutTheOnChipCodeAndTheRestWithIt) {
    Mix t({});
    ASSERT_TRUE(t.b.build());
    BadBlockMgr* s = t.b.scheme();
    EXPECT_EQ(s->QueryExpOnChipECCState(5), ONCHIP_ECC_NONE);
    EXPECT_EQ(s->QueryExpOnChipECCState(6), ONCHIP_ECC_EXPECTED);
    EXPECT_EQ(s->QueryExpOnChipECCState(997), ONCHIP_ECC_EXPECTED);
}

TEST(MonahansFx41Mix, TheRearSchemesSelectionsAreMadeInTheCompositesBlocks) {
    Mix t({});
    ASSERT_TRUE(t.b.build());
    ftl::CompositeScheme* c = Composite(t.b);
    // Its map blocks (its 990 and 991) were selected as the composite's 996 and 997.
    std::set<u32> rearSelected;
    for (const auto& ch : t.b.host().selectChanges())
        if (ch.kind == 1 && ch.on) rearSelected.insert(ch.block);
    EXPECT_TRUE(rearSelected.count(996) && rearSelected.count(997));
    EXPECT_FALSE(rearSelected.count(990) || rearSelected.count(991));
    // The rear's host shifts both ways.
    FlashProgAPI* rearHost = c->m_rear_mgr->m_prog_api_p;
    ASSERT_NE(rearHost, &t.b.api());
    rearHost->SectorSelectSet(1, 100, false);
    EXPECT_FALSE(t.b.host().selected(1, 106));
    EXPECT_TRUE(t.b.host().selected(1, 100));
    EXPECT_FALSE(rearHost->SectorSelectGet(1, 100));
    EXPECT_EQ(rearHost->ImageBufGet(0, nullptr, 0), t.b.api().ImageBufGet(0, nullptr, 0));
}

TEST(MonahansFx41Mix, InnerSchemesAreReleasedRearFirst) {
    (void)bench::DebugText();
    {
        Mix t({});
        ASSERT_TRUE(t.b.build());
    }
    const std::string text = bench::DebugText();
    const auto rear = text.find("BBMgrDatalight_v41 Destruct()"), front = text.find("BBMgr_Monahans: dtor");
    const auto own = text.find("BBMgr_Monahans_FX41_MIX: dtor");
    ASSERT_NE(rear, std::string::npos) << text;
    ASSERT_NE(front, std::string::npos) << text;
    EXPECT_LT(own, rear);
    EXPECT_LT(rear, front);
    // The object buffer took the three blocks back in order: a new composite builds.
    Mix again({});
    EXPECT_TRUE(again.b.build());
    EXPECT_TRUE(again.b.host().errorCodes().empty());
}

TEST(MonahansFx41Mix, MoreBadBlocksThanTheRelocationPoolFailTheSocket) {
    // Every bad block counts against the pool of 5, the file system's too.
    Mix t(std::vector<std::vector<u32>>{{}, {}, {100, 200, 300, 400, 500, 600}});
    ASSERT_TRUE(t.run());
    const auto reports = t.b.host().failReports();
    ASSERT_FALSE(reports.empty());
    for (const auto& r : reports) EXPECT_EQ(r.mask, 0x04);
    EXPECT_TRUE(t.b.ok()) << t.b.report();
    EXPECT_TRUE(t.b.host().eventLogContains("Found too many bad blocks: 6, on DUT2, max allowed is 5"));
    Mix five(std::vector<std::vector<u32>>{{}, {}, {100, 200, 300, 400, 500}});
    ASSERT_TRUE(five.run());
    EXPECT_TRUE(five.b.host().failReports().empty());
    EXPECT_TRUE(five.b.ok()) << five.b.report();
}

struct MixRefusal {
    const char* name;
    std::map<std::string, u32> settings;
    u32 mainWords;
    const char* text;
};
class MonahansFx41MixRefusal : public ::testing::TestWithParam<MixRefusal> {};

TEST_P(MonahansFx41MixRefusal, IsRaisedAtInitializeAndNothingIsProgrammed) {
    for (const auto mode : {bench::BenchHost::ErrorMode::Return, bench::BenchHost::ErrorMode::Throw}) {
        bench::Geometry g;
        g.main_words = GetParam().mainWords;
        g.spare_words = GetParam().mainWords / 32;
        Mix t({}, GetParam().settings, g);
        t.b.host().setErrorMode(mode);
        t.b.build();
        ASSERT_THAT(t.b.host().errorCodes(), ::testing::Contains(553u));
        EXPECT_THAT(t.b.host().errors()[0].text.value_or(""), HasSubstr(GetParam().text));
        ASSERT_NE(t.b.scheme(), nullptr);
        EXPECT_EQ(t.b.scheme()->NumBlocksProgGet(), 0u);
        if (mode == bench::BenchHost::ErrorMode::Return) {
            EXPECT_EQ(t.b.powerUp(), 0);
            ASSERT_TRUE(t.b.program());
            EXPECT_TRUE(t.b.placed(0).empty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MonahansFx41MixRefusal,
    ::testing::Values(MixRefusal{"SmallPages", {}, 512, "Only 2048 page devices supportted by this BBM now"},
                      MixRefusal{"NoRoomForTheFileSystem",
                                 {{"MONFX41_MIX: Monahans blocks", 1000}, {"MON: Number of Reserved blocks", 30}},
                                 2048,
                                 "leave no blocks for the file system"}),
    [](const auto& p) { return std::string(p.param.name); });

// --- Qualcomm V2.1 and FlashFX Pro 4 ---------------------------------------------------------------------

struct Qfx {
    bench::SchemeBench b;
    int powerUp = -1;
    Qfx(u32 fsStart, u32 offsetBlocks, const std::vector<std::vector<u32>>& bad, u32 fsLength = 100) : b(279) {
        b.setting("QMP Max Partitions", 2);
        b.setting("QMP Data Offset", offsetBlocks * kBlockBytes);
        b.setting("QMP Partition 0 Start", 0);
        b.setting("QMP Partition 0 End", fsStart - 1);
        b.setting("QMP Partition 0 Length", fsStart - 1 - offsetBlocks - 20);
        b.setting("QMP Partition 1 Start", fsStart);
        b.setting("QMP Partition 1 End", 1023);
        b.setting("QMP Partition 1 Length", fsLength);
        for (unsigned s = 0; s < bad.size(); ++s) b.badBlocks(s, bad[s]);
    }
    bool run() {
        if (!b.build()) return false;
        powerUp = b.powerUp();
        return b.program();
    }
};

TEST(QualcommV21Fx4, TheLastPartitionIsTheFileSystemWithItsMapAtTheTop) {
    Qfx t(900, 0, {{}, {10, 950}});
    ASSERT_TRUE(t.run());
    ASSERT_EQ(t.powerUp, 0);
    ftl::CompositeScheme* c = Composite(t.b);
    EXPECT_EQ(c->m_rear_mgr->m_dev_blocks, 124u);
    EXPECT_EQ(c->m_rear_mgr->m_blk_bad_max, 2u);
    EXPECT_EQ(c->m_rear_mgr->NumBlocksProgGet(), 124u);
    EXPECT_EQ(c->NumBlocksProgGet(), 1024u);
    EXPECT_TRUE(t.b.host().eventLogContains("m_FXstartBlock= #900 \n"));
    const auto listed = [](BadBlockMgr* s, unsigned k) {
        std::vector<u32> v;
        for (u32 i = 0; i < s->BadBlockNum[k]; ++i) v.push_back(s->m_bad_blk_list[k][i].bad_blk);
        return v;
    };
    EXPECT_THAT(listed(c->m_front_mgr, 1), ElementsAre(10));
    EXPECT_THAT(listed(c->m_rear_mgr, 1), ElementsAre(50));
    EXPECT_EQ(c->QueryExpOnChipECCState(1000), ONCHIP_ECC_NONE);
    // A reserve of two blocks holds the map copies only: the socket with a bad
    // file-system block fails, the others carry their maps in 1022 and 1023.
    EXPECT_TRUE(t.b.host().eventLogContains("Reserved block array too small, need:1 blocks on DUT2"));
    t.b.expectMap(0, {{900, 900}, {999, 999}, {1022, 1022}, {1023, 1023}});
    const fxmodel::Fx3Map m = fxmodel::Model30(124, 2, {});
    ASSERT_TRUE(m.ok);
    for (u32 copy = 0; copy < 2; ++copy) {
        const std::vector<u8> page = t.b.pageBytes(3, 1022 + copy, 0);
        EXPECT_EQ(Main(page), RearMain(124, m, copy)) << copy;
        EXPECT_EQ(Spare(page), RearSpare(Main(page))) << copy;
    }
    EXPECT_TRUE(t.b.ok()) << t.b.report();
}

TEST(QualcommV21Fx4, ADataOffsetMovesTheFileSystemsFirstBlockBehindIt) {
    Qfx t(900, 2, {});
    ASSERT_TRUE(t.run());
    ASSERT_EQ(t.powerUp, 0);
    ftl::CompositeScheme* c = Composite(t.b);
    u32 phys[4], front[4];
    c->BlockNumTranslate(902, phys);
    EXPECT_THAT(phys, ::testing::Each(900u));
    // 900 and 901 are the partition scheme's.
    for (u32 log : {900u, 901u}) {
        c->BlockNumTranslate(log, phys);
        c->m_front_mgr->BlockNumTranslate(log, front);
        EXPECT_THAT(phys, ::testing::ElementsAreArray(front)) << log;
    }
    c->BlockNumTranslate(1022, phys);
    EXPECT_THAT(phys, ::testing::Each(1022u));
    EXPECT_TRUE(t.b.ok()) << t.b.report();
}

TEST(QualcommV21Fx4, AFileSystemPartitionPastTheDeviceIsRefused) {
    for (const auto& [start, offset] : {std::pair{1024u, 0u}, std::pair{1020u, 4u}}) {
        Qfx t(start, offset, {});
        t.b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
        t.b.build();
        ASSERT_THAT(t.b.host().errorCodes(), ::testing::Contains(553u)) << start;
        EXPECT_EQ(t.b.scheme()->NumBlocksProgGet(), 0u);
    }
}

}  // namespace
