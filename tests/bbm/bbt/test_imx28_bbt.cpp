// "Generic MPF NFC IMX28 BBT" on the scheme bench: the DBBT header and list
// pages of each socket against the independent page model (Imx28Reference.h),
// the boot partitions in place with their bad blocks left unprogrammed, the FCB
// check and the chip-ID page, the DBBT read back (round trip, a bit flipped, a
// fresh socket beside programmed ones, corrupt tables), and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Imx28Reference.h"
#include "../mpf/mpf_test_util.h"

namespace {

using namespace mpftest;
using imx28ref::Bytes;
using bench::u64;

constexpr u32 kId = 281;
constexpr u32 kPageBytes = 2112;

/// The image of the bench: a pattern, with a valid FCB in page 0 of block 0 and
/// the DBBT header page ("DBBT" at 14) in page 0 of block 4.
struct Image {
    bool dbbt = true;
    int fcbFault = 0;  ///< 0 valid, 1 checksum differs, 2 a byte code differs
    std::optional<u32> erasedId;  ///< a block whose page 0 begins with 32 bytes of 0xFF
    std::map<std::pair<u32, u32>, Bytes> special;

    static u8 Pattern(u64 offset) { return static_cast<u8>((offset * 7 + offset / kPageBytes * 13) & 0xFF); }
    Bytes page(u32 blk, u32 pg) const {
        const auto it = special.find({blk, pg});
        if (it != special.end()) return it->second;
        Bytes p(kPageBytes);
        const u64 base = (u64{blk} * 64 + pg) * kPageBytes;
        for (u32 i = 0; i < kPageBytes; ++i) p[i] = Pattern(base + i);
        return p;
    }
    void build() {
        special.clear();
        Bytes fcb = page(0, 0);
        imx28ref::MakeFcb(fcb);
        if (fcbFault == 1) fcb[100] ^= 0x01;
        if (fcbFault == 2) fcb[600] ^= 0x01;
        special[{0, 0}] = fcb;
        if (dbbt) {
            Bytes d = page(4, 0);
            std::copy_n("DBBT", 4, d.begin() + 14);
            special[{4, 0}] = d;
        }
        if (erasedId) {
            Bytes p = page(*erasedId, 0);
            std::fill_n(p.begin(), 32, 0xFF);
            special[{*erasedId, 0}] = p;
        }
    }
    void install(bench::SchemeBench& b) {
        build();
        const Image copy = *this;
        b.imageGenerator([copy](u64 offset) {
            const u64 pg = offset / kPageBytes;
            const auto it = copy.special.find({static_cast<u32>(pg / 64), static_cast<u32>(pg % 64)});
            return it != copy.special.end() ? it->second[offset % kPageBytes] : Pattern(offset);
        });
    }
};

const std::vector<Part> kParts = {{0, 7, 8}, {8, 49, 40}, {50, 149, 90}};
const std::vector<std::vector<u32>> kBad = {{}, {5}, {2, 9, 60, 61}, {4, 6, 12, 55, 100, 101, 102}};

void Prepare(bench::SchemeBench& b, Image& image, bool dbbt = true, const std::vector<std::vector<u32>>& bad = kBad) {
    SetQmp(b, kParts);
    b.setting("iMX DBBT Create?", dbbt ? 1 : 0);
    for (unsigned s = 0; s < 4; ++s) b.badBlocks(s, bad[s]);
    image.install(b);
}

/// Where logical block l lies on a socket with `bad`: in place in the boot
/// partitions (none when bad), skipping from the start in the others.
std::optional<u32> Model(const std::set<u32>& bad, u32 l, bool dbbt) {
    for (u32 j = 0; j < kParts.size(); ++j) {
        const Part& p = kParts[j];
        if (l < p.start || l > p.end) continue;
        if (j == 0 || (j == 1 && dbbt)) return bad.count(l) ? std::nullopt : std::optional<u32>(l);
        return ModelBlock(bad, p, l);
    }
    return std::nullopt;
}

TEST(Imx28Bbt, DbbtPagesPerSocketWithItsBadBootBlocksLeftOut) {
    for (const bool dbbt : {true, false}) {
        SCOPED_TRACE(dbbt ? "DBBT written" : "no DBBT");
        bench::SchemeBench b(kId);
        Image image;
        Prepare(b, image, dbbt);
        ASSERT_TRUE(b.build());
        ASSERT_EQ(b.powerUp(), 0);
        ASSERT_TRUE(b.program());
        EXPECT_TRUE(b.ok()) << b.report();
        EXPECT_TRUE(b.host().errors().empty());
        EXPECT_TRUE(b.host().failReports().empty());
        for (unsigned s = 0; s < 4; ++s) {
            SCOPED_TRACE(::testing::Message() << "socket " << s);
            const std::set<u32> bad(kBad[s].begin(), kBad[s].end());
            for (const Part& p : kParts)
                for (u32 l = p.start; l < p.start + p.length; ++l) {
                    const std::optional<u32> want = Model(bad, l, dbbt);
                    ASSERT_EQ(b.translations().at(l)[s], want.value_or(kNone)) << "logical " << l;
                }
            for (u32 blk = 4; blk < 8; ++blk) {
                if (bad.count(blk)) {
                    for (u32 pg = 0; pg < 64; ++pg) EXPECT_TRUE(b.pageBytes(s, blk, pg).empty()) << blk;
                    continue;
                }
                const Bytes head = b.pageBytes(s, blk, 0);
                const Bytes list = b.pageBytes(s, blk, 4);
                if (!dbbt) {
                    EXPECT_EQ(head, image.page(blk, 0));
                    continue;
                }
                EXPECT_EQ(head, imx28ref::DbbtHeader(image.page(4, 0), kBad[s])) << blk;
                EXPECT_EQ(list, kBad[s].empty() ? image.page(blk, 4) : imx28ref::DbbtList(kBad[s])) << blk;
                EXPECT_EQ(b.pageBytes(s, blk, 1), image.page(blk, 1));
            }
        }
        if (dbbt) {
            // No bad blocks: a count of 0 and one list page.
            const Bytes head0 = b.pageBytes(0, 4, 0);
            EXPECT_EQ(std::vector<u8>(head0.begin() + 22, head0.begin() + 30),
                      (std::vector<u8>{0, 0, 0, 0, 1, 0, 0, 0}));
            EXPECT_TRUE(b.host().eventLogContains("BB found & ignored for Skt: 2 P: 0 i:1 LogB:    2 Map2:    2"));
            EXPECT_TRUE(b.host().eventLogContains("PageDataGet-Device bad block igored DUT 3 block: 5"));
        }
    }
}

struct ChipIdCase {
    const char* name;
    int fcbFault;
    std::optional<std::string> text;  ///< "SIGNATURE"
    bool erasedHead;                  ///< the image's chip-ID page begins with 32 bytes of 0xFF
    bool relocated;                   ///< the model's page differs from the image's
};

TEST(Imx28Bbt, TheFcbCheckDecidesTheChipIdPage) {
    const ChipIdCase cases[] = {
        {"signature", 0, std::string("IMX28-SIGNATURE"), false, true},
        {"long signature", 0, std::string(40, 'Q'), false, true},
        {"image's own id", 0, std::nullopt, false, true},
        {"erased id", 0, std::nullopt, true, false},
        {"checksum differs", 1, std::string("IMX28"), false, false},
    };
    for (const ChipIdCase& c : cases) {
        SCOPED_TRACE(c.name);
        bench::SchemeBench b(kId);
        Image image;
        image.fcbFault = c.fcbFault;
        Prepare(b, image);
        b.setting("ChipID-Programming", 1).setting("ChipID-Sector", 500);
        if (c.text) b.text("SIGNATURE", *c.text);
        if (c.erasedHead) {
            image.erasedId = 500;
            image.install(b);
        }
        ASSERT_TRUE(b.build());
        EXPECT_TRUE(b.host().selected(1, 500));
        ASSERT_EQ(b.powerUp(), 0);
        ASSERT_TRUE(b.program());
        EXPECT_TRUE(b.ok()) << b.report();
        EXPECT_TRUE(b.host().errors().empty());
        const Bytes imagePage = image.page(500, 0);
        const Bytes want = c.text ? imx28ref::ChipId(imagePage, *c.text) : imx28ref::ChipId(imagePage, "");
        for (unsigned s = 0; s < 4; ++s) {
            EXPECT_EQ(b.pageBytes(s, 500, 0), c.relocated ? want : imagePage) << s;
            EXPECT_EQ(b.pageBytes(s, 500, 1), image.page(500, 1)) << s;
        }
        EXPECT_EQ(b.host().eventLogContains("recalculated & matched image."), c.fcbFault == 0);
    }
}

TEST(Imx28Bbt, AnFcbWhoseByteCodesDifferIsNeverProgrammed) {
    for (const auto mode : {sim::SimHost::ErrorMode::Throw, sim::SimHost::ErrorMode::Return}) {
        bench::SchemeBench b(kId);
        Image image;
        image.fcbFault = 2;
        Prepare(b, image);
        ASSERT_TRUE(b.build());
        ASSERT_EQ(b.powerUp(), 0);
        b.host().setErrorMode(mode);
        b.program();
        const auto errors = b.host().errors();
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors[0].code, 552u);
        EXPECT_EQ(errors[0].text.value_or(""), "FCB ECC error in Image!");
        EXPECT_TRUE(b.host().eventLogContains("does not match image!"));
        for (unsigned s = 0; s < 4; ++s) EXPECT_TRUE(b.pageBytes(s, 0, 0).empty()) << s;
    }
}

