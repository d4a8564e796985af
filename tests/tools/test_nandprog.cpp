// The nandprog executable as an engineer runs it: the shipped example, the
// built-in demo, planted faults, and bad job files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A status of -1 means that the command could not be started or did not exit normally, so it
// matches no exit code a test expects.
struct Outcome {
    int status = -1;
    std::string out;  // standard output and error
};

Outcome nandprog(const std::string& args) {
    Outcome r;
    // Changing to the source directory lets tests name the examples by relative path. popen
    // captures standard output only, so 2>&1 brings the error messages in as well. The arguments
    // go to the shell as they are, so a caller must quote any path that may contain spaces.
    const std::string cmd = std::string("cd '") + NAND_SOURCE_DIR + "' && '" + NANDPROG_EXE + "' " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return r;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    // The output is read to its end first; closing earlier could cut the program off while it is
    // still writing.
    const int st = pclose(p);
    // WEXITSTATUS has a meaning only when WIFEXITED holds.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

bool has(const Outcome& r, const std::string& s) { return r.out.find(s) != std::string::npos; }
bool has(const std::string& text, const std::string& s) { return text.find(s) != std::string::npos; }

// A folder of the test's own, gone at the end.
struct TempDir {
    std::filesystem::path path;
    explicit TempDir(const std::string& name)
        : path(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()))) {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string operator/(const std::string& f) const { return (path / f).string(); }
};

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), {});
}

// The summary line of socket i after its name.
std::string socketLine(const Outcome& r, int i) {
    const std::string head = "socket " + std::to_string(i) + " (host socket " + std::to_string(4 - i) + "): ";
    const auto at = r.out.find(head);
    if (at == std::string::npos) return {};
    return r.out.substr(at + head.size(), r.out.find('\n', at) - at - head.size());
}

TEST(Nandprog, ShippedExamplePasses) {
    const Outcome r = nandprog("examples/basic.job");
    EXPECT_EQ(r.status, 0) << r.out;
    for (int s = 0; s < 4; ++s)
        EXPECT_TRUE(has(r, "socket " + std::to_string(s) + " (host socket " + std::to_string(4 - s) + "): PASS"))
            << r.out;
    // Block 0 whole and 12 pages of block 1; the rest of block 1 is free space left out.
    EXPECT_TRUE(has(r, "pages programmed:   76")) << r.out;
    // One character per block: the two colons are the programmed blocks 0 and 1, the dots are
    // erased blocks.
    EXPECT_TRUE(has(r, "      0 ::......"));
    EXPECT_TRUE(has(r, "Bad blocking scheme = None"));  // the event log as posted
    EXPECT_TRUE(has(r, "result: PASS"));
}

// The README's main job: each socket skips its own bad blocks.
TEST(Nandprog, SkipExamplePlacesAroundEachSocketsBadBlocks) {
    const Outcome r = nandprog("examples/skip.job --quiet");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r, "result: PASS")) << r.out;
    // Cuts out the text that starts at one socket's heading, so that a map row is looked up from
    // that socket onwards. A missing heading gives an empty string, which fails the expectation
    // instead of making substr throw.
    const auto map = [&](int s) {
        const auto at = r.out.find("socket " + std::to_string(s) + " (host socket");
        return at == std::string::npos ? std::string() : r.out.substr(at, 400);
    };
    // 64 image blocks on good blocks in order: one bad block pushes the image to
    // block 64, three push it to block 66; erased above.
    EXPECT_NE(map(0).find("      0 :::b::::"), std::string::npos) << map(0);
    // With block 3 bad, the 64 image blocks take up blocks 0 to 64, so the row starting at 64 has
    // a single programmed block.
    EXPECT_NE(map(0).find("     64 :......"), std::string::npos) << map(0);
    EXPECT_NE(map(1).find("      0 :::::b:::::::::::bb::"), std::string::npos) << map(1);
    EXPECT_NE(map(1).find("     64 :::......"), std::string::npos) << map(1);
}

TEST(Nandprog, PlantedFaultsFailTheirSockets) {
    const Outcome r = nandprog("examples/faults.job --quiet");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(has(r, "socket 1 (host socket 3): FAIL in program at address 0x00000005 (block 0, page 5)")) << r.out;
    // The empty socket fails the identifier loop of the power-up, and says so.
    EXPECT_EQ(socketLine(r, 3),
              "FAIL in powerup at address 0x00000000 (the maker or device identifier): no device answered the "
              "identifier read (the socket's bus floats and reads 0xFF; the maker identifier 0x01 was expected)")
        << r.out;
    EXPECT_TRUE(has(r, "socket 0 (host socket 4): PASS")) << r.out;
    EXPECT_FALSE(has(r, "count = 256):")) << "the loop's opening line is no reason\n" << r.out;
}

