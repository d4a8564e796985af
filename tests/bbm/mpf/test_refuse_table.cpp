// The refusal of a set-up that cannot be served (mpf::RefuseTable): every
// block is out of the program selection before the error is raised, so that a
// host whose ErrorThrow ends the step (throwing) leaves what a host that
// returns leaves: nothing selected, nothing programmed. The host selects every
// block before the scheme is built, as a job that programs the whole device.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FlashProgAPI.h"
#include "SchemeBench.h"
#include "mpf/ProgramSelection.h"

namespace {

using bench::u32;

struct RefusalCase {
    const char* name;
    u32 id;
    bench::Geometry geometry;
    std::vector<std::pair<std::string, u32>> settings;
    u32 code;
    std::optional<std::string> text;  ///< nullopt: raised without a text
};

/// This device's blocks (or `blocks`) with pages of main + spare words.
constexpr bench::Geometry Pages(u32 main, u32 spare, u32 blocks = 1024) {
    return bench::Geometry{.dev_blocks = blocks, .img_blocks = blocks, .main_words = main, .spare_words = spare};
}

std::vector<std::pair<std::string, u32>> UBoot249(std::vector<std::pair<std::string, u32>> more) {
    std::vector<std::pair<std::string, u32>> s = {
        {"ALG_MBBS: Partition 0 Start", 0},  {"ALG_MBBS: Partition 0 Length", 6},  {"ALG_MBBS: Partition 0 Size", 6},
        {"ALG_MBBS: Partition 1 Start", 20}, {"ALG_MBBS: Partition 1 Length", 60}, {"ALG_MBBS: Partition 1 Size", 80}};
    s.insert(s.end(), more.begin(), more.end());
    return s;
}

const RefusalCase kCases[] = {
    {"SkipMx51OnSmallPages", 177, Pages(2048, 64), {}, 40, std::nullopt},
    {"SkipIMx51OnLargePages", 197, Pages(4096, 128),
     {{"SMP Partition Number", 1}, {"SMP Partition 1 Start", 0}, {"SMP Partition 1 End", 0x3FFFFFF},
      {"SMP Partition 1 Length", 0x100000}},
     40, std::nullopt},
    {"SgBbtMpfOnSmallPages", 244, Pages(512, 16), {}, 553, "Not supported NAND GEOMETRY "},
    {"MbbsBch4TableLocationPastTheDevice", 249, {}, UBoot249({{"BB-Table location", 1024}}), 553,
     "BB-Table location or reserved block number error. BB-Table location = 1024, BB-Table reserved block number = 4"},
    {"MbbsBch4OneReservedBlock", 249, {}, UBoot249({{"BB-Table reserved block number", 1}}), 553,
     "BB-Table location or reserved block number error. BB-Table location = 1023, BB-Table reserved block number = 1"},
    {"PanNoMapOnADeviceSmallerThanItsBootArea", 127, Pages(2048, 64, 128), {}, 553,
     "PAN No Map style: the boot area of 512 blocks does not fit a device of 128 blocks"},
};

TEST(RefuseTable, EveryBlockIsDeselectedBeforeTheErrorWithEitherHost) {
    for (const RefusalCase& c : kCases) {
        for (const bool returns : {true, false}) {
            SCOPED_TRACE(::testing::Message() << c.name << (returns ? ", returning host" : ", throwing host"));
            bench::SchemeBench b(c.id, c.geometry);
            for (const auto& [name, value] : c.settings) b.setting(name, value);
            b.host().setErrorMode(returns ? bench::BenchHost::ErrorMode::Return : bench::BenchHost::ErrorMode::Throw);
            for (u32 blk = 0; blk < c.geometry.dev_blocks; ++blk) b.host().select(SECTOR_SEL_PROGRAM, blk, true);
            b.build();
            ASSERT_EQ(b.host().errorCodes(), std::vector<u32>{c.code});
            EXPECT_EQ(b.host().errors()[0].text, c.text);
            u32 selected = 0;
            for (u32 blk = 0; blk < c.geometry.dev_blocks; ++blk) selected += b.host().selected(SECTOR_SEL_PROGRAM, blk);
            EXPECT_EQ(selected, 0u);
            if (returns && b.scheme() != nullptr) {
                // What the returning host goes on with programs nothing.
                ASSERT_EQ(b.powerUp(), 0);
                b.program();
                EXPECT_TRUE(b.placed(0).empty());
            }
        }
    }
}

}  // namespace
