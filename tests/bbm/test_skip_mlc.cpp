// The skip schemes for multi-level-cell targets: which pages of the image each
// leaves unprogrammed, that the all-0xFF page skip works only while the host
// programs, and that a read still reads every page.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "BBMgrPlatform.h"
#include "SchemeBench.h"
#include "skip/BBMgr_Skip_MLC.h"
#include "skip/BBMgr_Skip_MLC2.h"
#include "skip/BBMgr_Skip_MLC3.h"
#include "skip/BBMgr_Skip_MLC4.h"
#include "skip/BBMgr_Skip_MLC5.h"

namespace {

using bench::u32;
using bench::u64;
using bench::u8;

using bench::DebugText;

struct Mlc {
    u32 id;
    const std::type_info& type;
    const char* dtor;
    std::set<u32> block0Left;  ///< pages of logical block 0 left out (besides all-0xFF ones for 139)
    bool skipsAllFF;
};

const Mlc kMlc[] = {
    {98, typeid(BBMgr_Skip_MLC), "BBMgr_Skip_MLC: dtor\nBadBlockMgr: dtor\n", {2, 3, 4, 5}, false},
    {138, typeid(BBMgr_Skip_MLC2), "BBMgr_Skip_MLC2: dtor\nBadBlockMgr: dtor\n", {4, 5, 6, 7, 8, 9}, false},
    {176, typeid(BBMgr_Skip_MLC4), "BBMgr_Skip_MLC4: dtor\nBadBlockMgr: dtor\n", {4, 5, 6, 7, 8, 9}, false},
    {186, typeid(BBMgr_Skip_MLC5), "BBMgr_Skip_MLC5: dtor\nBadBlockMgr: dtor\n", {4, 5, 6, 7, 8, 9}, false},
    {139, typeid(BBMgr_Skip_MLC3), "BBMgr_Skip_MLC3: dtor\nBadBlockMgr: dtor\n", {}, true},
};

constexpr u32 kPageBytes = 2112;

/// Image pages that are all 0xFF: (logical block, page).
const std::set<std::pair<u32, u32>> kErasedLooking = {{0, 7}, {0, 20}, {1, 3}, {1, 63}};
/// A page that is 0xFF but for one spare byte.
constexpr std::pair<u32, u32> kSpareOnly{0, 11};

u8 ImageByte(u64 offset) {
    const u64 pageIndex = offset / kPageBytes;
    const std::pair<u32, u32> at{static_cast<u32>(pageIndex / 64), static_cast<u32>(pageIndex % 64)};
    const u32 col = static_cast<u32>(offset % kPageBytes);
    if (kErasedLooking.count(at)) return 0xFF;
    if (at == kSpareOnly) return col == 2048 + 40 ? 0x5A : 0xFF;
    return static_cast<u8>(col * 7 + pageIndex + 1) | 0x01;  // never an all-0xFF page
}

class MlcSchemes : public ::testing::TestWithParam<Mlc> {};

TEST_P(MlcSchemes, BuildsItsClassAndWritesItsDestructorLine) {
    const Mlc& m = GetParam();
    {
        bench::SchemeBench b(m.id);
        ASSERT_TRUE(b.build());
        EXPECT_TRUE(typeid(*b.scheme()) == m.type);
        EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 1004u);
        EXPECT_EQ(b.scheme()->NumBlocksReadGet(), 1004u);
        EXPECT_FALSE(b.scheme()->HasSpecialBBmark());
        EXPECT_FALSE(b.scheme()->BBMDisturbBlankCheck());
        bbmgr_platform::RecentDebugWritesClear();
    }
    EXPECT_EQ(DebugText(), m.dtor);
}

TEST_P(MlcSchemes, LeavesItsPagesOfTheImageUnprogrammedOnEverySocket) {
    const Mlc& m = GetParam();
    bench::SchemeBench b(m.id);
    b.badBlocks(1, {1}).badBlocks(2, {2, 3}).imageGenerator(ImageByte).imageBlocks(3);
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    bbmgr_platform::RecentDebugWritesClear();
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();

    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        for (u32 log = 0; log < 3; ++log) {
            const u32 phys = b.translations().at(log)[s];
            std::set<u32> left;
            for (u32 page = 0; page < 64; ++page) {
                if (b.pageBytes(s, phys, page).empty()) left.insert(page);
            }
            std::set<u32> expect = log == 0 ? m.block0Left : std::set<u32>{};
            if (m.skipsAllFF) {
                for (const auto& [blk, page] : kErasedLooking) {
                    if (blk == log) expect.insert(page);
                }
            }
            EXPECT_EQ(left, expect) << "logical " << log << " on physical " << phys;
        }
        // The page whose only non-0xFF byte is in the spare area is programmed.
        const u32 phys0 = b.translations().at(0)[s];
        EXPECT_EQ(b.pageBytes(s, phys0, kSpareOnly.second), b.imagePage(0, kSpareOnly.second));
    }
    if (m.skipsAllFF) {
        // One line per page and walk (the four sockets share the answer).
        const std::string text = DebugText();
        EXPECT_THAT(text, ::testing::HasSubstr("Page Skip on Blk = 0, Page = 7\n"));
        EXPECT_THAT(text, ::testing::HasSubstr("Page Skip on Blk = 1, Page = 63\n"));
        EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("Page = 11\n")));
    }
}

TEST_P(MlcSchemes, VerifyBlankCheckAndReadSeeEveryPageExceptTheFixedOnes) {
    // The all-0xFF skip belongs to programming alone: a verify compares the page
    // with the erased device page, a read reads it. The fixed pages of logical
    // block 0 are neither programmed nor verified, but a read reads them too.
    const Mlc& m = GetParam();
    bench::SchemeBench b(m.id);
    b.imageGenerator(ImageByte);
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    std::vector<u8> window(64u * kPageBytes);
    for (u32 i = 0; i < window.size(); ++i) window[i] = ImageByte(i);
    ImagePageInfo info{};
    info.beg_data_p = window.data();
    info.end_data_p = window.data() + window.size() - 1;
    info.num_sectors = 1;

    struct Op {
        u32 code;
        bool programming;
    };
    for (const Op op : {Op{HostOp::PROGRAM, true}, Op{HostOp::VERIFY, false}, Op{HostOp::BLANKCHECK, false},
                        Op{HostOp::READ, false}, Op{HostOp::POWER, false}}) {
        b.host().setCurOp(op.code);
        for (u32 page = 0; page < 64; ++page) {
            SCOPED_TRACE(::testing::Message() << "operation " << op.code << " page " << page);
            BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SET;
            u8* data[4] = {nullptr, nullptr, nullptr, nullptr};
            b.scheme()->PageDataGet(0, page, mode, data, info);
            EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_GANG);
            const bool fixed = m.block0Left.count(page) != 0;
            const bool allFF = m.skipsAllFF && op.programming && kErasedLooking.count({0, page}) != 0;
            u8* const want = (fixed || allFF) ? nullptr : window.data() + page * kPageBytes;
            for (u8* d : data) EXPECT_EQ(d, want);

            u8* dst = nullptr;
            b.scheme()->PageDataGetRead(0, page, dst, info);
            EXPECT_EQ(dst, window.data() + page * kPageBytes);
        }
    }
    EXPECT_TRUE(b.host().errors().empty());
}

INSTANTIATE_TEST_SUITE_P(AllMlc, MlcSchemes, ::testing::ValuesIn(kMlc),
                         [](const ::testing::TestParamInfo<Mlc>& p) { return "Id" + std::to_string(p.param.id); });

}  // namespace