// A wrong identifier byte: the byte, what it read and what was expected, for
// the maker and device bytes of the power-up loop and an extra byte of idcheck.
TEST(Nandprog, AWrongIdentifierSaysWhatWasReadAndExpected) {
    const Outcome r = nandprog("--generate 2 --fault wrong-id@1 --fault wrong-id@2:0 --quiet");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(has(socketLine(r, 1), ": the device identifier read 0xA0, 0xA1 expected")) << r.out;
    EXPECT_TRUE(has(socketLine(r, 2), ": the maker identifier read 0x00, 0x01 expected")) << r.out;
    const Outcome x = nandprog(
        "--generate 2 --ops idcheck --fault wrong-id@0:3 --set 'forcely close safety ID check=1' --set 'extra ID: "
        "check extra IDs=2' --set 'extra ID: 1th ID value=0' --set 'extra ID: 2th ID value=0x15' --quiet");
    EXPECT_EQ(socketLine(x, 0),
              "FAIL in idcheck at address 0x0000ED01 (extra identifier byte 1): the extra identifier byte 1 read "
              "0x14, 0x15 expected")
        << x.out;
}

// A setting that Initialize refuses after the scheme is built, or a whole-device
// image longer than "Skip Bad Blocks" places: a clean failure, never a crash, and
// nothing programmed.
TEST(Nandprog, RefusedSettingsAndAnOverlongImageFailCleanly) {
    for (const std::string args :
         {// (more than 14 error bits: only on an FPGA with bit-error counters)
          "examples/skip.job --fpga standard --set 'Error bits allowed in one page=15'",
          "examples/skip.job --set 'Verify Level=75'",
          "examples/skip.job --set 'Verify After Programming=2'",
          "examples/skip.job --ops erase --set 'Fill00 to Initial BB=1'",
          "--generate 1024 --set 'Bad block handling type=1' --ops powerup,program,powerdown"}) {
        SCOPED_TRACE(args);
        const Outcome r = nandprog(args + " --quiet");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(has(r, "result: FAIL")) << r.out;
        EXPECT_TRUE(has(r, "pages programmed:   0")) << r.out;
    }
    const Outcome r = nandprog("--generate 1024 --set 'Bad block handling type=1' --ops powerup,program --quiet");
    EXPECT_TRUE(has(r, "error 41")) << r.out;
    EXPECT_TRUE(has(r, "User data image size exceeds maximum available size (138412032 bytes provided, "
                       "135708672 bytes max)"))
        << r.out;
}

// An adapter without the legacy control wiring cannot route this device's strobes.
TEST(Nandprog, AdapterWithoutTheLegacyWiringFailsTheInitialisation) {
    const Outcome r = nandprog("examples/basic.job --quiet --adapter 583");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(has(r, "error: initialize: error 33")) << r.out;
    EXPECT_TRUE(has(r, "unsupported setting for OE pin")) << r.out;
    // No socket ran, none passed; nothing after the initialisation was called.
    EXPECT_FALSE(has(r, "PASS")) << r.out;
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(socketLine(r, s).rfind("did not run: the initialisation failed (error 33", 0), 0u) << r.out;
    EXPECT_TRUE(has(r, "operations: initialize ended by an error (below)\n")) << r.out;
    EXPECT_TRUE(has(r, "data path: not reached (no device operation ran)\n")) << r.out;
}

// The host powers up and down around the job's operations whether or not the
// list names them.
TEST(Nandprog, OperationsWithoutPowerUpStillProgramAndVerify) {
    const Outcome r = nandprog("--generate 2 --quiet --ops program,verify");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r, "operations: initialize done, powerup done, program done, verify done, powerdown done")) << r.out;
    for (int s = 0; s < 4; ++s) EXPECT_EQ(socketLine(r, s), "PASS") << r.out;
    EXPECT_TRUE(has(r, "pages programmed:   128")) << r.out;
    // Verify compares: on erased devices it fails.
    const Outcome blank = nandprog("--generate 2 --quiet --ops erase,verify --sockets 0");
    EXPECT_EQ(blank.status, 1) << blank.out;
    EXPECT_EQ(socketLine(blank, 0).rfind("FAIL in verify at address 0x00000000 (block 0, page plus word index", 0), 0u)
        << blank.out;
}

struct JobCase {
    const char* name;
    const char* args;
    int status;
    std::vector<const char*> expect;  // in the output
};

void PrintTo(const JobCase& c, std::ostream* os) { *os << c.name; }

class NandprogJobs : public ::testing::TestWithParam<JobCase> {};

