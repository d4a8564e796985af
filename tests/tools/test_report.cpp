#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <unistd.h>

#include "DeviceFiles.h"
#include "Job.h"
#include "NandDevice.h"
#include "Report.h"
#include "VirtualClock.h"

namespace {

sim::NandConfig smallDevice() {
    sim::NandConfig c;
    c.geometry.blocks = 8;
    c.geometry.pagesPerBlock = 4;
    c.geometry.mainUnits = 16;
    c.geometry.spareUnits = 4;
    return c;
}

// Sends a one-byte page program as bus cycles: command 0x80, two column bytes, two row bytes (low
// byte first), the data, then confirm 0x10. The row counts pages across the whole device, so block
// 5, page 3 with 4 pages per block is row 23. Virtual time then moves on by 1000 us without any
// real waiting.
void programByte(sim::NandDevice& d, std::uint32_t block, std::uint32_t page, std::uint32_t col, std::uint8_t v) {
    const auto& g = d.config().geometry;
    const std::uint32_t row = block * g.pagesPerBlock + page;
    d.writeCycle(true, false, 0x80);
    d.writeCycle(false, true, col & 0xFF);
    d.writeCycle(false, true, col >> 8);
    d.writeCycle(false, true, row & 0xFF);
    d.writeCycle(false, true, row >> 8);
    d.writeCycle(false, false, v);
    d.writeCycle(true, false, 0x10);
    sim::VirtualClock::advanceUs(1000);
}

TEST(Report, BlockMapShowsErasedProgrammedAndBad) {
    sim::NandDevice d(smallDevice());
    d.setFactoryBad(2);
    programByte(d, 5, 3, 0, 0x12);
    // One character per block: 2 is factory bad and 7 comes from the list passed in, both shown as
    // 'b', while block 5 holds the programmed byte and shows ':'.
    EXPECT_EQ(nandprog::blockMap(d, {7}), "..b..:.b");
}

TEST(Report, DumpWritesPagesWithSpareAndTheBadList) {
    sim::NandDevice d(smallDevice());
    d.setFactoryBad(6);
    d.setFactoryBad(1);
    programByte(d, 3, 2, 17, 0x5A);  // a spare byte
    const auto dir = std::filesystem::temp_directory_path() / ("nandprog_test_dump_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    struct Gone {
        std::filesystem::path p;
        ~Gone() { std::filesystem::remove_all(p); }
    } gone{dir};
    nandprog::dumpSocket(d, dir.string(), 2);
    std::ifstream bin(dir / "socket2.bin", std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(bin)), {});
    ASSERT_EQ(bytes.size(), 8u * 4 * 20);
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[(3 * 4 + 2) * 20 + 17]), 0x5A);
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[(6 * 4 + 1) * 20 + 16]), 0x00);  // the mark in the first spare byte
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[0]), 0xFF);
    std::ifstream bad(dir / "socket2.bad");
    const std::string text((std::istreambuf_iterator<char>(bad)), {});
    EXPECT_EQ(text, "1\n6\n");
}

// A dump's text files are read whole, line by line: the form the dump writes
// (decimal, in range, blank lines allowed) and nothing else; a bad line is
// named by its file and number.
TEST(Report, DumpListsAreParsedWholeAndABadLineIsNamed) {
    using nandprog::JobError;
    EXPECT_EQ(nandprog::parseBadList("3\n\n  17\t\r\n1023", "s.bad", 1024), (std::vector<std::uint32_t>{3, 17, 1023}));
    const auto wear = nandprog::parseWearList("0 5\n1023 4294967295\n", "s.wear", 1024);
    ASSERT_EQ(wear.size(), 2u);
    EXPECT_EQ(wear[1], (std::pair<std::uint32_t, std::uint64_t>{1023, 4294967295u}));
    struct Case {
        bool wearFile;
        const char* text;
        unsigned line;
    };
    for (const Case c : {Case{false, "0x10\n", 1}, Case{false, "1e3\n", 1}, Case{false, "4\n12abc\n", 2},
                         Case{false, "1024\n", 1}, Case{false, "-1\n", 1}, Case{false, "3 4\n", 1},
                         Case{false, "+3\n", 1}, Case{false, "99999999999999999999999\n", 1},
                         Case{true, "1 -1\n", 1}, Case{true, "\n1\n", 2}, Case{true, "1 2 3\n", 1},
                         Case{true, "1 4294967296\n", 1}, Case{true, "2000 1\n", 1}, Case{true, "1 0x5\n", 1}}) {
        SCOPED_TRACE(c.text);
        try {
            if (c.wearFile)
                (void)nandprog::parseWearList(c.text, "s.wear", 1024);
            else
                (void)nandprog::parseBadList(c.text, "s.bad", 1024);
            ADD_FAILURE() << "accepted";
        } catch (const JobError& e) {
            EXPECT_EQ(e.file(), c.wearFile ? "s.wear" : "s.bad");
            EXPECT_EQ(e.line(), c.line) << e.what();
        }
    }
}

