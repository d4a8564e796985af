// The table-writing partition schemes and the schemes that share their
// placement, table pages and refusals, against results recorded from the
// previous form of their code: each case runs a scheme through the scheme
// bench with adversarial bad blocks (the top blocks, the table blocks, the
// block below a table area, shortages) and compares what the devices would
// receive (the final selections, every translation, every page programmed, the
// socket failures and the error codes) with the digest recorded then. A change
// in any of them is a change of the devices these schemes leave behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "mpf_test_util.h"

namespace {

using namespace mpftest;
using bench::u64;

/// FNV-1a over 64 bits.
struct Digest {
    u64 h = 0xcbf29ce484222325ull;
    void byte(u8 b) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    void word(u64 v) {
        for (int i = 0; i < 8; ++i) byte(static_cast<u8>(v >> (8 * i)));
    }
    std::string hex() const {
        char t[20];
        std::snprintf(t, sizeof t, "%016llx", static_cast<unsigned long long>(h));
        return t;
    }
};

struct RecordedCase {
    const char* name;
    u32 id;
    std::function<void(bench::SchemeBench&)> setUp;
    std::vector<std::vector<u32>> bad;  ///< per socket index
    const char* recorded;
};

/// What the devices receive, as one line: the selections, the translations
/// of every logical block (and the top eight literally), the programmed pages,
/// the socket failures and the error codes.
std::string Record(const RecordedCase& c) {
    bench::SchemeBench b(c.id);
    // Every error is recorded and the scheme goes on: what it leaves after a refusal is recorded too.
    b.host().setErrorMode(bench::BenchHost::ErrorMode::Return);
    c.setUp(b);
    for (unsigned s = 0; s < c.bad.size(); ++s) b.badBlocks(s, c.bad[s]);
    std::string out;
    const bool built = b.build();
    out += built ? "built" : "unbuilt";
    if (!built) return out;
    const int up = b.powerUp();
    const bool programmed = b.program();
    out += " up=" + std::to_string(up) + (programmed ? " prog" : " noprog");

    const u32 blocks = b.geometry().dev_blocks;
    Digest sel;
    for (u32 blk = 0; blk < blocks; ++blk) {
        sel.byte(b.host().selected(0, blk) ? 1 : 0);
        sel.byte(b.host().selected(1, blk) ? 1 : 0);
    }
    out += " sel=" + sel.hex();

    Digest map;
    std::string top;
    const u32 logical = b.scheme()->NumBlocksProgGet();
    for (u32 log = 0; log < logical; ++log) {
        u32 phys[4] = {0, 0, 0, 0};
        bool raised = false;
        try {
            b.scheme()->BlockNumTranslate(log, phys);
        } catch (const HostErrorAbort&) {
            raised = true;
        }
        for (unsigned s = 0; s < 4; ++s) map.word(raised ? 0xEEEEEEEEull : phys[s]);
        if (log + 8 >= logical) {
            top += " " + std::to_string(log) + ":";
            for (unsigned s = 0; s < 4; ++s) {
                top += s == 0 ? "" : ",";
                top += raised ? "E" : phys[s] == kNone ? "-" : std::to_string(phys[s]);
            }
        }
    }
    out += " map=" + map.hex() + top;

    Digest pages;
    for (unsigned s = 0; s < 4; ++s) {
        for (const auto& [key, p] : b.placed(s)) {
            pages.word(s);
            pages.word(key);
            pages.word(p.log_blk);
            pages.word(p.page);
            pages.word(p.length);
            // An image page is the image's bytes at its offset (the bench checks that offset).
            pages.word(p.from_image ? p.image_offset : ~0ull);
            for (u8 v : p.data) pages.byte(v);
        }
    }
    out += " pages=" + pages.hex();

    out += " fails=";
    for (const auto& f : b.host().failReports())
        out += std::to_string(f.op) + ":" + std::to_string(f.mask) + ":" + std::to_string(f.address) + ":" +
               std::to_string(f.data) + ";";
    out += " errors=";
    for (u32 code : b.host().errorCodes()) out += std::to_string(code) + ";";
    if (!b.ok()) out += " VIOLATIONS " + b.report();
    return out;
}

// --- set-ups -------------------------------------------------------------------------------------

std::function<void(bench::SchemeBench&)> Qmp(std::vector<Part> parts, std::vector<std::pair<std::string, u32>> more = {},
                                             std::optional<u32> attribute = std::nullopt) {
    return [parts, more, attribute](bench::SchemeBench& b) {
        SetQmp(b, parts, attribute);
        for (const auto& [n, v] : more) b.setting(n, v);
    };
}

std::function<void(bench::SchemeBench&)> Settings(std::vector<std::pair<std::string, u32>> values) {
    return [values](bench::SchemeBench& b) {
        for (const auto& [n, v] : values) b.setting(n, v);
    };
}

/// The SMP form in pages.
std::function<void(bench::SchemeBench&)> Smp(std::vector<Part> blocks, std::vector<std::pair<std::string, u32>> more = {}) {
    return [blocks, more](bench::SchemeBench& b) {
        std::vector<Part> pages;
        for (const Part& p : blocks) pages.push_back(InPages(p));
        SetSmp(b, pages);
        for (const auto& [n, v] : more) b.setting(n, v);
    };
}

/// The SMP form in bytes of main areas (128 KiB a block here).
std::function<void(bench::SchemeBench&)> SmpBytes(std::vector<Part> blocks) {
    return [blocks](bench::SchemeBench& b) {
        constexpr u32 kBlock = 64 * 2048;
        b.setting("SMP Partition Number", static_cast<u32>(blocks.size()));
        for (u32 j = 0; j < blocks.size(); ++j) {
            const std::string n = "SMP Partition " + std::to_string(j + 1) + " ";
            b.setting(n + "Start", blocks[j].start * kBlock);
            b.setting(n + "End", (blocks[j].end + 1) * kBlock - 1);
            b.setting(n + "Length", blocks[j].length * kBlock);
        }
    };
}

/// The image's table template in page 0 of the last block (the scheme that takes its table page from the image).
u8 TemplateImage(u64 offset) {
    const u64 tablePage = u64(1023) * 64 * 2112;
    static constexpr u8 kTemplate[6] = {'B', 'b', 't', '0', 0x01, 0xFF};
    if (offset >= tablePage && offset < tablePage + 6) return kTemplate[offset - tablePage];
    return static_cast<u8>(offset * 7 + 3);
}

std::function<void(bench::SchemeBench&)> WithTemplate(std::function<void(bench::SchemeBench&)> f) {
    return [f](bench::SchemeBench& b) {
        f(b);
        b.imageGenerator(TemplateImage);
    };
}

/// Mixed style partitions: start, end, length, then an optional style, attribute, maxBB.
struct MixedPart {
    u32 start, end, length;
    std::optional<u32> style = {}, attribute = {}, maxBB = {};
};
std::function<void(bench::SchemeBench&)> Mixed(std::vector<MixedPart> parts) {
    return [parts](bench::SchemeBench& b) {
        for (u32 j = 0; j < parts.size(); ++j) {
            const std::string n = "QMP Partition " + std::to_string(j + 1) + " ";
            const MixedPart& p = parts[j];
            b.setting(n + "Start", p.start).setting(n + "End", p.end).setting(n + "Length", p.length);
            if (p.style) b.setting(n + "Style", *p.style);
            if (p.attribute) b.setting(n + "Attribute", *p.attribute);
            if (p.maxBB) b.setting(n + "maxBB", *p.maxBB);
        }
    };
}

std::function<void(bench::SchemeBench&)> Mbbs(std::vector<std::array<u32, 3>> parts,
                                              std::vector<std::pair<std::string, u32>> more = {}) {
    return [parts, more](bench::SchemeBench& b) {
        for (u32 i = 0; i < parts.size(); ++i) {
            const std::string n = "ALG_MBBS: Partition " + std::to_string(i) + " ";
            b.setting(n + "Start", parts[i][0]).setting(n + "Length", parts[i][1]).setting(n + "Size", parts[i][2]);
        }
        for (const auto& [n, v] : more) b.setting(n, v);
    };
}

/// The QMP form numbered from 0 with a partition count ("QMP Max Partitions") and a data offset.
std::function<void(bench::SchemeBench&)> Qmp21(std::vector<Part> parts, u32 count) {
    return [parts, count](bench::SchemeBench& b) {
        b.setting("QMP Max Partitions", count).setting("QMP Data Offset", 0);
        for (u32 j = 0; j < parts.size(); ++j) {
            const std::string n = "QMP Partition " + std::to_string(j) + " ";
            b.setting(n + "Start", parts[j].start).setting(n + "End", parts[j].end).setting(n + "Length", parts[j].length);
        }
    };
}

/// Partitions that keep their blocks in place: a bad block's pages are left
/// out on its socket, its translation stays.
std::function<void(bench::SchemeBench&)> InPlace(std::function<void(bench::SchemeBench&)> f) {
    return [f](bench::SchemeBench& b) {
        f(b);
        b.tolerateBadBlocks();
    };
}

std::vector<u32> Range(u32 first, u32 last) { return Up(first, last); }

// The bad block sets: nothing; the top block; the top two (both table blocks);
// five at the top (more than a table area holds); the block below a table
// area with one inside it; twenty-one (more than allowed).
const std::vector<u32> kTop1 = {1023};
const std::vector<u32> kTop2 = {1022, 1023};
const std::vector<u32> kTop5 = {1019, 1020, 1021, 1022, 1023};
const std::vector<u32> kBelow = {7, 1019, 1021};

const std::vector<RecordedCase>& Cases() {
    static const std::vector<RecordedCase> cases = {
        // 197: the skip image and two tables top-down.
        {"Imx51Tables", 197, SmpBytes({{0, 511, 8}}), {{}, kTop1, kTop2, kBelow}, 
         "built up=0 prog sel=44458e306a9ca1e1 map=874f2cec8753985d 1016:-,-,-,- 1017:-,-,-,- 1018:-,-,-,- 1019:-,-,-,- 1020:-,-,-,- 1021:-,-,-,- 1022:1022,1021,1020,1022 1023:1023,1022,1021,1023 pages=6100f14f9fe42a8d fails= errors="},
        {"Imx51ImageAtTheTop", 197, SmpBytes({{0, 1003, 1003}}), {{}, Cat(Range(1, 19), kTop1), kTop2, kTop5}, 
         "built up=0 prog sel=86dd5a6142dbfa6e map=34553af73a915010 1016:-,-,-,- 1017:-,-,-,- 1018:-,-,-,- 1019:-,-,-,- 1020:-,-,-,- 1021:-,-,-,- 1022:1022,1021,1020,1017 1023:1023,1022,1021,1018 pages=95bb8f4059ce8bca fails=6:2:0:1; errors="},
        // 244: the SG tables top-down over the partitions' maps.
        {"SgTables", 244, Qmp({{0, 99, 90}, {100, 1021, 800}}, {}, 0u), {{}, kTop1, kTop2, {150, 1020, 1021}}, 
         "built up=0 prog sel=3879cd8333760fcd map=70d67ff7eef8ad75 1016:1016,1016,1016,1017 1017:1017,1017,1017,1018 1018:1018,1018,1018,1019 1019:1019,1019,1019,- 1020:1020,1020,-,- 1021:1021,-,-,- 1022:1022,1021,1020,1022 1023:1023,1022,1021,1023 pages=809fd7d96442cb4d fails= errors="},
        {"SgClash", 244, Qmp({{0, 99, 90}, {100, 1021, 920}}, {}, 0u), {{}, kTop2, Cat({500}, kTop1), kTop5}, 
         "built up=0 prog sel=8695c8211141f01d map=164ef85751f63d93 1016:1016,1016,1017,1016 1017:1017,1017,1018,- 1018:1018,1018,1019,- 1019:1019,1019,1020,- 1020:1020,-,-,- 1021:1021,-,-,- 1022:1022,1020,1021,1017 1023:1023,1021,1022,1018 pages=2aec5d0d3f83d298 fails=6:8:0:1;6:8:0:1; errors="},
        {"SgRefused", 244, Qmp({{0, 99, 90}, {100, 1022, 800}}, {}, 0u), {{}, {}, {}, {}}, 
         "built up=0 prog sel=cd2f9820a4767325 map=4add3b13f3bc6325 1016:-,-,-,- 1017:-,-,-,- 1018:-,-,-,- 1019:-,-,-,- 1020:-,-,-,- 1021:-,-,-,- 1022:-,-,-,- 1023:-,-,-,- pages=cbf29ce484222325 fails= errors=553;"},
        // 173: one table on the highest good block of the last partition.
        {"ImxEccTable", 173, WithTemplate(Qmp({{0, 19, 10}, {20, 1023, 900}})),
         {{}, kTop2, {1000, 1021}, Cat({919}, Range(1016, 1023))}, 
         "built up=0 prog sel=abb3d021a6e97846 map=59da997309785b30 1016:-,-,-,- 1017:-,-,-,- 1018:-,-,-,- 1019:-,-,-,- 1020:-,-,-,- 1021:-,-,-,- 1022:-,-,-,- 1023:1023,1021,1023,1015 pages=8bd73965f810bf6b fails= errors="},
        {"ImxEccShort", 173, WithTemplate(Qmp({{0, 19, 10}, {20, 1023, 1002}})), {{}, kTop2, kTop1, {30}}, 
         "built up=0 prog sel=d58090036a8ccf2a map=2875a6fd16c7db37 1016:1016,1016,1016,1017 1017:1017,1017,1017,1018 1018:1018,1018,1018,1019 1019:1019,1019,1019,1020 1020:1020,1020,1020,1021 1021:1021,1021,1021,1022 1022:-,-,-,- 1023:1023,-,1022,1023 pages=4ab4fcb239d1ca3f fails=6:2:2:17476; errors="},
        {"ImxEccOneBlock", 173, WithTemplate(Qmp({{0, 1022, 1000}, {1023, 1023, 1}})), {{}, kTop1, {}, {}}, 
         "built up=0 prog sel=1b0e5a4c1473e362 map=23fe4879f1f657bd 1016:1016,1016,1016,1016 1017:1017,1017,1017,1017 1018:1018,1018,1018,1018 1019:1019,1019,1019,1019 1020:1020,1020,1020,1020 1021:1021,1021,1021,1021 1022:1022,1022,1022,1022 1023:-,-,-,- pages=c4d7c1f89398b425 fails=6:1:0:1;6:2:0:1;6:4:0:1;6:8:0:1;6:1:0:17476;6:2:1:17476;6:4:0:17476;6:8:0:17476; errors="},
        // 252: four table blocks, none moved more than four blocks.
        {"Imx25Tables", 252, Qmp({{0, 99, 90}, {100, 1023, 800}}), {{}, {1021, 1023}, kTop5, {500, 1018, 1020, 1022}},
         
         "built up=0 prog sel=f8d7bd69efac4bd9 map=d0f78fe137c85fa6 1016:-,-,-,- 1017:-,-,-,- 1018:-,-,-,- 1019:-,-,-,- 1020:1020,1018,-,1017 1021:1021,1019,-,1019 1022:1022,1020,-,1021 1023:1023,1022,-,1023 pages=a7253bf221051e66 fails=6:4:5:17476; errors="},
        {"Imx25SmallArea", 252, Qmp({{0, 99, 90}, {1020, 1023, 4}}), {{}, {1020}, kTop1, {99}}, 
         "built up=0 prog sel=f8d7bd69efac4bd9 map=f8593430a2552792 1016:-,-,-,- 1017:-,-,-,- 1018:-,-,-,- 1019:-,-,-,- 1020:1020,-,-,1020 1021:1021,-,-,1021 1022:1022,-,-,1022 1023:1023,-,-,1023 pages=5b2f6c8c2ff715d1 fails=6:2:1:17476;6:4:1:17476; errors="},
        {"Imx25Refused", 252, Qmp({{0, 99, 90}, {100, 1022, 800}}), {{}, {}, {}, {}}, 
         "built up=0 prog sel=cd2f9820a4767325 map=4add3b13f3bc6325 1016:-,-,-,- 1017:-,-,-,- 1018:-,-,-,- 1019:-,-,-,- 1020:-,-,-,- 1021:-,-,-,- 1022:-,-,-,- 1023:-,-,-,- pages=cbf29ce484222325 fails= errors=553;"},
        // 234: the table partition from its end down, tables on or off.
        {"MeccTables", 234, Qmp({{0, 99, 90}, {100, 1023, 800}}, {{"BBT Enabled", 0}}),
         {{}, kTop2, Range(1015, 1023), {200, 1021}}, 
         "built up=0 prog sel=0d7429c5c1ceedc1 map=77b0f56b63498c76 1016:1016,1014,1007,1015 1017:1017,1015,1008,1016 1018:1018,1016,1009,1017 1019:1019,1017,1010,1018 1020:1020,1018,1011,1019 1021:1021,1019,1012,1020 1022:1022,1020,1013,1022 1023:1023,1021,1014,1023 pages=1f82fccba45583b9 fails= errors="},
        {"MeccSmallArea", 234, Qmp({{0, 99, 90}, {1020, 1023, 2}}, {{"BBT Enabled", 0}}),
         {{}, {1020, 1021, 1022}, kTop2, {1023, 1021}}, 
         "built up=0 prog sel=e003271afc6c9b0d map=8818417cb280d3e0 1016:-,-,-,- 1017:-,-,-,- 1018:-,-,-,- 1019:-,-,-,- 1020:1020,-,-,- 1021:1021,-,-,- 1022:1022,-,1020,1020 1023:1023,1023,1021,1022 pages=e8a4d62fbfdae091 fails=6:2:3:17476; errors="},
        {"MeccNoTables", 234, Qmp({{0, 99, 90}, {100, 1023, 800}}, {{"BBT Enabled", 1}}), {{}, kTop2, kTop5, kBelow},
         
         "built up=0 prog sel=2fd71d832e93d5c1 map=3298ef5467841fff 1016:1016,1016,1016,1016 1017:1017,1017,1017,1017 1018:1018,1018,1018,1018 1019:1019,1019,-,1020 1020:1020,1020,-,1022 1021:1021,1021,-,1023 1022:1022,-,-,- 1023:1023,-,-,- pages=d5f3778cfdb6f551 fails= errors="},
        {"MeccRefused", 234, Qmp({{0, 99, 90}, {100, 1023, 800}}), {{}, {}, {}, {}}, 
         "built up=0 prog sel=cd2f9820a4767325 map=4add3b13f3bc6325 1016:-,-,-,- 1017:-,-,-,- 1018:-,-,-,- 1019:-,-,-,- 1020:-,-,-,- 1021:-,-,-,- 1022:-,-,-,- 1023:-,-,-,- pages=cbf29ce484222325 fails= errors=553;"},
        // 156: table partitions placed top-down (style 2) and in place (style 3).
        {"MixedTopDown", 156, Mixed({{0, 99, 90}, {100, 199, 50, 0}, {1016, 1023, 4, {}, 0x00140082}}),
         {{}, kTop1, {1020, 1022}, Range(1020, 1023)}, 
         "built up=0 prog sel=1e8523b3592e57c5 map=be54b72278a72932 1016:-,-,-,- 1017:-,-,-,- 1018:-,-,-,- 1019:-,-,-,- 1020:1020,1019,1018,1016 1021:1021,1020,1019,1017 1022:1022,1021,1021,1018 1023:0,0,0,0 pages=c5f70317ac2bcbed fails= errors="},
        {"MixedInPlace", 156, InPlace(Mixed({{0, 99, 90}, {1020, 1023, 4, 3}})), {{}, kTop1, {1021}, {50, 1023}}, 
         "built up=0 prog sel=f8d7bd69efac4bd9 map=f15ee4b79f91fd1d 1016:-,-,-,- 1017:-,-,-,- 1018:-,-,-,- 1019:-,-,-,- 1020:1020,1020,1020,1020 1021:1021,1021,1021,1021 1022:1022,1022,1022,1022 1023:0,0,0,0 pages=a03b36b3c1cc1249 fails= errors="},
        {"MixedBelowZero", 156, Mixed({{0, 3, 4, 2}}), {{}, {1, 2}, {}, {3}}, 
         "built up=0 prog sel=8313200de306f2fd map=195494271daba8b9 1016:-,-,-,- 1017:-,-,-,- 1018:-,-,-,- 1019:-,-,-,- 1020:-,-,-,- 1021:-,-,-,- 1022:-,-,-,- 1023:-,-,-,- pages=53ac049efbd86109 fails=7:2:0:1;7:8:0:1; errors=40;40;40;40;40;40;"},
        // 184: the fixed table blocks at the device's top.
        {"UbootTables", 184, Qmp({{0, 99, 90}, {100, 1019, 900}}), {{}, {1021}, kTop1, {500, 1019}}, 
         "built up=0 prog sel=3b3b64d923bbf4e5 map=c6bffa9176a1d7e0 1016:1016,1016,1016,1017 1017:1017,1017,1017,1018 1018:1018,1018,1018,- 1019:1019,1019,1019,- 1020:-,-,-,- 1021:-,-,-,- 1022:1022,1022,1022,1022 1023:1023,1023,1023,1023 pages=f48bad2b5ed3036d fails=7:2:0:0;7:4:0:0; errors= VIOLATIONS block on a bad block: socket 2 logical 1023 -> physical 1023\n"},
        // 160: a table page in page 0 of each block of the last partition.
        {"LinBbtTables", 160, Qmp({{0, 899, 800}, {900, 1023, 4}}), {{}, {5, 6}, {901, 1023}, Range(1, 21)}, 
         "built up=0 prog sel=2471a533778814bd map=16b305ac3a5e0b3c 1016:1016,1016,1017,1016 1017:1017,1017,1018,1017 1018:1018,1018,1019,1018 1019:1019,1019,1020,1019 1020:1020,1020,1021,1020 1021:1021,1021,1022,1021 1022:1022,1022,-,1022 1023:1023,1023,-,1023 pages=dddcd02316e8fab1 fails=6:8:0:1; errors= VIOLATIONS block on a bad block: socket 3 logical 1 -> physical 21\n"},
        // 249: the table blocks walking down from the table location.
        {"Bch4Tables", 249, Mbbs({{0, 6, 6}, {20, 60, 80}}), {{}, kTop1, {1021, 1022, 1023}, Range(1020, 1023)}, 
         "built up=0 prog sel=114b028eab454c7d map=c662b7e3b606ada6 1016:-,-,-,- 1017:-,-,-,- 1018:-,-,-,- 1019:-,-,-,- 1020:-,-,-,- 1021:-,-,-,- 1022:1022,1021,-,- 1023:1023,1022,1020,- pages=d203f81f53a62774 fails=6:8:0:1; errors="},
        {"Bch4Location", 249, Mbbs({{0, 6, 6}, {20, 60, 80}}, {{"BB-Table location", 900}, {"BB-Table reserved block number", 3}}),
         {{}, {900}, {899, 900}, {898, 899, 900}}, 
         "built up=0 prog sel=114b028eab454c7d map=575fdd5acac81e34 1016:-,-,-,- 1017:-,-,-,- 1018:-,-,-,- 1019:-,-,-,- 1020:-,-,-,- 1021:-,-,-,- 1022:899,898,-,- 1023:900,899,898,- pages=6ef9c3df4e6fc9f8 fails=6:8:0:1; errors="},
        // The refusals and the selection forms.
        {"Qmp21", 115, Qmp21({{0, 99, 90}, {100, 199, 50}}, 2), {{}, kTop1, {150}, {}}, 
         "built up=0 prog sel=fd0ddd64610c6ced map=9b4dd49e49800097 1016:-,-,-,- 1017:-,-,-,- 1018:-,-,-,- 1019:-,-,-,- 1020:-,-,-,- 1021:-,-,-,- 1022:-,-,-,- 1023:-,-,-,- pages=c0a14b639bb80985 fails= errors="},
        {"Qmp21Refused", 115, Qmp21({}, 0), {{}, {}, {}, {}}, 
         "built up=0 prog sel=cd2f9820a4767325 map=4add3b13f3bc6325 1016:-,-,-,- 1017:-,-,-,- 1018:-,-,-,- 1019:-,-,-,- 1020:-,-,-,- 1021:-,-,-,- 1022:-,-,-,- 1023:-,-,-,- pages=cbf29ce484222325 fails= errors=553;"},
        {"Iecc", 257, Qmp({{0, 99, 90}, {100, 1023, 800}}, {{"Internal ECC Starting Block #", 512}}),
         {{}, kTop2, kBelow, {}}, 
         "built up=0 prog sel=2fd71d832e93d5c1 map=58cd90d47d5f9451 1016:1016,1016,1016,1016 1017:1017,1017,1017,1017 1018:1018,1018,1018,1018 1019:1019,1019,1020,1019 1020:1020,1020,1022,1020 1021:1021,1021,1023,1021 1022:1022,-,-,1022 1023:1023,-,-,1023 pages=4c7e67d8655e9ce1 fails= errors="},
        {"IeccRefused", 257, Qmp({{0, 99, 90}}), {{}, {}, {}, {}}, 
         "built up=0 prog sel=cd2f9820a4767325 map=4add3b13f3bc6325 1016:-,-,-,- 1017:-,-,-,- 1018:-,-,-,- 1019:-,-,-,- 1020:-,-,-,- 1021:-,-,-,- 1022:-,-,-,- 1023:-,-,-,- pages=cbf29ce484222325 fails= errors=553;"},
        {"SkipMpfNoOmap", 149, Smp({{0, 99, 90}, {100, 1023, 800}}), {{}, kTop1, kBelow, {}}, 
         "built up=0 prog sel=2fd71d832e93d5c1 map=0856e86bbf2c109e 1016:1016,1016,1016,1016 1017:1017,1017,1017,1017 1018:1018,1018,1018,1018 1019:1019,1019,1020,1019 1020:1020,1020,1022,1020 1021:1021,1021,1023,1021 1022:1022,1022,-,1022 1023:1023,-,-,1023 pages=4c7e67d8655e9ce1 fails= errors="},
        {"SkipMpfV21Refused", 215, Smp({{0, 99, 90}}, {{"SWP: Special Range Start Block", 10}, {"SWP: Special Range End Block", 12}}),
         {{}, {}, {}, {}}, 
         "built up=0 prog sel=cd2f9820a4767325 map=4add3b13f3bc6325 1016:-,-,-,- 1017:-,-,-,- 1018:-,-,-,- 1019:-,-,-,- 1020:-,-,-,- 1021:-,-,-,- 1022:-,-,-,- 1023:-,-,-,- pages=cbf29ce484222325 fails= errors=553;"},
        {"SkipMpfOmap", 120, Smp({{0, 9, 9}, {10, 1023, 800}}), {{}, {5}, kBelow, {}}, 
         "built up=0 prog sel=302f62f38747ad0e map=23ec3e1bdcc8d725 1016:1016,1016,1016,1016 1017:1017,1017,1017,1017 1018:1018,1018,1018,1018 1019:1019,1019,1020,1019 1020:1020,1020,1022,1020 1021:1021,1021,1023,1021 1022:1022,1022,-,1022 1023:1023,1023,-,1023 pages=a876b81590c979a5 fails= errors="},
        {"SkipMpfOmapRefused", 120, Settings({{"SMP Partition Number", 0}}), {{}, {}, {}, {}}, 
         "built up=0 prog sel=cd2f9820a4767325 map=4add3b13f3bc6325 1016:-,-,-,- 1017:-,-,-,- 1018:-,-,-,- 1019:-,-,-,- 1020:-,-,-,- 1021:-,-,-,- 1022:-,-,-,- 1023:-,-,-,- pages=cbf29ce484222325 fails= errors=553;"},
        {"Btts", 237, Qmp({{0, 99, 90}, {100, 1023, 800}}, {}, 0u), {{}, kTop1, kBelow, {}}, 
         "built up=0 prog sel=2fd71d832e93d5c1 map=0856e86bbf2c109e 1016:1016,1016,1016,1016 1017:1017,1017,1017,1017 1018:1018,1018,1018,1018 1019:1019,1019,1020,1019 1020:1020,1020,1022,1020 1021:1021,1021,1023,1021 1022:1022,1022,-,1022 1023:1023,-,-,1023 pages=e390fb6c28ab9a94 fails= errors="},
    };
    return cases;
}

class RecordedTableSchemes : public ::testing::TestWithParam<RecordedCase> {};

TEST_P(RecordedTableSchemes, LeaveTheDevicesAsRecorded) {
    const RecordedCase& c = GetParam();
    EXPECT_EQ(Record(c), c.recorded);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordedTableSchemes, ::testing::ValuesIn(Cases()),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