TEST(Imx28Bbt, OnSixteenBitDevicesTheBuiltPagesAreBytePairSwappedAfterTheirCodes) {
    bench::Geometry g;
    g.width = 16;
    g.main_words = 1024;
    g.spare_words = 32;
    bench::SchemeBench b(kId, g);
    Image image;
    Prepare(b, image, true, {{}, {3}, {}, {}});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    const auto swapped = [](Bytes p) {
        for (std::size_t i = 0; i + 1 < p.size(); i += 2) std::swap(p[i], p[i + 1]);
        return p;
    };
    EXPECT_EQ(b.pageBytes(1, 4, 0), swapped(imx28ref::DbbtHeader(image.page(4, 0), {3})));
    // The list keeps the whole first spare word erased (the mark word of a 16-bit device).
    Bytes list = imx28ref::DbbtList({3});
    list[2049] = 0xFF;
    imx28ref::EncodeChunks(list);
    EXPECT_EQ(b.pageBytes(1, 4, 4), swapped(list));
}

// --- read-back -----------------------------------------------------------------------------------

using Pages = std::map<std::tuple<unsigned, u32, u32>, Bytes>;

/// What bench `b` programmed, as devices for the next power-up.
Pages Programmed(const bench::SchemeBench& b) {
    Pages out;
    for (unsigned s = 0; s < 4; ++s)
        for (u32 blk = 4; blk < 8; ++blk)
            for (u32 pg : {0u, 4u}) {
                Bytes p = b.pageBytes(s, blk, pg);
                if (!p.empty()) out[{s, blk, pg}] = p;
            }
    return out;
}