TEST_P(NandprogJobs, SayWhatHappened) {
    const JobCase& c = GetParam();
    const Outcome r = nandprog(c.args);
    EXPECT_EQ(r.status, c.status) << r.out;
    for (const char* e : c.expect) EXPECT_TRUE(has(r, e)) << "missing: " << e << "\n" << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Results, NandprogJobs,
    ::testing::Values(
        JobCase{"NoDeviceOperation", "--generate 2 --quiet --ops powerup,powerdown", 1,
                {"did not run: no operation ran", "result: FAIL (no socket ran an operation)",
                 "data path: not reached"}},
        JobCase{"FourEmptySocketsStopAfterPowerUp",
                "--generate 2 --quiet --fault empty@0 --fault empty@1 --fault empty@2 --fault empty@3", 1,
                {"operations: initialize done, powerup done, powerdown done\n", "job stopped: every socket failed (after powerup)",
                 "data path: not reached",
                 "socket 2 (host socket 2): FAIL in powerup at address 0x00000000 (the maker or device identifier)"}},
        JobCase{"EraseFaultNamesTheBlock", "--generate 2 --quiet --sockets 1 --fault erase@1:1", 1,
                {"socket 1 (host socket 3): FAIL in erase at address 0x00001000 (block 1)"}},
        JobCase{"OperatorStop", "--generate 2 --quiet --fault stop@3", 1,
                {"job stopped: the operator asked to stop (during erase)", "FAIL in erase: stopped at the operator's request"}},
        // Three flipped bits pass a verify that allows three per page, and fail one that allows two.
        JobCase{"BitFlipsWithinTheAllowance",
                "--generate 1 --quiet --sockets 0 --ops erase,program,verify --fault bitflip@0:0:5:9:3 "
                "--set 'Error bits allowed in one page=3'", 0,
                {"socket 0 (host socket 4): PASS"}},
        JobCase{"BitFlipsPastTheAllowance",
                "--generate 1 --quiet --sockets 0 --ops erase,program,verify --fault bitflip@0:0:5:9:3 "
                "--set 'Error bits allowed in one page=2'", 1,
                {"socket 0 (host socket 4): FAIL in verify at address 0x00000005 (block 0, page plus word index 5)"}},
        JobCase{"FlipRateFailsTheVerify", "--generate 1 --quiet --sockets 0 --flip-rate 1 --ops erase,program,verify", 1,
                {"socket 0 (host socket 4): FAIL in verify"}},
        JobCase{"UnreadSettingIsWarned", "--generate 1 --quiet --set 'Colour of the socket=3'", 0,
                {"warning: the setting \"Colour of the socket\" = 3 was never read by the engine or the scheme"}},
        // A slip of case or of a letter in a name the engine reads is said before
        // the first device operation, with the name meant.
        JobCase{"MisspelledSettingIsWarnedBeforeTheJob",
                "--generate 1 --set 'bad block handling type=0' --set 'Verify Levle=50'", 0,
                {"nandprog: warning: the setting \"bad block handling type\" = 0 was not read when the engine and "
                 "the scheme initialised; did you mean \"Bad block handling type\"?\n",
                 "did you mean \"Verify Level\"?", "Bad blocking scheme = Skip Bad Blocks"}},
        // A scheme that uses on no socket a block bad on any: the image's pages
        // were all left out, and the summary says so beside the PASS.
        JobCase{"APassThatPlacedNothingSaysSo",
                "--generate 2 --quiet --set 'Bad block handling type=140' --bad 1:0,1", 0,
                {"socket 0 (host socket 4): PASS\n  factory bad blocks: none\n  bad blocks found:   none\n"
                 "  pages programmed:   0\n  image pages placed: 0 of the image's 128 with data (the scheme left out "
                 "128)\n",
                 "result: PASS"}},
        JobCase{"EveryImagePagePlaced", "examples/skip.job --quiet", 0,
                {"  image pages placed: 4048 of the image's 4048 with data\n"}},
        JobCase{"SettingsByFlagsAloneRun", "--generate 1", 0,
                {"Bad blocking scheme = Skip Bad Blocks", "result: PASS"}},
        JobCase{"ListSettings", "--list-settings", 0, {"\"Bad block handling type\"          1 ", "\"Verify Level\"                     100 "}},
        JobCase{"Version", "--version", 0, {"nandprog "}}),
    [](const ::testing::TestParamInfo<JobCase>& p) { return std::string(p.param.name); });

