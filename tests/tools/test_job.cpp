#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "Job.h"

namespace {

using nandprog::FaultSpec;
using nandprog::Job;
using nandprog::JobError;
using nandprog::Op;

TEST(JobFile, EveryEntry) {
    const Job job = nandprog::parseJobText(R"(# a job
image = images/boot.bin      # relative to the job file
ops = verify, powerup, program ,erase, powerdown
sockets = 0, 2,3
bad 0 = 700, 12, 12
random-bad 3 = 5
seed = 0x2A
fault = program@1:10:5
fault = bitflip@2:3:4:100
fault = wrong-id@3
bad-mark = 0, 5, 0x9
set Bad block handling type = 1
set BB: max allowed = 20
set Bad block handling type = 0
dump = out
)",
                                           "/jobs/j.job");
    EXPECT_EQ(job.image, "/jobs/images/boot.bin");
    EXPECT_EQ(job.imageWhere, "/jobs/j.job:2");
    EXPECT_EQ(job.ops, (std::vector<Op>{Op::PowerUp, Op::Erase, Op::Program, Op::Verify, Op::PowerDown}));
    EXPECT_EQ(job.sockets, 0x0D);
    EXPECT_EQ(job.bad.at(0), (std::vector<std::uint32_t>{12, 700}));
    EXPECT_EQ(job.randomBad.at(3), 5u);
    EXPECT_EQ(job.seed, 42u);
    ASSERT_EQ(job.faults.size(), 3u);
    EXPECT_EQ(job.faults[0].kind, FaultSpec::Kind::Program);
    EXPECT_EQ(job.faults[0].socket, 1u);
    EXPECT_EQ(job.faults[0].block, 10u);
    EXPECT_EQ(job.faults[0].page, 5u);
    EXPECT_EQ(job.faults[1].column, 100u);
    EXPECT_EQ(job.faults[2].kind, FaultSpec::Kind::WrongId);
    EXPECT_EQ(job.faults[2].column, 1u);
    EXPECT_EQ(job.badMark, (std::vector<std::uint32_t>{0, 5, 9}));
    ASSERT_EQ(job.settings.size(), 2u);  // the later value replaces the earlier one
    EXPECT_EQ(job.setting("Bad block handling type"), "0");
    EXPECT_EQ(job.setting("BB: max allowed"), "20");
    EXPECT_EQ(job.dumpDir, "/jobs/out");
}

TEST(JobFile, DefaultsWithoutEntries) {
    const Job job = nandprog::parseJobText("\n# nothing\n", "x.job");
    EXPECT_EQ(job.sockets, 0x0F);
    EXPECT_EQ(job.ops.front(), Op::PowerUp);
    EXPECT_EQ(job.ops.back(), Op::PowerDown);
    EXPECT_EQ(std::find(job.ops.begin(), job.ops.end(), Op::Read), job.ops.end());
}

struct BadLine {
    const char* text;
    unsigned line;
    const char* problem;
};

TEST(JobFile, BadLinesNameTheLineAndTheProblem) {
    const BadLine cases[] = {
        {"seed = 1\nimage\n", 2, "expected 'KEY = VALUE'"},
        {"colour = red\n", 1, "unknown entry 'colour'"},
        {"ops = powerup, flash\n", 1, "unknown operation 'flash'"},
        {"sockets = 0, 4\n", 1, "socket 4 is not an index 0 to 3"},
        {"\n\nbad 1 = 5, 1024\n", 3, "block 1024 is past the device"},
        {"bad = 5\n", 1, "expected 'bad SOCKET = BLOCK, ...'"},
        {"fault = melt@1:2\n", 1, "unknown kind 'melt'"},
        {"fault = program@1:2:64\n", 1, "page 64 is past the block"},
        {"fault = erase@1:2:3\n", 1, "an erase fault takes no page"},
        {"seed = 12abc\n", 1, "'12abc' is not a number"},
        {"random-bad 0 = 2000\n", 1, "more bad blocks than the device has"},
        {"image = \n", 1, "missing image file name"},
        {"seed 3 = 1\n", 1, "takes no argument"},
        {"set = 1\n", 1, "expected 'set SETTING NAME = VALUE'"},
        {"bad-mark = 5, 64\n", 1, "spare byte 64 is past the spare area"},
        {"bad-mark =\n", 1, "missing number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            (void)nandprog::parseJobText(c.text, "bad.job");
            ADD_FAILURE() << "accepted";
        } catch (const JobError& e) {
            EXPECT_EQ(e.file(), "bad.job");
            EXPECT_EQ(e.line(), c.line);
            EXPECT_NE(e.problem().find(c.problem), std::string::npos) << e.problem();
            EXPECT_EQ(std::string(e.what()).rfind("bad.job:" + std::to_string(c.line) + ": ", 0), 0u) << e.what();
        }
    }
}