struct ReadBack {
    std::vector<u8> map;
    std::vector<sim::SimHost::FailReport> reports;
    std::vector<std::string> log;
};

ReadBack PowerUpOn(const Pages& devices, const std::vector<std::vector<u32>>& bad = kBad) {
    bench::SchemeBench b(kId);
    Image image;
    Prepare(b, image, true, bad);
    b.setting("Debug Messages in Eventlog", 2);
    b.devices([devices](unsigned s, u32 blk, u32 pg) {
        const auto it = devices.find({s, blk, pg});
        return it != devices.end() ? it->second : Bytes{};
    });
    EXPECT_TRUE(b.build());
    EXPECT_EQ(b.powerUp(), 0);
    return {b.badBlockMap(), b.host().failReports(), b.host().eventLog()};
}

Pages ProgrammedDevices() {
    bench::SchemeBench b(kId);
    Image image;
    Prepare(b, image);
    EXPECT_TRUE(b.build());
    EXPECT_EQ(b.powerUp(), 0);
    EXPECT_TRUE(b.program());
    return Programmed(b);
}

TEST(Imx28Bbt, ItsOwnDbbtReadsBackWithFlippedBitsCorrected) {
    Pages devices = ProgrammedDevices();
    // A flipped bit in a header and in a list page; socket 1's first header unreadable.
    devices[{2, 4, 0}][300] ^= 0x10;
    devices[{3, 5, 4}][20] ^= 0x02;
    devices[{1, 4, 0}][1000] ^= 0xFF;
    // As the reprogramming power-up sees them: no factory marks are left.
    const ReadBack r = PowerUpOn(devices, {{}, {}, {}, {}});
    for (unsigned s = 0; s < 4; ++s) EXPECT_EQ(BadIn(r.map, s), std::set<u32>(kBad[s].begin(), kBad[s].end())) << s;
    EXPECT_TRUE(r.reports.empty());
    EXPECT_NE(std::find_if(r.log.begin(), r.log.end(),
                           [](const std::string& l) { return l.find("fails its code") != std::string::npos; }),
              r.log.end());
}

