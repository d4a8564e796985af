// Host settings of a nandprog job as the engine and the schemes read them:
// numbers and texts, each handed over as the kind its reader asks for.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "E2eJob.h"
#include "Settings.h"
#include "TestScheme.h"

namespace {

// A short job with the test scheme reading `texts` and `numbers` at Initialize.
nandprog::Job testSchemeJob(std::vector<std::string> texts, std::vector<std::string> numbers = {}) {
    TestScheme::reset();
    TestScheme::config().textSettings = std::move(texts);
    TestScheme::config().numberSettings = std::move(numbers);
    nandprog::Job job = e2e::FourSocketJob(2, {}, 3);
    job.ops = {nandprog::Op::PowerUp, nandprog::Op::PowerDown};
    job.fpga = nandprog::parseFpga("standard");  // the quickest initialisation
    job.set("Bad block handling type", std::to_string(TestScheme::kUniqueId));
    job.quiet = true;
    return job;
}

bool called(const std::string& call) {
    const auto& c = TestScheme::calls();
    return std::find(c.begin(), c.end(), call) != c.end();
}

// A job's text reaches SFStringGet as written (spaces, the empty text), the
// host memory it came in is returned (the host checks that at its end), and a
// text the job leaves out is missing to the scheme.
TEST(Settings, TextsReachTheSchemeAsWritten) {
    nandprog::Job job = testSchemeJob({"Label", "Empty", "Absent"});
    nandprog::setJobSetting(job, "Label", "\"  two words \"");
    nandprog::setJobSetting(job, "Empty", "\"\"");
    std::ostringstream log;
    const nandprog::JobOutcome out = nandprog::runJob(job, log);
    EXPECT_TRUE(called("Text(Label=  two words )"));
    EXPECT_TRUE(called("Text(Empty=)"));
    EXPECT_TRUE(called("Text(Absent)"));
    EXPECT_TRUE(out.errors.empty()) << nandprog::formatSummary(out);
    TestScheme::reset();
}

// A setting given as the other kind than its reader asks for is refused, whatever
// nandprog knows of the name beforehand; the reader never sees it.
TEST(Settings, TheOtherKindIsRefused) {
    struct Case {
        const char* name;
        const char* written;
        const char* problem;
    } cases[] = {
        {"Label", "12", "is read as a text"},
        {"Count", "\"12\"", "is read as a number"},
        {"Count", "twelve", "is read as a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + c.written);
        nandprog::Job job = testSchemeJob({"Label"}, {"Count"});
        nandprog::setJobSetting(job, c.name, c.written);
        std::ostringstream log;
        try {
            const nandprog::JobOutcome out = nandprog::runJob(job, log);
            std::string all;
            for (const auto& e : out.errors) all += e + "\n";
            EXPECT_NE(all.find(c.problem), std::string::npos) << nandprog::formatSummary(out);
            EXPECT_NE(nandprog::exitCode(out), 0);
        } catch (const nandprog::JobError& e) {
            EXPECT_NE(std::string(e.what()).find(c.problem), std::string::npos) << e.what();
        }
        EXPECT_FALSE(called(std::string("Text(") + c.name + "=12)"));
        EXPECT_FALSE(called(std::string("Number(") + c.name + "=12)"));
    }
    TestScheme::reset();
}

TEST(Settings, TheListShowsTheTextSettings) {
    const std::string list = nandprog::listSettings();
    for (const auto& t : nandprog::textSettings()) EXPECT_NE(list.find(std::string("\"") + t.name + "\""), std::string::npos);
    EXPECT_NE(list.find("up to 32 bytes"), std::string::npos) << list;
}

// The name a setting most likely meant: case, blanks and punctuation, a slip of
// a letter or two; never another member of a numbered family, never a far name.
TEST(Settings, TheNearestNameIsASlipAwayOrNone) {
    const std::vector<std::string> known{"Bad block handling type", "Verify Level", "QMP Partition 1 Start",
                                         "BB: max allowed"};
    struct Case {
        const char* given;
        const char* meant;  // null: none
    };
    for (const Case c : {Case{"bad block handling type", "Bad block handling type"},
                         Case{"Bad block handlingtype", "Bad block handling type"}, Case{"Verify Levle", "Verify Level"},
                         Case{"BB max allowed", "BB: max allowed"}, Case{"Verify Level", nullptr},
                         Case{"QMP Partition 2 Start", nullptr}, Case{"Colour of the socket", nullptr},
                         Case{"", nullptr}, Case{"::", nullptr}}) {
        SCOPED_TRACE(c.given);
        const auto got = nandprog::nearestSettingName(c.given, known);
        if (c.meant == nullptr)
            EXPECT_FALSE(got.has_value()) << *got;
        else
            EXPECT_EQ(got.value_or("(none)"), c.meant);
    }
}

}  // namespace
