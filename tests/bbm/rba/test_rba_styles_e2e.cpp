// The list and table styles of the reserved-area family end to end: nandprog
// programs and verifies four sockets with different factory bad blocks, and
// each socket's dump is checked against a model written here.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "../../ecc/lexmark_reference.h"
#include "rba_e2e.h"

namespace {

namespace fs = std::filesystem;
using namespace rbae2e;

struct StyleCase {
    const char* name;
    u32 id;
    u32 imageBlocks;
    std::vector<std::pair<std::string, u32>> settings;
    std::vector<std::vector<u32>> bad;
    /// The model of one socket's device from its bad blocks and the image.
    std::function<DeviceModel(const std::set<u32>& bad, const std::vector<u8>& image)> model;
};

void PrintTo(const StyleCase& c, std::ostream* os) { *os << c.name; }

/// "File System style": block for block, bad blocks to the area's next good
/// block upward from 1004, the list behind the image's first 8 bytes of page 0.
DeviceModel FsModel(const std::set<u32>& bad, const std::vector<u8>& image) {
    DeviceModel m;
    m.bad = bad;
    std::vector<u8> list(PageOf(image, 0, 0), PageOf(image, 0, 0) + kPage);
    std::fill(list.begin() + 8, list.end(), 0xFF);
    u32 next = 1004, at = 8;
    for (u32 b : bad) {
        while (bad.count(next)) ++next;
        const u32 r = next++;
        list[at] = static_cast<u8>(b), list[at + 1] = static_cast<u8>(b >> 8);
        list[at + 2] = static_cast<u8>(r), list[at + 3] = static_cast<u8>(r >> 8);
        at += 4;
        if (b < 160) m.holder[r] = b;
    }
    for (u32 b = 0; b < 160; ++b)
        if (!bad.count(b)) m.holder[b] = b;
    m.pages[{0, 0}] = list;
    return m;
}

/// "PAN No Map Config style": a boot area of 512 blocks with a reserve of 32;
/// bad blocks below the reserve to the (m + 1)-th good block from 511 down.
DeviceModel PanModel(const std::set<u32>& bad, const std::vector<u8>&) {
    DeviceModel m;
    m.bad = bad;
    u32 index = 0;
    for (u32 b : bad) {
        if (b >= 480) break;
        u32 seen = 0, r = 512;
        while (seen <= index) {
            --r;
            if (!bad.count(r)) ++seen;
        }
        if (b < 160) m.holder[r] = b;
        ++index;
    }
    for (u32 b = 0; b < 160; ++b)
        if (!bad.count(b)) m.holder[b] = b;
    return m;
}


/// The chunk code bit by bit: 11-bit parities over the bits whose index has
/// bit k set, then clear, low byte first at spare 16 x (c / 2) + 8 + 4 x (c mod 2).
void PlaceChunkCodes(std::vector<u8>& page) {
    for (unsigned c = 0; c < 8; ++c) {
        unsigned one = 0, zero = 0;
        for (unsigned i = 0; i < 2048; ++i) {
            if (((page[256 * c + i / 8] >> (i % 8)) & 1u) == 0) continue;
            for (unsigned k = 0; k < 11; ++k) ((i >> k) & 1u ? one : zero) ^= 1u << k;
        }
        const unsigned at = 2048 + 16 * (c / 2) + 8 + 4 * (c % 2);
        page[at] = static_cast<u8>(one), page[at + 1] = static_cast<u8>(one >> 8);
        page[at + 2] = static_cast<u8>(zero), page[at + 3] = static_cast<u8>(zero >> 8);
    }
}

/// "WSP NAND Training" with a table size of 20: the RBA is 1002 to 1023, image
/// bad blocks take its good blocks upward, the two highest good blocks carry
/// the image's last two blocks with the next free block, the bit mask and the
/// bad block table.
DeviceModel WspModel(const std::set<u32>& bad, const std::vector<u8>& image) {
    DeviceModel m;
    m.bad = bad;
    std::vector<u8> mask(128, 0xFF), table(20, 0xFF);
    u32 next = 1002, at = 0;
    for (u32 b : bad) {
        if (b >= 1002) continue;
        while (bad.count(next)) ++next;
        m.holder[next++] = b;
        mask[b / 8] = static_cast<u8>(mask[b / 8] & ~(1u << (b % 8)));
        table[at] = static_cast<u8>(b), table[at + 1] = static_cast<u8>(b >> 8);
        at += 2;
    }
    for (u32 b = 0; b < 1002; ++b)
        if (!bad.count(b)) m.holder[b] = b;
    u32 top = 1023;
    while (bad.count(top)) --top;
    u32 second = top - 1;
    while (bad.count(second)) --second;
    for (const auto& [phys, log] : {std::pair{top, 1023u}, std::pair{second, 1022u}}) {
        m.holder[phys] = log;
        auto own = [&](u32 page, u32 off, const std::vector<u8>& field) {
            std::vector<u8> p(PageOf(image, log, page), PageOf(image, log, page) + kPage);
            std::copy(field.begin(), field.end(), p.begin() + off);
            PlaceChunkCodes(p);
            m.pages[{phys, page}] = p;
        };
        own(0, 12, {static_cast<u8>(next), static_cast<u8>(next >> 8)});
        own(3, 0, mask);
        own(4, 0, table);
    }
    return m;
}

const StyleCase kCases[] = {
    {"FileSystemStyle", 11, 160, {}, {{}, {5, 300, 1004}, {3, 17, 1010, 1023}, {40, 41, 150, 1015}}, FsModel},
    {"WspNandTraining", 148, 1024, {{"Bad Block Table Size", 20}, {"Bit Mask Table Size", 128}},
     {{}, {7, 100, 1003}, {3, 600, 1023}, {40, 41, 1001, 1002, 1022}}, WspModel},
    {"PanNoMapConfig", 169, 160, {}, {{}, {5, 300, 509}, {3, 17, 479, 511}, {40, 41, 150, 495, 496}}, PanModel},
};

class RbaStyleEndToEnd : public ::testing::TestWithParam<StyleCase> {};

TEST_P(RbaStyleEndToEnd, FourSocketsProgrammedAndVerifiedAsTheModelSays) {
    const StyleCase& c = GetParam();
    nandprog::Job job = e2e::SchemeJob(c.id, c.imageBlocks, c.settings, c.bad, 11);
    const std::vector<u8> image = nandprog::generateImage(c.imageBlocks, job.seed);
    const fs::path dir = fs::temp_directory_path() / ("rba_style_e2e_" + std::to_string(c.id) + "_" +
                                                      std::to_string(::getpid()));
    std::string log;
    const nandprog::JobOutcome o = e2e::RunTo(job, dir, &log);
    ASSERT_EQ(nandprog::exitCode(o), 0) << log;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        EXPECT_TRUE(o.sockets[s].pass) << log;
        const std::set<u32> bad(c.bad[s].begin(), c.bad[s].end());
        ExpectDevice(e2e::ReadFile(dir / ("socket" + std::to_string(s) + ".bin")), image, c.model(bad, image));
    }
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Styles, RbaStyleEndToEnd, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

/// "Lexmark RBA style" with 16 reserved blocks: bad block i of the list gets
/// 1023 - i, followed while that is listed; block 0 carries the header and the
/// table with their check fields.
DeviceModel LexmarkModel(const std::set<u32>& bad, const std::vector<u8>& image) {
    DeviceModel m;
    m.bad = bad;
    const std::vector<u32> list(bad.begin(), bad.end());
    auto repl = [&](u32 b) {
        for (u32 steps = 0; steps < 64; ++steps) {
            const auto it = std::find(list.begin(), list.end(), b);
            if (it == list.end()) return b;
            b = 1023 - static_cast<u32>(it - list.begin());
        }
        return 0xFFFFFFFFu;
    };
    for (u32 b = 0; b < 160; ++b) m.holder[repl(b)] = b;
    auto word = [](std::vector<u8>& p, u32 at, u32 v) {
        for (int k = 0; k < 4; ++k) p[at + k] = static_cast<u8>(v >> (8 * k));
    };
    std::vector<u8> header(PageOf(image, 0, 0), PageOf(image, 0, 0) + kPage);
    word(header, 0x44, 0xEC | (0x76 << 8));
    word(header, 0x48, 2048 * 64);
    word(header, 0x4C, 1024u * 2048 * 64);
    word(header, 0x68, 20);
    word(header, 0x6C, 0x1FC00);
    word(header, 0x84, 2048);
    std::vector<u8> g = lexref::CheckField(header.data());
    std::copy(g.begin(), g.end(), header.begin() + 2048);
    m.pages[{0, 0}] = header;
    std::vector<u8> table(PageOf(image, 0, 63), PageOf(image, 0, 63) + kPage);
    std::fill(table.begin() + 1024, table.begin() + 1280, 0xFF);
    for (u32 i = 0; i < list.size(); ++i) word(table, 1024 + 4 * i, (list[i] << 16) | (1023 - i));
    g = lexref::CheckField(table.data() + 1024);
    std::copy(g.begin(), g.end(), table.begin() + 2048 + 32);
    m.pages[{0, 63}] = table;
    return m;
}

TEST(RbaStyleEndToEnd, LexmarkTablesThenTheSameDevicesReprogrammedFromTheirTables) {
    const std::vector<std::vector<u32>> bad = {{}, {5, 300}, {9, 1015, 1023}, {40, 41, 150, 1008}};
    const std::vector<std::pair<std::string, u32>> settings = {
        {"Lex: Manufactory ID", 0xEC}, {"Lex: Device ID", 0x76}, {"Lex: Number of Reserved blocks", 16},
        {"BB: max allowed", 20}, {"bad block detection", 2}};
    nandprog::Job job = e2e::SchemeJob(222, 160, settings, bad, 13);
    const std::vector<u8> image = nandprog::generateImage(160, job.seed);
    const std::string tag = std::to_string(::getpid());
    const fs::path first = fs::temp_directory_path() / ("rba_lexmark_1_" + tag);
    const fs::path second = fs::temp_directory_path() / ("rba_lexmark_2_" + tag);
    std::string log;
    const nandprog::JobOutcome a = e2e::RunTo(job, first, &log);
    ASSERT_EQ(nandprog::exitCode(a), 0) << log;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        EXPECT_TRUE(a.sockets[s].pass) << log;
        ExpectDevice(e2e::ReadFile(first / ("socket" + std::to_string(s) + ".bin")), image,
                     LexmarkModel({bad[s].begin(), bad[s].end()}, image));
    }
    // The devices come back: the tables read at power-up give the bad blocks,
    // and programming them again leaves the same devices.
    nandprog::Job again = job;
    again.bad.clear();
    again.loadDir = first.string();
    const nandprog::JobOutcome b = e2e::RunTo(again, second, &log);
    ASSERT_EQ(nandprog::exitCode(b), 0) << log;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        EXPECT_TRUE(b.sockets[s].pass) << log;
        EXPECT_EQ(b.sockets[s].badFound, bad[s]);
        ExpectDevice(e2e::ReadFile(second / ("socket" + std::to_string(s) + ".bin")), image,
                     LexmarkModel({bad[s].begin(), bad[s].end()}, image));
    }
    fs::remove_all(first);
    fs::remove_all(second);
}

}  // namespace
