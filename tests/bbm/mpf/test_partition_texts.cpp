// The partition checks raise each scheme's own words: one refused table per
// scheme, whose error text must begin with exactly what that scheme posts for
// the fault (the toolkit's details follow), and the one refusal leaves nothing
// selected or mapped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mpf_test_util.h"

namespace {

using namespace mpftest;

struct TextCase {
    const char* name;
    u32 id;
    std::vector<Part> parts;
    std::vector<std::pair<const char*, u32>> settings;  ///< besides the partitions
    const char* begins;                                 ///< what the text starts with
    std::optional<u32> attribute = std::nullopt;        ///< every entry's Attribute
};

class SchemeText : public ::testing::TestWithParam<TextCase> {};

TEST_P(SchemeText, TheRefusalBeginsWithTheSchemesOwnWordsAndLeavesNothingToProgram) {
    const TextCase& c = GetParam();
    // The refusal empties the table and deselects every block before it raises:
    // a host that ends the operation there leaves what one that returns leaves.
    for (const auto mode : {bench::BenchHost::ErrorMode::Return, bench::BenchHost::ErrorMode::Throw}) {
        bench::SchemeBench b(c.id);
        b.host().setErrorMode(mode);
        SetQmp(b, c.parts, c.attribute);
        for (const auto& [name, value] : c.settings) b.setting(name, value);
        b.build();
        ASSERT_FALSE(b.host().errors().empty());
        const auto e = b.host().errors()[0];
        EXPECT_EQ(e.code, 553u);
        const std::string text = e.text.value_or("");
        EXPECT_EQ(text.substr(0, std::string(c.begins).size()), c.begins) << text;
        for (u32 blk = 0; blk < 1024; ++blk) ASSERT_FALSE(b.host().selected(1, blk)) << "block " << blk;
        for (u32 log : {0u, 10u, 1023u}) EXPECT_THAT(Translate(b.scheme(), log), ::testing::Each(kNone));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, SchemeText,
    ::testing::Values(
        TextCase{"Qmp26EndPast", 26, {{0, 1024, 10}}, {}, "Partition End Address exceeds device size."},
        TextCase{"Generic116StartAfterEnd", 116, {{50, 40, 0}}, {}, "Partition Start Address is invalid value."},
        TextCase{"Table173StartAfterEnd", 173, {{50, 40, 0}}, {}, "Partition Start address exceeds end address."},
        TextCase{"Table173UsedAfterUnused", 173, {{kNone, kNone, 0}, {0, 1023, 10}}, {}, "Partition overlap."},
        TextCase{"Table252LengthAboveSize", 252, {{0, 9, 11}, {10, 1023, 5}}, {}, "Partition length exceeds part size."},
        TextCase{"Table252Overlap", 252, {{0, 99, 10}, {99, 1023, 5}}, {}, "Partition overlap."},
        TextCase{"Table234LengthAboveSize",
                 234,
                 {{0, 9, 11}, {10, 1023, 5}},
                 {{"BBT Enabled", 0}},
                 "Partition length exceeds partition size."},
        TextCase{"Iecc257LengthAboveSize",
                 257,
                 {{0, 9, 11}},
                 {{"Internal ECC Starting Block #", 512}},
                 "Partition length exceeds partition size."},
        TextCase{"SgBbt244LengthAboveSize", 244, {{0, 9, 11}}, {}, "Partition Length is invalid value.", 0u},
        TextCase{"Mixed156EndPast", 156, {{0, 1024, 10}}, {}, "Partition End Address exceeds device size."}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