TEST(JobFile, MissingFileIsAJobError) {
    try {
        (void)nandprog::loadJobFile("/nonexistent/x.job");
        ADD_FAILURE();
    } catch (const JobError& e) {
        EXPECT_EQ(e.file(), "/nonexistent/x.job");
        EXPECT_NE(e.problem().find("cannot read"), std::string::npos);
    }
}

TEST(CommandLine, FlagsOverrideTheFile) {
    const auto dir = std::filesystem::temp_directory_path() / ("nandprog_test_cli_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto file = (dir / "j.job").string();
    std::ofstream(file) << "image = a.bin\nsockets = 0\nseed = 3\nset Skip Free Pages = 0\nbad 1 = 4\n";
    const Job job = nandprog::parseCommandLine({file, "--sockets", "1,2", "--set", "Skip Free Pages=1", "--seed=9",
                                                "--bad", "1:7,8", "--fault", "empty@2", "--ops", "powerup,read",
                                                "--dump", "d", "--bad-mark", "5"});
    EXPECT_EQ(job.image, (dir / "a.bin").string());
    EXPECT_EQ(job.sockets, 0x06);
    EXPECT_EQ(job.seed, 9u);
    EXPECT_EQ(job.setting("Skip Free Pages"), "1");
    EXPECT_EQ(job.bad.at(1), (std::vector<std::uint32_t>{7, 8}));
    ASSERT_EQ(job.faults.size(), 1u);
    EXPECT_EQ(job.faults[0].kind, FaultSpec::Kind::Empty);
    EXPECT_EQ(job.ops, (std::vector<Op>{Op::PowerUp, Op::Read}));
    EXPECT_EQ(job.dumpDir, "d");
    EXPECT_EQ(job.badMark, std::vector<std::uint32_t>{5});
    std::filesystem::remove_all(dir);
}

TEST(CommandLine, BadArgumentsNameTheArgument) {
    const std::vector<std::vector<std::string>> cases{
        {"--sockets"},           {"--colour", "red"},  {"--bad", "7"},          {"--fault", "busy"},
        {"--set", "novalue"},    {"a.job", "b.job"},   {"--help=yes"},          {"--random-bad", "1:x"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0]);
        try {
            (void)nandprog::parseCommandLine(args);
            ADD_FAILURE() << "accepted";
        } catch (const JobError& e) {
            EXPECT_EQ(e.file(), "command line") << e.what();
        }
    }
    EXPECT_TRUE(nandprog::parseCommandLine({"--help"}).help);
    EXPECT_TRUE(nandprog::parseCommandLine({"--list-schemes"}).listSchemes);
    EXPECT_NE(nandprog::usage().find("--fault KIND@I:BLOCK[:PAGE]"), std::string::npos);
}

TEST(Faults, Forms) {
    auto f = nandprog::parseFault("busy@0");
    EXPECT_EQ(f.kind, FaultSpec::Kind::Busy);
    EXPECT_FALSE(f.block.has_value());
    f = nandprog::parseFault("program@3:*:9");
    EXPECT_FALSE(f.block.has_value());
    EXPECT_EQ(f.page, 9u);
    f = nandprog::parseFault("wrong-id@1:0");
    EXPECT_EQ(f.column, 0u);
    EXPECT_THROW(nandprog::parseFault("empty@1:3"), std::invalid_argument);
    EXPECT_THROW(nandprog::parseFault("program@1:2:3:4"), std::invalid_argument);
}

}  // namespace