TEST(Imx28Bbt, AFreshSocketBesideProgrammedOnesFails) {
    Pages devices = ProgrammedDevices();
    for (auto it = devices.begin(); it != devices.end();) it = std::get<0>(it->first) == 3 ? devices.erase(it) : ++it;
    const ReadBack r = PowerUpOn(devices);
    ASSERT_EQ(r.reports.size(), 1u);
    EXPECT_EQ(r.reports[0].mask, 0x08);
    EXPECT_EQ(r.reports[0].address, 0x4242u);
    EXPECT_EQ(r.reports[0].data, 1);
    EXPECT_NE(std::find(r.log.begin(), r.log.end(), "Fresh and Reprogram devices are mixed  skt:1 badDUT:8 2"),
              r.log.end());
    EXPECT_EQ(BadIn(r.map, 2), std::set<u32>(kBad[2].begin(), kBad[2].end()));
}

/// A header page of `count` with a valid checksum and codes, and a list page of `entries` under `listCount`.
Pages CraftedTable(unsigned s, u32 count, u32 listCount, const std::vector<u32>& entries) {
    Image image;
    image.build();
    Bytes head = imx28ref::DbbtHeader(image.page(4, 0), {});
    imx28ref::Le32(head, 22, count);
    imx28ref::Le32(head, 10, imx28ref::Checksum(head.data() + 14, 508));
    imx28ref::EncodeChunks(head);
    Bytes list(kPageBytes, 0x00);
    imx28ref::Le32(list, 14, listCount);
    for (u32 k = 0; k < entries.size() && 18 + 4 * k + 4 <= 522; ++k) imx28ref::Le32(list, 18 + 4 * k, entries[k]);
    imx28ref::EncodeChunks(list);
    Pages out;
    for (u32 blk = 4; blk < 8; ++blk) out[{s, blk, 0}] = head, out[{s, blk, 4}] = list;
    return out;
}

TEST(Imx28Bbt, ACorruptDbbtIsRefusedWithoutReadingPastThePage) {
    // A count beyond what a page holds: no table at all (the engine's own scan follows).
    ReadBack r = PowerUpOn(CraftedTable(0, 0xFFFFFFFFu, 0xFFFFFFFFu, std::vector<u32>(200, 7)));
    EXPECT_TRUE(BadIn(r.map, 0).count(7) == 0);
    EXPECT_NE(std::find_if(r.log.begin(), r.log.end(),
                           [](const std::string& l) { return l.find("lists 4294967295 bad blocks") != std::string::npos; }),
              r.log.end());
    // Entries past the device are left out; the others count.
    r = PowerUpOn(CraftedTable(0, 3, 3, {5, 5000, 0xFFFFFFFFu}), {{}, {}, {}, {}});
    EXPECT_EQ(BadIn(r.map, 0), std::set<u32>({5}));
    // A header whose list page is missing: its bad blocks are unknown, the socket fails.
    Pages noList = CraftedTable(0, 2, 9, {5, 6});
    r = PowerUpOn(noList, {{}, {}, {}, {}});
    ASSERT_EQ(r.reports.size(), 4u);  // the others carry no table at all
    EXPECT_EQ(r.reports[0].mask, 0x01);
    EXPECT_EQ(r.reports[0].address, 0x4242u);
    EXPECT_NE(std::find(r.log.begin(), r.log.end(),
                        "DBBT of skt:4 lists 2 bad blocks but none of its list pages could be read"),
              r.log.end());
}

// --- refusals ------------------------------------------------------------------------------------

struct Refusal {
    const char* name;
    std::vector<std::pair<std::string, u32>> settings;
    bench::Geometry geometry;
    bool dbbtInImage;
    bool noPartition;
    u32 failAllocBytes;
    const char* text;
};