// An image file that ends before the size taken of it is refused, with or without spare areas.
TEST(Report, AnImageThatEndsBeforeItsSizeIsRefused) {
    for (const bool dataOnly : {false, true}) {
        const std::size_t page = dataOnly ? 2048 : 2112;
        std::istringstream whole(std::string(page, 'a')), shorter(std::string(page - 1, 'a'));
        const auto img = nandprog::readImage(whole, page, dataOnly, false, "i", "w");
        ASSERT_EQ(img->size(), 64u * 2112);
        EXPECT_EQ((*img)[0], 'a');
        EXPECT_THROW((void)nandprog::readImage(shorter, page, dataOnly, false, "i", "w"), nandprog::JobError);
    }
}

TEST(Report, SummaryAndExitCode) {
    nandprog::JobOutcome out;
    out.ops = {{"program", 0, 2'000'000, "", 0x3, ""}};
    out.sockets[0].fitted = true;
    out.sockets[0].ran = true;
    out.sockets[0].factoryBad = {5};
    out.sockets[0].badFound = {5};
    out.sockets[0].pagesProgrammed = 128;
    out.sockets[0].blockMap = std::string(64, '.') + std::string(2, ':');
    out.sockets[1].fitted = true;
    out.sockets[1].ran = true;
    out.deviceNs = 1'500'000'000;
    EXPECT_EQ(nandprog::exitCode(out), 0);
    std::string s = nandprog::formatSummary(out);
    EXPECT_NE(s.find("socket 0 (host socket 4): PASS"), std::string::npos) << s;
    EXPECT_NE(s.find("socket 2 (host socket 2): no device"), std::string::npos) << s;
    EXPECT_NE(s.find("pages programmed:   128"), std::string::npos) << s;
    EXPECT_NE(s.find("     64 ::\n"), std::string::npos) << s;
    EXPECT_NE(s.find("device time 1.500 s"), std::string::npos) << s;

    out.sockets[1].pass = false;
    out.sockets[1].failedOp = "program";
    out.sockets[1].reportOp = 3;  // the engine's program code
    out.sockets[1].hasAddress = true;
    out.sockets[1].errorAddress = (10u << 12) | 6;
    s = nandprog::formatSummary(out);
    EXPECT_NE(s.find("socket 1 (host socket 3): FAIL in program at address 0x0000A006 (block 10, page 6)"),
              std::string::npos)
        << s;
    EXPECT_EQ(nandprog::exitCode(out), 1);
}

// The result names every socket that failed or did not run, not only the first.
TEST(Report, TheResultNamesEveryFailedSocket) {
    struct Case {
        const char* failed;  // per socket: 'p' passed, 'f' failed, 'n' did not run, '-' no device
        const char* reason;
    };
    for (const Case& c : {Case{"ppfp", "socket 2 failed"}, Case{"ppff", "sockets 2 and 3 failed"},
                          Case{"ffpf", "sockets 0, 1 and 3 failed"}, Case{"pfn-", "socket 1 failed, socket 2 did not run"},
                          Case{"nn-p", "sockets 0 and 1 did not run"}, Case{"p-pp", ""}}) {
        SCOPED_TRACE(c.failed);
        nandprog::JobOutcome out;
        for (unsigned i = 0; i < 4; ++i) {
            auto& so = out.sockets[i];
            so.fitted = c.failed[i] != '-';
            so.ran = c.failed[i] == 'p' || c.failed[i] == 'f';
            so.pass = c.failed[i] != 'f';
            if (!so.pass) so.failedOp = "program";
        }
        const std::string want = c.reason;
        EXPECT_EQ(nandprog::failReason(out), want);
        const std::string s = nandprog::formatSummary(out);
        EXPECT_NE(s.find(want.empty() ? std::string("result: PASS\n") : "result: FAIL (" + want + ")\n"),
                  std::string::npos)
            << s;
        const std::string json = nandprog::formatJson(out);
        EXPECT_NE(json.find("\"reason\": \"" + want + "\""), std::string::npos) << json;
    }
}

TEST(Report, DrawnBadBlocksAreSeededDistinctAndAvoidBlockZero) {
    const auto a = nandprog::drawBadBlocks(7, 0, 20);
    EXPECT_EQ(a, nandprog::drawBadBlocks(7, 0, 20));
    EXPECT_NE(a, nandprog::drawBadBlocks(7, 1, 20));
    ASSERT_EQ(a.size(), 20u);
    EXPECT_TRUE(std::is_sorted(a.begin(), a.end()));
    EXPECT_EQ(std::adjacent_find(a.begin(), a.end()), a.end());
    EXPECT_GE(a.front(), 1u);
    EXPECT_LT(a.back(), 1024u);
    // With 8 blocks and block 0 left out, only 7 distinct blocks can be drawn, however many are
    // asked for.
    EXPECT_EQ(nandprog::drawBadBlocks(1, 0, 5000, 8).size(), 7u);  // capped at the blocks that can be bad
}

TEST(Report, GeneratedImageHasNoMarksAndSomeFreePages) {
    const auto img = nandprog::generateImage(4, 3, 4, 16, 4);
    ASSERT_EQ(img.size(), 4u * 4 * 20);
    for (std::size_t page = 0; page < 16; ++page)
        for (std::size_t k = 16; k < 20; ++k) EXPECT_EQ(img[page * 20 + k], 0xFF);
    // Block 3's last 3 pages are free.
    for (std::size_t k = 0; k < 3 * 20; ++k) EXPECT_EQ(img[(3 * 4 + 1) * 20 + k], 0xFF);
    EXPECT_EQ(img, nandprog::generateImage(4, 3, 4, 16, 4));
}

}  // namespace
