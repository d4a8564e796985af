// The nandprog executable as an engineer runs it: the shipped example, the
// built-in demo, planted faults, and bad job files.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct Outcome {
    int status = -1;
    std::string out;  // standard output and error
};

Outcome nandprog(const std::string& args) {
    Outcome r;
    const std::string cmd = std::string("cd '") + NAND_SOURCE_DIR + "' && '" + NANDPROG_EXE + "' " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return r;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

bool has(const Outcome& r, const std::string& s) { return r.out.find(s) != std::string::npos; }

TEST(Nandprog, ShippedExamplePasses) {
    const Outcome r = nandprog("examples/basic.job");
    EXPECT_EQ(r.status, 0) << r.out;
    for (int s = 0; s < 4; ++s)
        EXPECT_TRUE(has(r, "socket " + std::to_string(s) + " (host socket " + std::to_string(4 - s) + "): PASS"))
            << r.out;
    // Block 0 whole and 12 pages of block 1; the rest of block 1 is free space left out.
    EXPECT_TRUE(has(r, "pages programmed:   76")) << r.out;
    EXPECT_TRUE(has(r, "      0 ::......"));
    EXPECT_TRUE(has(r, "Bad blocking scheme = None"));  // the event log as posted
    EXPECT_TRUE(has(r, "result: PASS"));
}

// The README's main job: each socket skips its own bad blocks.
TEST(Nandprog, SkipExamplePlacesAroundEachSocketsBadBlocks) {
    const Outcome r = nandprog("examples/skip.job --quiet");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r, "result: PASS")) << r.out;
    const auto map = [&](int s) {
        const auto at = r.out.find("socket " + std::to_string(s) + " (host socket");
        return at == std::string::npos ? std::string() : r.out.substr(at, 400);
    };
    // 64 image blocks on good blocks in order: one bad block pushes the image to
    // block 64, three push it to block 66; erased above.
    EXPECT_NE(map(0).find("      0 :::b::::"), std::string::npos) << map(0);
    EXPECT_NE(map(0).find("     64 :......"), std::string::npos) << map(0);
    EXPECT_NE(map(1).find("      0 :::::b:::::::::::bb::"), std::string::npos) << map(1);
    EXPECT_NE(map(1).find("     64 :::......"), std::string::npos) << map(1);
}

TEST(Nandprog, PlantedFaultsFailTheirSockets) {
    const Outcome r = nandprog("examples/faults.job --quiet");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(has(r, "socket 1 (host socket 3): FAIL in program at address 0x00000005 (block 0, page 5)")) << r.out;
    EXPECT_TRUE(has(r, "socket 3 (host socket 1): FAIL in idcheck")) << r.out;
    EXPECT_TRUE(has(r, "socket 0 (host socket 4): PASS")) << r.out;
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
}

TEST(Nandprog, DemoPlacesAroundEachSocketsBadBlocks) {
    const Outcome r = nandprog("--quiet");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r, "running the built-in demo")) << r.out;
    EXPECT_TRUE(has(r, "result: PASS")) << r.out;
    // Socket 3 has five bad blocks among the image's 64 blocks: the image ends at block 68.
    EXPECT_TRUE(has(r, "socket 3 (host socket 1): PASS")) << r.out;
    const auto at = r.out.find("socket 3 (host socket 1)");
    ASSERT_NE(at, std::string::npos);
    const std::string map = r.out.substr(at);
    EXPECT_NE(map.find("     64 :::::....."), std::string::npos) << map;
}

TEST(Nandprog, DumpWritesEverySocket) {
    const auto dir = std::filesystem::temp_directory_path() / ("nandprog_dump_test_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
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
    std::filesystem::remove_all(dir);
}

struct BadInput {
    const char* name;
    const char* file;  // job text, or null: the arguments alone
    const char* args;
    const char* message;
};

TEST(Nandprog, BadJobFilesAndArgumentsExitTwoNamingTheLine) {
    const auto dir = std::filesystem::temp_directory_path() / ("nandprog_bad_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const BadInput cases[] = {
        {"unknown entry", "image = x.img\ncolour = red\n", "", "bad.job:2: unknown entry 'colour'"},
        {"bad socket", "# c\n\nsockets = 0, 7\n", "", "bad.job:3: socket 7 is not an index 0 to 3"},
        {"missing image", "image = nowhere.img\n", "", "bad.job:1: cannot read the image"},
        {"unknown flag", nullptr, "--colour red", "command line: argument 1 '--colour': unknown flag"},
        {"missing file", nullptr, "/nonexistent/j.job", "/nonexistent/j.job: cannot read the job file"},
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
    }
    std::filesystem::remove_all(dir);
}

TEST(Nandprog, HelpAndSchemeList) {
    Outcome r = nandprog("--help");
    EXPECT_EQ(r.status, 0);
    for (const char* flag : {"--image", "--ops", "--sockets", "--bad", "--random-bad", "--seed", "--fault", "--set",
                             "--dump", "--list-schemes", "--help"})
        EXPECT_TRUE(has(r, flag)) << flag;
    r = nandprog("--list-schemes");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r, "    0  None")) << r.out;
    EXPECT_TRUE(has(r, "    1  Skip Bad Blocks")) << r.out;
}

}  // namespace