// The demo is a default job: each flag given with it changes it as it would any job.
TEST(Nandprog, TheDemoHonoursEveryFlag) {
    const Outcome demo = nandprog("--quiet");
    const JobCase cases[] = {
        {"sockets", "--quiet --sockets 1,2", 0, {"socket 0 (host socket 4): no device", "socket 2 (host socket 2): PASS"}},
        {"ops", "--quiet --ops erase", 0, {"operations: initialize done, powerup done, erase done, powerdown done\n"}},
        {"random-bad", "--quiet --random-bad 0:0", 0, {"socket 0 (host socket 4): PASS\n  factory bad blocks: none"}},
        {"adapter", "--quiet --adapter 583", 1, {"did not run: the initialisation failed"}},
        {"image", "--quiet --image examples/basic.img --set 'Skip Last Free Space=1'", 0, {"pages programmed:   76"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = nandprog(c.args);
        EXPECT_EQ(r.status, c.status) << r.out;
        for (const char* e : c.expect) EXPECT_TRUE(has(r, e)) << "missing: " << e << "\n" << r.out;
    }
    // Another seed draws other bad blocks and another image.
    const Outcome seeded = nandprog("--quiet --seed 5");
    EXPECT_EQ(seeded.status, 0) << seeded.out;
    const auto bad = [](const Outcome& r) { return r.out.substr(r.out.find("factory bad blocks"), 60); };
    EXPECT_NE(bad(seeded), bad(demo));
}

// nandwrite's conventions: data-only pages get 0xFF spare areas, --pad fills the last page.
TEST(Nandprog, DataOnlyAndPaddedImagesProgramWhatNandwriteWould) {
    const TempDir dir("nandprog_pad");
    std::string data(2 * 2048 + 100, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7 + 3) & 0x7F);
    std::ofstream(dir / "data.img", std::ios::binary) << data;
    Outcome r = nandprog("--image '" + dir / "data.img" + "' --data-only --quiet");
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_TRUE(has(r, "not a whole number of 2048-byte pages")) << r.out;
    r = nandprog("--image '" + dir / "data.img" + "' --data-only --pad --quiet --sockets 0 --dump-blocks 0:1 --dump '" +
                 dir / "out" + "' --set 'Bad block handling type=0'");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string dump = readFile(dir / "out/socket0.bin");
    ASSERT_EQ(dump.size(), 64u * 2112);
    std::string want(64 * 2112, '\xFF');
    for (std::size_t p = 0; p < 3; ++p) want.replace(p * 2112, std::min<std::size_t>(2048, data.size() - p * 2048),
                                                     data.substr(p * 2048, 2048));
    EXPECT_EQ(dump, want);
    // With spare areas: a padded image of one and a half pages.
    std::ofstream(dir / "oob.img", std::ios::binary) << data.substr(0, 2112 + 1000);
    r = nandprog("--image '" + dir / "oob.img" + "' --quiet");
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_TRUE(has(r, "not a whole number of 2112-byte pages (--pad")) << r.out;
    r = nandprog("--image '" + dir / "oob.img" + "' --pad --quiet --sockets 0 --dump-blocks 0:1 --dump '" + dir / "oob" +
                 "' --set 'Bad block handling type=0' --set 'Check BB Marker In DataFile=0'");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string oob = readFile(dir / "oob/socket0.bin");
    EXPECT_EQ(oob.substr(0, 3112), data.substr(0, 3112));
    EXPECT_EQ(oob.substr(3112, 1112), std::string(1112, '\xFF'));
}

TEST(Nandprog, JsonSummaryParsesAndMatchesTheText) {
    const TempDir dir("nandprog_json");
    const Outcome r = nandprog("examples/faults.job --quiet --json '" + dir / "s.json" + "'");
    EXPECT_EQ(r.status, 1) << r.out;
    const auto j = nlohmann::json::parse(readFile(dir / "s.json"));
    EXPECT_EQ(j["result"], "FAIL");
    ASSERT_EQ(j["sockets"].size(), 4u);
    for (int s = 0; s < 4; ++s) {
        const auto& so = j["sockets"][s];
        EXPECT_EQ(so["summary"], socketLine(r, s));
        const std::string pages = "pages programmed:   " + std::to_string(so["pages_programmed"].get<int>());
        EXPECT_TRUE(has(r, pages)) << pages;
    }
    EXPECT_EQ(j["sockets"][1]["failed_operation"], "program");
    EXPECT_EQ(j["sockets"][1]["address"], 5);
    EXPECT_EQ(j["sockets"][1]["address_meaning"], "block 0, page 5");
    EXPECT_EQ(j["sockets"][0]["result"], "PASS");
    // The empty socket was refused at power up: a failure of that operation.
    EXPECT_EQ(j["sockets"][3]["result"], "FAIL");
    EXPECT_EQ(j["sockets"][3]["failed_operation"], "powerup");
    EXPECT_EQ(j["sockets"][0]["image_pages_placed"].get<int>() + j["sockets"][0]["image_pages_left_out"].get<int>(),
              j["sockets"][0]["image_data_pages"].get<int>());
    std::uint64_t sum = 0;
    for (const auto& op : j["operations"]) sum += static_cast<std::uint64_t>(op["device_seconds"].get<double>() * 1e6);
    EXPECT_NEAR(double(sum) / 1e6, j["device_seconds"].get<double>(), 0.001);
    EXPECT_GT(j["host_seconds"].get<double>(), 0);
}

// A scheme that refuses a device says why in the event log just before its
// report: the socket's line carries that reason, and the result names every
// failed socket (text and JSON alike).
TEST(Nandprog, ARefusedDeviceSaysWhyAndTheResultNamesEveryFailedSocket) {
    const std::string smp = " --set 'Bad block handling type=66' --set 'SMP Partition Number=1'"
                            " --set 'SMP Partition 1 Start=0' --set 'SMP Partition 1 End=639'"
                            " --set 'SMP Partition 1 Length=256'";  // blocks 0-9, 4 of them needed
    struct Case {
        std::string args;
        std::vector<std::pair<int, std::string>> refused;  // socket, its reason
        std::string result;
    };
    const Case cases[] = {
        {"--bad 2:0 --bad 3:0,7",
         {{2, "Block 0 is bad on Skt2"}, {3, "Block 0 is bad on Skt1"}},
         "sockets 2 and 3 failed"},
        {"--random-bad 1:30", {{1, "To many bad blocks on Skt3, need:22 blocks"}}, "socket 1 failed"},
        {"--bad 1:2,3,4,5,6,7,8 --bad 2:2,3,4,5,6,7" + smp,  // seven bad leave three good: one short
         {{1, "Not enough blocks in partition 0 on DUT3"}},
         "socket 1 failed"},
    };
    const TempDir dir("nandprog_refused");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome r = nandprog("--generate 4 --quiet " + c.args + " --json '" + dir / "s.json" + "'");
        EXPECT_EQ(r.status, 1) << r.out;
        const auto j = nlohmann::json::parse(readFile(dir / "s.json"));
        for (const auto& [socket, reason] : c.refused) {
            const std::string line = "FAIL in powerup: its device was refused (read failure report): " + reason;
            EXPECT_EQ(socketLine(r, socket), line) << r.out;
            EXPECT_EQ(j["sockets"][socket]["summary"], line);
            EXPECT_EQ(j["sockets"][socket]["failure"], "its device was refused (read failure report): " + reason);
        }
        for (int s = 0; s < 4; ++s) {
            const bool refused =
                std::any_of(c.refused.begin(), c.refused.end(), [&](const auto& f) { return f.first == s; });
            if (!refused) {
                EXPECT_EQ(socketLine(r, s), "PASS") << r.out;
            }
        }
        EXPECT_TRUE(has(r, "result: FAIL (" + c.result + ")\n")) << r.out;
        EXPECT_EQ(j["reason"], c.result);
    }
}

