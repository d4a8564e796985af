// The MediaTek spare layouts as byte maps: for each page size, flag and
// target form, exactly the named spare bytes change, to the codes of the
// reference (written from the codes' definitions), and layout 1's sum is taken
// after the codes are in place.
#include <gtest/gtest.h>

#include <random>

#include "TestSeed.h"
#include "ftl/MtkSpare.h"
#include "mtk_test_util.h"

namespace {

using namespace mtktest;

struct Case {
    const char* name;
    u32 main, spare;
    bool fs;
    int layout;
    Form form;
};

const Case kCases[] = {
    {"Large1", 2048, 64, false, 1, {}},
    {"Large1Fs", 2048, 64, true, 1, {}},
    {"Large1FsWct", 2048, 64, true, 1, {4, true}},
    {"Large1FsFmd5", 2048, 64, true, 1, {4, false}},
    {"Small1", 512, 16, false, 1, {}},
    {"Small1Fs", 512, 16, true, 1, {}},
    {"Small1FsFmd5", 512, 16, true, 1, {2, false}},
    {"Large2", 2048, 64, false, 2, {}},
    {"Large2Fs", 2048, 64, true, 2, {}},
    {"Large2FsWct", 2048, 64, true, 2, {4, true}},
    {"Small2", 512, 16, false, 2, {}},
    {"Small2Fs", 512, 16, true, 2, {}},
};

class SpareLayout : public ::testing::TestWithParam<Case> {};

TEST_P(SpareLayout, WritesExactlyTheNamedBytes) {
    const Case& c = GetParam();
    std::mt19937 rng(nandtest::TestSeed());
    for (int round = 0; round < 20; ++round) {
        Bytes page(c.main + c.spare);
        for (auto& v : page) v = static_cast<u8>(rng());
        if (round == 0) std::fill(page.begin(), page.end(), u8{0xFF});
        const u32 value = rng();
        Bytes want = page;
        Bytes got = page;
        mtk::SpareForm f;
        f.fsSectors = c.form.fsSectors;
        f.writeValue = c.form.writeValue;
        if (c.layout == 1) {
            RefLayout1(want.data(), c.main, c.spare, c.fs, value, c.form);
            mtk::SetSpareAreaValues(got.data(), got.data() + c.main, c.main, c.spare, c.fs, value, f);
        } else {
            RefLayout2(want.data(), c.main, c.fs, c.form);
            mtk::SetSpareAreaValues_Ver2(got.data(), got.data() + c.main, c.main, c.fs, f);
        }
        ASSERT_EQ(got, want) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Mtk, SpareLayout, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(MtkSpare, ByteMapsOfTheLayouts) {
    // Which spare bytes each layout may write, from the targets' tables.
    auto touched = [](u32 main, u32 spare, bool fs, int layout, Form f) {
        std::set<u32> changed;
        for (int round = 0; round < 8; ++round) {
            Bytes page(main + spare, static_cast<u8>(0x11 * round));
            page[3] = static_cast<u8>(round * 37 + 1);
            page[main - 7] = static_cast<u8>(round * 91 + 5);
            Bytes before = page;
            mtk::SpareForm sf;
            sf.fsSectors = f.fsSectors;
            sf.writeValue = f.writeValue;
            if (layout == 1)
                mtk::SetSpareAreaValues(page.data(), page.data() + main, main, spare, fs, 0x1234567u + round, sf);
            else
                mtk::SetSpareAreaValues_Ver2(page.data(), page.data() + main, main, fs, sf);
            for (u32 i = 0; i < main + spare; ++i)
                if (page[i] != before[i]) changed.insert(i - main);
        }
        return changed;
    };
    auto range = [](std::initializer_list<std::pair<u32, u32>> spans) {
        std::set<u32> s;
        for (auto [a, b] : spans)
            for (u32 i = a; i <= b; ++i) s.insert(i);
        return s;
    };
    EXPECT_EQ(touched(2048, 64, false, 1, {}), range({{44, 59}, {62, 63}}));
    EXPECT_EQ(touched(2048, 64, true, 1, {}), range({{4, 11}, {24, 27}}));
    EXPECT_EQ(touched(2048, 64, true, 1, {4, false}), range({{8, 11}, {24, 27}, {40, 43}, {56, 59}}));
    EXPECT_EQ(touched(512, 16, false, 1, {}), range({{8, 11}, {14, 15}}));
    EXPECT_EQ(touched(512, 16, true, 1, {}), range({{0, 3}, {12, 15}}));
    EXPECT_EQ(touched(2048, 64, false, 2, {}), range({{8, 13}, {24, 29}, {40, 45}, {56, 61}}));
    EXPECT_EQ(touched(2048, 64, true, 2, {}), range({{8, 15}, {24, 31}}));
    EXPECT_EQ(touched(512, 16, true, 2, {}), range({{8, 15}}));
}

TEST(MtkSpare, SumCoversTheCodesJustWritten) {
    // Zero sectors, bit 0 of byte 0 set: sector 0 codes as FF 0F 00 00, the others as zeros.
    Bytes page(2048 + 64, 0x00);
    std::fill(page.begin() + 2048, page.end(), u8{0xFF});
    page[0] = 0x01;
    mtk::SetSpareAreaValues(page.data(), page.data() + 2048, 2048, 64, false, 0, {});
    EXPECT_EQ(Bytes(page.begin() + 2048 + 44, page.begin() + 2048 + 60),
              (Bytes{0xFF, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // 23 words 0xFFFF (bytes 0..43 and 60..61) and the word 0x0FFF.
    EXPECT_EQ(Get16(&page[2048 + 62]), (23u * 0xFFFF + 0x0FFF) & 0xFFFF);
}

TEST(MtkSpare, LayoutsFitOnlyPagesTheyCode) {
    EXPECT_TRUE(mtk::LayoutFits(2048, 64));
    EXPECT_TRUE(mtk::LayoutFits(512, 16));
    EXPECT_FALSE(mtk::LayoutFits(2048, 32));
    EXPECT_FALSE(mtk::LayoutFits(256, 8));
}

}  // namespace