TEST(Imx28Bbt, SettingsAndDevicesItCannotServeAreRefusedAtInitialize) {
    bench::Geometry small;
    small.main_words = 512;
    small.spare_words = 16;
    small.pages_per_blk = 32;
    bench::Geometry manyBad;
    manyBad.blk_bad_max = 200;
    const Refusal cases[] = {
        {"512-byte pages", {}, small, true, false, 0, "cannot hold the boot pages"},
        {"chip-ID past the device", {{"ChipID-Programming", 1}}, {}, true, false, 0, "ChipID-Sector 4096 lies past"},
        {"boot area", {{"iMX FCB Copies", 9}}, {}, true, false, 0, "do not describe a boot area"},
        {"mark offset", {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 63}}, {}, true, false, 0,
         "Bad Block Marker Offset 63"},
        {"no DBBT in the image", {}, {}, false, false, 0, "Image: DBBT signature incorrect"},
        {"no partition", {}, {}, true, true, 0, "No partition is used"},
        {"list too long", {}, manyBad, true, false, 0, "200"},
        {"no host memory", {}, {}, true, false, 2112, "Malloc is not successful."},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        bench::SchemeBench b(kId, c.geometry);
        Image image;
        image.dbbt = c.dbbtInImage;
        Prepare(b, image);
        if (c.noPartition) SetQmp(b, {});
        for (const auto& [name, value] : c.settings) b.setting(name, value);
        if (c.failAllocBytes != 0) b.host().failAllocSize(c.failAllocBytes);
        b.host().setErrorMode(sim::SimHost::ErrorMode::Return);
        b.build();
        const auto errors = b.host().errors();
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors[0].code, 553u);
        EXPECT_NE(errors[0].text.value_or("").find(c.text), std::string::npos) << errors[0].text.value_or("");
        for (u32 blk = 0; blk < c.geometry.dev_blocks; ++blk) ASSERT_FALSE(b.host().selected(1, blk)) << blk;
        b.powerUp();
        b.program();
        for (unsigned s = 0; s < 4; ++s) EXPECT_TRUE(b.placed(s).empty()) << s;
    }
}

TEST(Imx28Bbt, ARefusedPartitionIsNamedOnTheEventLogBeforeItsError) {
    struct Case {
        Part second;
        const char* line;
        const char* error;
    };
    const Case cases[] = {
        {{8, 1024, 10}, "Partition Table Error: Partition End Address exceeds device size 1  1024 1024 ",
         "Partition End Address exceeds device size."},
        {{40, 20, 10}, "Partition Table Error: Partition Start address exceeds end address 1  1024 40 20",
         "Partition Start address exceeds end address."},
        {{8, 20, 14}, "Partition Table Error: Partition length exceeds partition size 1  1024 8 20",
         "Partition length exceeds partition size."},
        {{7, 20, 10}, nullptr, "Partition overlap."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        bench::SchemeBench b(kId);
        Image image;
        Prepare(b, image);
        SetQmp(b, {kParts[0], c.second});
        b.host().setErrorMode(sim::SimHost::ErrorMode::Return);
        b.build();
        const auto errors = b.host().errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].code, 553u);
        EXPECT_EQ(errors[0].text.value_or("").rfind(c.error, 0), 0u) << errors[0].text.value_or("");
        const auto log = b.host().eventLog();
        const bool posted = std::any_of(log.begin(), log.end(),
                                        [](const std::string& l) { return l.rfind("Partition Table Error:", 0) == 0; });
        if (c.line != nullptr)
            EXPECT_NE(std::find(log.begin(), log.end(), c.line), log.end());
        else
            EXPECT_FALSE(posted);  // the overlap check posts nothing of its own
        for (u32 blk = 0; blk < 1024; ++blk) ASSERT_FALSE(b.host().selected(1, blk)) << blk;
    }
}

TEST(Imx28Bbt, ATopSelectedLastPartitionWithoutRoomFailsTheSocket) {
    // "BBT Enabled" 0: the last partition's data lie at its top; a socket with a
    // bad block there has no place for its last data block.
    bench::SchemeBench b(kId);
    Image image;
    Prepare(b, image, true, {{}, {}, {}, {120}});
    b.setting("BBT Enabled", 0);
    ASSERT_TRUE(b.build());
    EXPECT_FALSE(b.host().selected(1, 50));
    EXPECT_TRUE(b.host().selected(1, 149));
    ASSERT_EQ(b.powerUp(), 0);
    const auto reports = b.host().failReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].mask, 0x08);
    EXPECT_TRUE(b.host().eventLogContains("Not enough blocks in partition 2 on DUT1"));
}

}  // namespace