// The host names its verify step 10: with "Verify After Programming" the
// sequencer's program compared each page it wrote from page memory, and the
// separate verify leaves those pages out; the summary says how many it compared
// and how many it left out. Without the sequencer the verify reads every page.
TEST(Nandprog, VerifyAfterProgrammingOnTheSequencerLeavesOutThePagesTheProgramCompared) {
    struct Case {
        const char* args;
        const char* verify;  // the verify's entry in the device times
    };
    const TempDir dir("nandprog_verify_after");
    const char* const skipped = " verify 0.000 s (skipped: the program compared each of its 192 pages as it wrote them)";
    for (const Case& c : {Case{"--fpga accelerated --set 'Verify After Programming=1'", skipped},
                          Case{"--fpga accelerated --set 'Verify After Programming=1' --ops erase,program", skipped},
                          Case{"--fpga accelerated", "(FPGA sequencer), verify "},
                          Case{"--fpga standard --set 'Verify After Programming=1'", "(processor), verify "}}) {
        SCOPED_TRACE(c.args);
        const Outcome r =
            nandprog(std::string("--generate 3 --quiet --sockets 0 ") + c.args + " --json '" + dir / "s.json" + "'");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(has(r, c.verify)) << r.out;
        const bool left = c.verify == skipped;
        const auto j = nlohmann::json::parse(readFile(dir / "s.json"));
        for (const auto& op : j["operations"])
            if (op["name"] == "verify") {
                EXPECT_EQ(op.contains("note"), left);
                EXPECT_EQ(op["path"] == "", left);
            }
    }
    // A page that reads back wrong fails the socket in the program that compared it,
    // also at the pass's last page, whose status is taken after the block loop.
    struct Flip {
        const char* flags;
        unsigned socket;
        const char* line;
    };
    for (const Flip& f : {Flip{"--sockets 0 --fault bitflip@0:1:5:9:3", 0,
                               "FAIL in program at address 0x00001005 (block 1, page 5)"},
                          Flip{"--sockets 0,3 --fault bitflip@3:2:63:9:3", 3,
                               "FAIL in program at address 0x0000203F (block 2, page 63)"}}) {
        const Outcome r = nandprog(std::string("--generate 3 --quiet --fpga accelerated --set 'Verify After Programming=1' "
                                               "--ops erase,program ") + f.flags);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(socketLine(r, f.socket), f.line) << r.out;
        if (f.socket != 0) {
            EXPECT_EQ(socketLine(r, 0), "PASS") << r.out;
        }
    }
}

// What the program did not compare is verified on every FPGA: the table page
// that the processor writes with each socket's own data, and every page of a
// job that programs nothing in its power cycle.
TEST(Nandprog, EveryPageTheProgramDidNotCompareIsVerifiedOnEveryFpga) {
    const TempDir dir("nandprog_verify_uncompared");
    Outcome r = nandprog("--generate 2 --quiet --sockets 1 --dump '" + dir / "programmed" + "'");
    ASSERT_EQ(r.status, 0) << r.out;
    for (const char* fpga : {"standard", "accelerated", "quick-lance"}) {
        SCOPED_TRACE(fpga);
        r = nandprog(std::string("examples/uboot.job --quiet --fpga ") + fpga +
                     " --ops powerup,erase,program,verify,powerdown --set 'Verify After Programming=1'"
                     " --fault bitflip@3:1023:0:100");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(socketLine(r, 3), "FAIL in verify at address 0x003FF064 (block 1023, page plus word index 100)")
            << r.out;
        r = nandprog(std::string("--generate 2 --quiet --sockets 1 --fpga ") + fpga + " --load '" +
                     dir / "programmed" + "' --ops powerup,verify,powerdown --set 'Verify After Programming=1'"
                     " --fault bitflip@1:1:2:7:1");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(socketLine(r, 1), "FAIL in verify at address 0x00001002 (block 1, page plus word index 2)") << r.out;
    }
}

// As nandsim's cache file: a second job meets the devices a first one left.
TEST(Nandprog, LoadGivesTheDumpedDevicesAndTheirWear) {
    const TempDir dir("nandprog_load");
    Outcome r = nandprog("--generate 2 --quiet --sockets 2 --bad 2:9 --dump '" + dir / "first" + "'");
    ASSERT_EQ(r.status, 0) << r.out;
    r = nandprog("--generate 2 --quiet --sockets 2 --ops idcheck --load '" + dir / "first" + "' --dump '" +
                 dir / "second" + "'");
    ASSERT_EQ(r.status, 0) << r.out;
    for (const char* f : {"socket2.bin", "socket2.bad", "socket2.wear"})
        EXPECT_TRUE(readFile(dir / (std::string("first/") + f)) == readFile(dir / (std::string("second/") + f))) << f;
    EXPECT_EQ(readFile(dir / "second/socket2.bad"), "9\n");
    // Every block was erased once: with a wear limit of one erase the next erase fails.
    r = nandprog("--generate 2 --quiet --sockets 2 --wear 1 --load '" + dir / "first" + "'");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(socketLine(r, 2), "FAIL in erase at address 0x00000000 (block 0)") << r.out;
}

