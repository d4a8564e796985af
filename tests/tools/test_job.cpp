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
bad-form = zero-pages
fpga = 0xF111:6
set Bad block handling type = 0
set BB: max allowed = 20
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
    EXPECT_TRUE(job.badZeroPages);
    EXPECT_EQ(job.fpga.version, 0xF111);
    EXPECT_EQ(job.fpga.revision, 6);
    ASSERT_EQ(job.settings.size(), 2u);
    EXPECT_EQ(job.setting("Bad block handling type"), "0");
    EXPECT_EQ(job.setting("BB: max allowed"), "20");
    EXPECT_EQ(job.dumpDir, "/jobs/out");
}

TEST(JobFile, DefaultsWithoutEntries) {
    const Job job = nandprog::parseJobText("\n# nothing\n", "x.job");
    EXPECT_EQ(job.sockets, 0x0F);
    // The device operations; the host powers up and down around them in any case.
    EXPECT_EQ(job.ops, (std::vector<Op>{Op::IdCheck, Op::Erase, Op::BlankCheck, Op::Program, Op::Verify}));
    EXPECT_EQ(std::find(job.ops.begin(), job.ops.end(), Op::Read), job.ops.end());
}

struct BadLine {
    std::string text;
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
        {"bad-form = zeros\n", 1, "bad block form 'zeros' is neither 'mark' nor 'zero-pages'"},
        // Once-only entries given twice name both lines.
        {"image = a.img\nseed = 1\ngenerate = 4\n", 3, "'generate' given again ('image' at line 1)"},
        {"image = a.img\nimage = b.img\n", 2, "'image' given again ('image' at line 1)"},
        {"set Verify Level = 100\n\nset Verify Level = 50\n", 3, "given again ('set' at line 1)"},
        {"bad 1 = 3\nbad 0x1 = 4\n", 2, "given again"},
        // A setting is given as the kind it is read as, and a text as long as its reader takes.
        {"set Verify Level = abc\n", 1, "'abc' is not a number"},
        {"set Verify Level = -1\n", 1, "'-1' is not a number"},
        {"set Verify Level = \"100\"\n", 1, "is read as a number"},
        {"set SIGNATURE = 0x41\n", 1, "is read as a text: give it in quotes (\"0x41\")"},
        {"set SIGNATURE = \"" + std::string(33, 'S') + "\"\n", 1, "the text is 33 bytes, longer than the 32"},
        {"set Some text = \"" + std::string(1025, 's') + "\"\n", 1, "longer than the 1024"},
        {"set Some text = \"open\n", 1, "has no closing quote"},
        {"set Some text = \"a\" b\n", 1, "text after the closing quote"},
        {"set Some text = \"a\\qb\"\n", 1, "unknown escape"},
        {"set Some text = \"a\\x00\"\n", 1, "zero byte"},
        {"sockets = none\n", 1, "at least one socket"},
        {"oob = maybe\n", 1, "expected yes or no"},
        {"dump-blocks = 1000:30\n", 1, "not within the device"},
        {"flip-rate = 2\n", 1, "a probability from 0 to 1"},
        {"fault = bitflip@0:1:2:2111:9\n", 1, "bits 9"},
        // A long key is quoted by its first 60 characters.
        {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghIJKLMN = 1\n", 1,
         "unknown entry 'abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefgh...'"},
        {"fpga = fast\n", 1, "'fast' is not a number"},
        {"fpga = 0x1F117\n", 1, "FPGA version above 0xFFFF"},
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

// Text settings: quoted (spaces, '#', escapes, the empty text) or plain; a name
// given again as the other kind replaces it; the flags take the same forms.
TEST(JobFile, TextSettingsInTheirForms) {
    const Job job = nandprog::parseJobText(
        "set SIGNATURE = \"  AB # CD \"  # a comment\n"
        "set EPIAInf1 = \"\"\n"
        "set MTK: Rmark pattern = REMARKED  BLOCK\n"
        "set Escapes = \"say \\\"hi\\\" \\\\ \\xFF\\x41\"\n"
        "set Number = 0x10\n",
        "t.job");
    EXPECT_EQ(job.text("SIGNATURE"), "  AB # CD ");
    EXPECT_EQ(job.text("EPIAInf1"), "");
    EXPECT_EQ(job.text("MTK: Rmark pattern"), "REMARKED  BLOCK");
    EXPECT_EQ(job.text("Escapes"), "say \"hi\" \\ \xFF" "A");
    EXPECT_EQ(job.setting("Number"), "0x10");
    EXPECT_FALSE(job.text("Number"));
    EXPECT_EQ(job.settings.size(), 1u);

    const Job flags = nandprog::parseCommandLine({"--generate", "4", "--set", "SIGNATURE=\"A B\"", "--set", "Mixed=7",
                                                  "--set", "Mixed=\"seven\"", "--set", "Plain= two words "});
    EXPECT_EQ(flags.text("SIGNATURE"), "A B");
    EXPECT_EQ(flags.text("Mixed"), "seven");
    EXPECT_FALSE(flags.setting("Mixed"));
    EXPECT_EQ(flags.text("Plain"), "two words");
}

TEST(JobFile, ByteOrderMarkHexNumbersAndTheNewEntries) {
    const Job job = nandprog::parseJobText(
        "\xEF\xBB\xBFseed = 0x10\noob = no\npad = yes\nload = prev\nload-sockets = 0, 2\ndump-sockets = 1,3\ndump-blocks = 0x10:4\n"
        "flip-rate = 0.25\nwear = 3\nfault = stop@7\nfault = bitflip@1:2:3:4:12\n",
        "/j/x.job");
    EXPECT_EQ(job.seed, 16u);
    EXPECT_TRUE(job.dataOnly);
    EXPECT_TRUE(job.pad);
    EXPECT_EQ(job.loadDir, "/j/prev");
    EXPECT_EQ(job.loadSockets, 0x05);
    EXPECT_EQ(job.dumpSockets, 0x0A);
    EXPECT_EQ(job.dumpFirstBlock, 16u);
    EXPECT_EQ(job.dumpBlockCount, 4u);
    EXPECT_DOUBLE_EQ(job.flipRate, 0.25);
    EXPECT_EQ(job.wear, 3u);
    EXPECT_EQ(job.stopAfter, 7u);
    ASSERT_EQ(job.faults.size(), 1u);  // the stop request is no device fault
    EXPECT_EQ(job.faults[0].column, 4u);
    EXPECT_EQ(job.faults[0].bits, 12u);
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
    struct Gone {
        std::filesystem::path p;
        ~Gone() { std::filesystem::remove_all(p); }
    } gone{dir};
    const auto file = (dir / "j.job").string();
    std::ofstream(file) << "image = a.bin\nsockets = 0\nseed = 3\nset Skip Free Pages = 0\nbad 1 = 4\n";
    const Job job = nandprog::parseCommandLine({file, "--sockets", "1,2", "--set", "Skip Free Pages=1", "--seed=9",
                                                "--bad", "1:7,8", "--fault", "empty@2", "--ops", "powerup,read",
                                                "--dump", "d", "--bad-mark", "5", "--bad-form", "zero-pages"});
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
    EXPECT_TRUE(job.badZeroPages);
}

TEST(CommandLine, BadArgumentsNameTheArgument) {
    const std::vector<std::vector<std::string>> cases{
        {"--sockets"},           {"--colour", "red"},  {"--bad", "7"},          {"--fault", "busy"},
        {"--set", "novalue"},    {"a.job", "b.job"},   {"--help=yes"},          {"--random-bad", "1:x"},
        {"-v"},                  {"--image="},         {"--sockets", "none"},   {"--set", "Verify Level=0xZ"},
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

Job fixedJob(const std::string& path) {
    Job job;
    job.source = path;
    job.image = "from-" + path;
    return job;
}

TEST(CommandLine, DoubleDashEndsTheFlags) {
    const Job job = nandprog::parseCommandLine({"--quiet", "--", "--odd-name.job"}, &fixedJob);
    EXPECT_TRUE(job.quiet);
    EXPECT_EQ(job.source, "--odd-name.job");
    EXPECT_FALSE(job.demo);
}

// Without a job file and an image, the flags apply to the built-in demo.
TEST(CommandLine, TheDemoTakesEveryFlag) {
    const Job job = nandprog::parseCommandLine(
        {"--sockets", "1,3", "--ops", "erase", "--seed", "5", "--random-bad", "3:7", "--adapter", "205"});
    EXPECT_TRUE(job.demo);
    EXPECT_EQ(job.sockets, 0x0A);
    EXPECT_EQ(job.ops, (std::vector<Op>{Op::Erase}));
    EXPECT_EQ(job.seed, 5u);
    EXPECT_EQ(job.randomBad.at(3), 7u);
    EXPECT_EQ(job.randomBad.at(1), 3u);  // the demo's own
    EXPECT_EQ(job.adapter, 205u);
    EXPECT_TRUE(job.generateBlocks.has_value());
    const Job image = nandprog::parseCommandLine({"--image", "x.img"});
    EXPECT_FALSE(image.demo);
    EXPECT_TRUE(image.randomBad.empty());
}

TEST(Faults, Forms) {
    auto f = nandprog::parseFault("busy@0");
    EXPECT_EQ(f.kind, FaultSpec::Kind::Busy);
    EXPECT_FALSE(f.block.has_value());
    // The star leaves the block unset but still holds its place, so 9 is read as the page.
    f = nandprog::parseFault("program@3:*:9");
    EXPECT_FALSE(f.block.has_value());
    EXPECT_EQ(f.page, 9u);
    // For wrong-id the number after the socket is the column, not a block.
    f = nandprog::parseFault("wrong-id@1:0");
    EXPECT_EQ(f.column, 0u);
    // parseFault itself reports bad text as std::invalid_argument; the job file and command line
    // tests expect it to arrive as a JobError.
    EXPECT_THROW(nandprog::parseFault("empty@1:3"), std::invalid_argument);
    EXPECT_THROW(nandprog::parseFault("program@1:2:3:4"), std::invalid_argument);
}

}  // namespace