// The FPGA kind chooses the data path; the summary names it and each operation's device time.
TEST(Nandprog, TheFpgaChoosesTheDataPath) {
    const std::pair<const char*, const char*> cases[] = {
        {"examples/skip.job --fpga standard", "data path: processor"},
        {"examples/skip.job --fpga 0xF111:6", "data path: FPGA sequencer"},
        {"examples/skip.job --fpga accelerated", "data path: FPGA sequencer"},
        {"examples/skip.job", "data path: Quick-Lance streaming"},
        {"", "data path: Quick-Lance streaming"},  // the demo
    };
    for (const auto& [args, path] : cases) {
        SCOPED_TRACE(args);
        const Outcome r = nandprog(std::string(args) + " --quiet");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(has(r, path)) << r.out;
        EXPECT_TRUE(has(r, "device time per operation: initialize ")) << r.out;
        EXPECT_TRUE(has(r, " program ")) << r.out;
    }
}

TEST(Nandprog, DemoPlacesAroundEachSocketsBadBlocks) {
    const Outcome r = nandprog("--quiet");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r, "running the built-in demo")) << r.out;
    EXPECT_TRUE(has(r, "result: PASS")) << r.out;
    // Socket 3 has five bad blocks among the image's 64 blocks: the image ends at block 68.
    EXPECT_TRUE(has(r, "socket 3 (host socket 1): PASS")) << r.out;
    const auto at = r.out.find("socket 3 (host socket 1)");
    // Must stop the test here, because substr with npos would throw.
    ASSERT_NE(at, std::string::npos);
    const std::string map = r.out.substr(at);
    // 64 image blocks and 5 bad ones cover blocks 0 to 68, so the row starting at 64 shows five
    // programmed blocks, 64 to 68.
    EXPECT_NE(map.find("     64 :::::....."), std::string::npos) << map;
}

TEST(Nandprog, DumpWritesEverySocketAndALoadReadsItsListsStrictly) {
    const TempDir tmp("nandprog_dump_test");
    const std::filesystem::path dir = tmp.path;
    const Outcome r = nandprog("examples/basic.job --quiet --sockets 0,2 --bad 2:700 --dump '" + dir.string() + "'");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(std::filesystem::file_size(dir / "socket0.bin"), 1024u * 64 * 2112);
    EXPECT_FALSE(std::filesystem::exists(dir / "socket1.bin"));
    std::ifstream bad(dir / "socket2.bad");
    std::string line;
    std::getline(bad, line);
    EXPECT_EQ(line, "700");
    // The dump holds the image's first page, data then spare.
    std::ifstream bin(dir / "socket0.bin", std::ios::binary), img(std::string(NAND_SOURCE_DIR) + "/examples/basic.img",
                                                                    std::ios::binary);
    std::string a(2112, '\0'), b(2112, '\0');
    bin.read(a.data(), 2112);
    img.read(b.data(), 2112);
    EXPECT_EQ(a, b);
    // A dump's list with a line that is not the dump's own form is a bad job:
    // nothing runs, and the message names the file and the line.
    for (const auto& [file, text] : {std::pair<std::string, std::string>{"socket2.bad", "700\n0x10\n"},
                                     {"socket2.wear", "1 -1\n"}}) {
        SCOPED_TRACE(file);
        const std::string keep = readFile((dir / file).string());
        std::ofstream(dir / file, std::ios::trunc) << text;
        const Outcome l = nandprog("--generate 1 --sockets 2 --load '" + dir.string() + "'");
        EXPECT_EQ(l.status, 2) << l.out;
        EXPECT_TRUE(has(l, (dir / file).string() + ":" + (file == "socket2.bad" ? "2" : "1") + ": ")) << l.out;
        EXPECT_FALSE(has(l, "== Summary ==")) << l.out;
        std::ofstream(dir / file, std::ios::trunc) << keep;
    }
}

struct BadInput {
    const char* name;
    const char* file;  // job text, or null: the arguments alone
    const char* args;
    const char* message;
};

TEST(Nandprog, BadJobFilesAndArgumentsExitTwoNamingTheLine) {
    const TempDir tmp("nandprog_bad_test");
    const std::filesystem::path dir = tmp.path;
    const BadInput cases[] = {
        {"unknown entry", "image = x.img\ncolour = red\n", "", "bad.job:2: unknown entry 'colour'"},
        {"bad socket", "# c\n\nsockets = 0, 7\n", "", "bad.job:3: socket 7 is not an index 0 to 3"},
        {"missing image", "image = nowhere.img\n", "", "bad.job:1: cannot read the image"},
        {"unknown flag", nullptr, "--colour red", "command line: argument 1 '--colour': unknown flag"},
        {"missing file", nullptr, "/nonexistent/j.job", "/nonexistent/j.job: cannot read the job file"},
        {"no sockets", nullptr, "--sockets none", "'--sockets': a job needs at least one socket"},
        {"text setting", nullptr, "--set 'Verify Level=abc'", "'abc' is not a number"},
        {"negative setting", nullptr, "--set 'Verify Level=-1'", "'-1' is not a number"},
        {"empty image", nullptr, "--image=", "missing image file name"},
        {"short flag", nullptr, "-v", "argument 1 '-v': unknown flag"},
        {"folder as job", nullptr, "examples", "examples: is a folder, not a job file"},
        {"folder as image", nullptr, "--image examples", "the image 'examples' is a folder"},
        {"programs without image", "ops = erase, program\n", "", "the job programs but names no image"},
        {"duplicate image", "image = a.img\n# c\ngenerate = 2\n", "", "bad.job:3: 'generate' given again ('image' at line 1)"},
        {"dump path is a file", nullptr, "--generate 1 --dump examples/basic.job", "'examples/basic.job' exists and is not a folder"},
        {"load of no dump", nullptr, "--generate 1 --load examples", "examples/socket0.bin' is missing"},
        {"JSON nowhere", nullptr, "--generate 1 --json /nonexistent/folder/j.json",
         "cannot write the JSON summary to '/nonexistent/folder/j.json'"},
        {"JSON to a folder", nullptr, "--generate 1 --json examples", "'examples' is a folder"},
        {"identifier byte never read", nullptr, "--generate 1 --fault wrong-id@0:2",
         "byte 2 is never read"},
        {"identifier byte past every read", nullptr, "--generate 1 --fault wrong-id@0:12",
         "identifier byte 12 is never read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string args = c.args;
        if (c.file != nullptr) {
            std::ofstream(dir / "bad.job") << c.file;
            args = "'" + (dir / "bad.job").string() + "' " + args;
        }
        const Outcome r = nandprog(args);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_TRUE(has(r, c.message)) << r.out;
        EXPECT_FALSE(has(r, "== Summary ==")) << "a bad job runs nothing\n" << r.out;
    }
}

// Every nandprog command the README shows runs as written (from the source
// folder, as the README's commands do); the one with a planted fault fails.
TEST(Nandprog, TheReadmesCommandsRunAsWritten) {
    std::istringstream readme(readFile(std::string(NAND_SOURCE_DIR) + "/README.md"));
    std::string line;
    int commands = 0;
    const TempDir tmp("nandprog_readme");
    const std::string prompt = "    ./build/nandprog";
    while (std::getline(readme, line)) {
        if (line.rfind(prompt, 0) != 0) continue;
        std::string args = line.substr(prompt.size());
        args = args.substr(0, args.find(" #"));
        SCOPED_TRACE(args);
        // What a command writes to the temporary folder goes to the test's own.
        for (std::size_t at = 0; (at = args.find("/tmp/", at)) != std::string::npos;) {
            args.replace(at, 5, tmp.path.string() + "/");
            at += tmp.path.string().size() + 1;
        }
        const Outcome r = nandprog(args + " --quiet");
        EXPECT_EQ(r.status, args.find("--fault") != std::string::npos ? 1 : 0) << r.out;
        ++commands;
    }
    EXPECT_GE(commands, 5) << "the README's nandprog commands were not found";
}

// nandprog started with its standard error on a terminal of its own (a
// pseudo-terminal in raw mode, so that its bytes arrive as written) or on a
// pipe, its standard output into a file; finish() collects both.
struct Started {
    pid_t pid = -1;
    int fd = -1;  // the terminal's master side or the pipe's reading end
    std::string outFile;
};

Started start(const std::vector<std::string>& args, bool terminal, const std::string& outFile) {
    Started s;
    s.outFile = outFile;
    int ours = -1, theirs = -1;
    if (terminal) {
        termios raw{};
        cfmakeraw(&raw);
        if (openpty(&ours, &theirs, nullptr, &raw, nullptr) != 0) return s;
    } else {
        int p[2];
        if (pipe(p) != 0) return s;
        ours = p[0];
        theirs = p[1];
    }
    std::vector<std::string> argv{NANDPROG_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    s.pid = fork();
    if (s.pid == 0) {
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        if (out < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(theirs, 2) < 0 ||
            chdir(NAND_SOURCE_DIR) != 0)
            _exit(127);
        close(ours);
        execv(cargv[0], cargv.data());
        _exit(127);
    }
    close(theirs);
    s.fd = ours;
    return s;
}

struct Finished {
    int status = -1;
    std::string err, out;
};

Finished finish(const Started& s) {
    Finished f;
    if (s.pid < 0) return f;
    std::array<char, 4096> buf;
    ssize_t n;
    // Until the end of the pipe, or the error a terminal's master side reads once
    // the program has closed its side.
    while ((n = read(s.fd, buf.data(), buf.size())) > 0) f.err.append(buf.data(), std::size_t(n));
    close(s.fd);
    int st = 0;
    waitpid(s.pid, &st, 0);
    f.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    f.out = readFile(s.outFile);
    return f;
}

// The summary's host time in seconds (-1 when it is missing).
double hostSeconds(const std::string& out) {
    std::smatch m;
    return std::regex_search(out, m, std::regex("host time ([0-9.]+) s")) ? std::stod(m[1]) : -1;
}

// On a terminal, a job that runs longer than a second shows one progress line per
// operation on the standard error stream, updated in place: the operation, the
// percent of its blocks, the sockets running and failed so far, and the last
// state (100%) once the operation ends. --quiet and a standard error that is no
// terminal leave the lines out. The processor's data path on the full device runs
// past a second of host time; socket 2 fails early in the program, and the read
// takes the other sockets one at a time (a line each, naming its socket).
TEST(Nandprog, AJobLongerThanASecondShowsItsProgressOnATerminal) {
    TempDir dir("nandprog_progress");
    const std::vector<std::string> job{"--generate", "1024", "--fpga", "standard", "--set",
                                       "Bad block handling type=0", "--ops", "blankcheck,program,verify,read",
                                       "--fault", "program@2:3"};
    std::vector<std::string> quiet = job;
    quiet.push_back("--quiet");
    // The three at once: the test takes as long as one of them.
    const Started shown = start(job, true, dir / "shown.txt"), quietly = start(quiet, true, dir / "quiet.txt"),
                  piped = start(job, false, dir / "piped.txt");
    const Finished f = finish(shown), q = finish(quietly), p = finish(piped);
    for (const Finished* r : {&f, &q, &p}) {
        ASSERT_EQ(r->status, 1) << r->out << r->err;  // socket 2 failed
        ASSERT_GT(hostSeconds(r->out), 0) << r->out;
    }
    EXPECT_EQ(q.err, "");
    EXPECT_EQ(p.err, "");
    // The job takes its time from the host's speed: a job under a second shows no
    // line, one that runs well past it (the last reads then start after the
    // first second) shows them.
    const double seconds = hostSeconds(f.out);
    if (seconds < 1.0) {
        EXPECT_EQ(f.err, "");
        GTEST_SKIP() << "the job took " << seconds << " s of host time on this host, too short for progress lines";
    }
    if (seconds > 1.4) {
        ASSERT_FALSE(f.err.empty()) << "no progress line after " << seconds << " s\n" << f.out;
    }

    // Each line: states separated by carriage returns, the last one final.
    const std::regex state(
        "([a-z]+(?: socket [0-3])?) +([0-9]+)% of ([0-9]+) blocks, sockets: ([0-9]) running, ([0-9]) failed");
    std::istringstream lines(f.err);
    std::string line;
    std::vector<std::string> ops;
    while (std::getline(lines, line)) {
        SCOPED_TRACE(line);
        std::istringstream states(line);
        std::string st, op, final;
        int last = -1;
        std::smatch m;
        while (std::getline(states, st, '\r')) {
            if (st.empty()) continue;
            final = st;
            ASSERT_TRUE(std::regex_match(st, m, state)) << "not a progress state: '" << st << "'";
            if (op.empty()) op = m[1];
            EXPECT_EQ(m[1], op) << "one line per operation";
            const int percent = std::stoi(m[2]);
            EXPECT_GE(percent, last);
            last = percent;
            EXPECT_EQ(m[3], "1024");
            EXPECT_EQ(std::stoi(m[4]) + std::stoi(m[5]), 4);
        }
        EXPECT_EQ(last, 100) << "an operation's line ends at 100%";
        ops.push_back(op);
        // The program's fault on socket 2 comes at its block 3, before the line shows;
        // a read's sockets left out for the moment are not failed.
        if (op != "blankcheck") {
            EXPECT_TRUE(std::regex_search(final, std::regex("3 running, 1 failed$")));
        }
    }
    EXPECT_TRUE(f.err.empty() || f.err.back() == '\n') << "the last line is ended";
    // The operations in the job's order, one line each (the read: one per socket
    // read); the reads run after the first second.
    // A read's line names the socket it reads: every socket but the failed one, in order.
    const std::vector<std::string> order{"blankcheck",    "program",       "verify",
                                         "read socket 0", "read socket 1", "read socket 3"};
    // The power-down's re-scan reads every block too: on a slow host its line
    // shows after the last read.
    if (!ops.empty() && ops.back() == "powerdown") ops.pop_back();
    ASSERT_LE(ops.size(), order.size()) << f.err;
    EXPECT_TRUE(std::equal(ops.begin(), ops.end(), order.end() - static_cast<std::ptrdiff_t>(ops.size()))) << f.err;
}

TEST(Nandprog, HelpAndSchemeList) {
    Outcome r = nandprog("--help");
    EXPECT_EQ(r.status, 0);
    for (const char* flag : {"--image", "--ops", "--sockets", "--bad", "--random-bad", "--seed", "--fault", "--set",
                             "--dump", "--list-schemes", "--help"})
        EXPECT_TRUE(has(r, flag)) << flag;
    r = nandprog("--list-schemes");
    EXPECT_EQ(r.status, 0);
    // The blanks before the ID and the gap after it are part of the match, so a change to the
    // column layout of the list breaks these two checks.
    EXPECT_TRUE(has(r, "    0  None")) << r.out;
    EXPECT_TRUE(has(r, "    1  Skip Bad Blocks")) << r.out;
}

}  // namespace
