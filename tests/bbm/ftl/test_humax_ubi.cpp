// "HUMAX UBI Style" (250): the partition table of the image's first block, the
// erase-counter header page checked byte for byte against the one Debian's
// ubinize writes, the header page on the empty image blocks and blank blocks of
// a UBI partition (decided per block from its page 0), and the refusals of a
// malformed table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "BBMgrHelpers.h"
#include "BchHumax.h"
#include "E2eJob.h"
#include "SchemeBench.h"
#include "ftl/BBMgr_HUMAX_UBI.h"

namespace {

using bench::u32;
using bench::u64;
using bench::u8;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

constexpr u32 kNone = 0xFFFFFFFFu;
constexpr u32 kPage = 2112, kMain = 2048, kBlock = kPage * 64;

struct Rec {
    u32 lstart, lsize, pstart, psize;
    bool ubi;
};

/// A bit-level CRC-32 of the UBI form (reflected, from 0xFFFFFFFF, no final complement).
u32 RefUbiCrc(const u8* d, std::size_t n) {
    u32 c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= d[i];
        for (int b = 0; b < 8; ++b) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c;
}

/// An image: block 0 the table of `recs`; every data block a pattern of its
/// offset, except the blocks of `empty` (erased) and page 0 of each UBI
/// partition's first block, which starts with `ec` (the erase-counter header of
/// a UBI image in the target's order). The rest of the image is erased.
class HumaxImage {
public:
    HumaxImage(std::vector<Rec> recs, std::vector<u8> ec, std::vector<u32> empty = {},
               std::optional<u32> count = std::nullopt)
        : m_recs(std::move(recs)), m_ec(std::move(ec)), m_empty(std::move(empty)), m_header(kBlock, 0xFF) {
        StoreLE32(&m_header[4], count.value_or(static_cast<u32>(m_recs.size())));
        for (u32 k = 0; k < m_recs.size(); ++k) {
            StoreLE32(&m_header[512 + 16 * k], m_recs[k].lstart);
            StoreLE32(&m_header[516 + 16 * k], m_recs[k].lsize);
            StoreLE32(&m_header[520 + 16 * k], m_recs[k].pstart);
            StoreLE32(&m_header[524 + 16 * k], m_recs[k].psize);
            m_header[752 + k] = m_recs[k].ubi ? 1 : 0;
        }
        for (const Rec& r : m_recs) m_dataEnd += r.lsize;
    }
    u8 operator()(u64 at) const {
        if (at < kBlock) return m_header[at];
        const u32 blk = static_cast<u32>(at / kBlock);
        if (blk >= m_dataEnd || std::find(m_empty.begin(), m_empty.end(), blk) != m_empty.end()) return 0xFF;
        const u64 in = at % kBlock;
        for (const Rec& r : m_recs)
            if (r.ubi && blk == r.lstart + 1 && in < m_ec.size()) return m_ec[in];
        if (in % kPage >= kMain) return 0xFF;  // spare areas erased
        return static_cast<u8>(at * 7 + at / 4096 + 1);
    }
    std::vector<u8>& header() { return m_header; }

private:
    std::vector<Rec> m_recs;
    std::vector<u8> m_ec;
    std::vector<u32> m_empty;
    std::vector<u8> m_header;
    u32 m_dataEnd = 1;
};

/// The erase-counter header a UBI image carries, natural (big-endian) order,
/// written field by field here.
std::vector<u8> NaturalEcHeader(u32 imageSeq) {
    std::vector<u8> h(64, 0);
    StoreBE32(&h[0], 0x55424923);
    h[4] = 1;
    StoreBE32(&h[16], 2048);
    StoreBE32(&h[20], 4096);
    StoreBE32(&h[24], imageSeq);
    StoreBE32(&h[60], RefUbiCrc(h.data(), 60));
    return h;
}

std::vector<u8> Reversed4(std::vector<u8> v) {
    for (std::size_t i = 0; i + 4 <= v.size(); i += 4) std::reverse(v.begin() + i, v.begin() + i + 4);
    return v;
}

/// The whole header page the target expects: the header in its order, main
/// erased, the HUMAX sector codes in the spare area.
std::vector<u8> ModelEcPage(u32 imageSeq) {
    std::vector<u8> page(kPage, 0xFF);
    const std::vector<u8> h = Reversed4(NaturalEcHeader(imageSeq));
    std::copy(h.begin(), h.end(), page.begin());
    humax_bch::CalculateSpareData(page.data(), page.data() + kMain, kMain);
    return page;
}

struct Built {
    bench::SchemeBench bench;
    explicit Built(const HumaxImage& image, bench::Geometry g = {}) : bench(250, g) {
        bench.imageGenerator([image](u64 at) { return image(at); });
    }
    BBMgr_HUMAXUBI* scheme() { return static_cast<BBMgr_HUMAXUBI*>(bench.scheme()); }
};

bool Erased(const std::vector<u8>& v) {
    return std::all_of(v.begin(), v.end(), [](u8 b) { return b == 0xFF; });
}

// The partition of the example: data 1..10 on 100..119 around bad 103, ten blank
// blocks of which the tenth has no block left on the socket with the bad block.
// Image block 3 is erased: it takes the header page as an empty UBI block; the
// same erased block in a partition without the UBI flag is programmed as it stands.
TEST(HumaxUbi, PlacesThePartitionAndFormatsItsEmptyAndBlankBlocks) {
    const std::vector<u8> ec = Reversed4(NaturalEcHeader(0x44332211));
    const HumaxImage image({{0, 10, 100, 20, true}, {10, 4, 200, 6, false}}, ec, {3, 12});
    Built t(image);
    auto& b = t.bench;
    b.badBlocks(1, {103}).badBlocks(2, {201, 202, 203});
    ASSERT_TRUE(b.build());
    EXPECT_TRUE(b.host().errors().empty());
    EXPECT_EQ(b.scheme()->NumBlocksProgGet(), 1024u);
    for (u32 blk = 0; blk < 1024; ++blk) EXPECT_EQ(b.host().selected(1, blk), blk >= 1 && blk <= 24) << blk;
    ASSERT_EQ(b.powerUp(), 0);
    ASSERT_TRUE(b.program());
    EXPECT_TRUE(b.ok()) << b.report();
    b.expectMap(0, {{1, 100}, {10, 109}, {11, 200}, {14, 203}, {15, 110}, {24, 119}});
    b.expectMap(1, {{1, 100}, {3, 102}, {4, 104}, {10, 110}, {15, 111}, {23, 119}, {24, kNone}});
    // Three bad blocks in a reserve of two: the last data block of the other partition has no block.
    b.expectMap(2, {{11, 200}, {12, 204}, {13, 205}, {14, kNone}});
    EXPECT_THAT(b.host().eventLog(), ::testing::Contains("Not enough blocks in partition 1 on SKT 2 \n"));

    // The image sequence bytes 11 22 33 44 stand as the image holds them; the CRC covers 44 33 22 11.
    const std::vector<u8> want = ModelEcPage(0x44332211);
    ASSERT_NE(t.scheme()->EcPage(0), nullptr);
    EXPECT_EQ(std::vector<u8>(t.scheme()->EcPage(0), t.scheme()->EcPage(0) + kPage), want);
    EXPECT_EQ(std::vector<u8>(want.begin() + 24, want.begin() + 28), (std::vector<u8>{0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(t.scheme()->EcPage(1), nullptr);

    for (unsigned s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        const u32 blankFirst = s == 0 ? 110 : 111;
        EXPECT_EQ(b.pageBytes(s, 102, 0), want);  // image block 3 on both
        for (u32 page = 1; page < 64; ++page) EXPECT_TRUE(b.pageBytes(s, 102, page).empty()) << page;
        for (u32 phys = blankFirst; phys <= 119; ++phys) {
            EXPECT_EQ(b.pageBytes(s, phys, 0), want) << phys;
            for (u32 page = 1; page < 64; ++page) EXPECT_TRUE(b.pageBytes(s, phys, page).empty()) << phys;
        }
        EXPECT_EQ(b.pageBytes(s, 100, 0), b.imagePage(1, 0));
        EXPECT_EQ(b.pageBytes(s, 100, 1), b.imagePage(1, 1));
    }
    // Image block 12 (erased, no UBI flag) is programmed page by page as the image holds it.
    for (u32 page : {0u, 1u, 63u}) EXPECT_EQ(b.pageBytes(0, 201, page), b.imagePage(12, page)) << page;
    EXPECT_TRUE(Erased(b.imagePage(12, 1)));
    EXPECT_EQ(b.translations().count(0), 0u) << "the header block is not programmed";
}

// Whether an image block of a UBI partition is empty is read from its own page
// 0, whatever page is asked for first: a block erased only from page 1 on is
// data; an erased block asked for at page 5 first gives nothing there.
TEST(HumaxUbi, DecidesPerBlockFromItsPageZeroInAnyOrder) {
    const std::vector<u8> ec = Reversed4(NaturalEcHeader(7));
    HumaxImage image({{0, 10, 100, 20, true}}, ec, {4});
    Built t(image);
    auto& b = t.bench;
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.powerUp(), 0);
    BadBlockMgr* s = b.scheme();
    std::vector<u8> bytes(std::size_t(12) * kBlock);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = image(i);
    ImagePageInfo info{};
    info.beg_data_p = bytes.data();
    info.end_data_p = bytes.data() + bytes.size() - 1;
    info.setBegAddr(0);
    info.beg_sector = 0;
    info.num_sectors = 12;
    auto ask = [&](u32 blk, u32 page) {
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_GANG;
        u8* data[4] = {};
        s->PageDataGet(blk, page, mode, data, info);
        return std::make_pair(mode, data[0]);
    };
    struct Case {
        u32 blk, page;
        bool image;  ///< the image page; else the header page at page 0, nothing after it
    };
    const Case cases[] = {{4, 5, false}, {4, 0, false}, {4, 63, false}, {5, 3, true},
                          {4, 1, false}, {5, 0, true},  {3, 0, true},   {3, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.blk << "/" << c.page);
        const auto [mode, data] = ask(c.blk, c.page);
        if (c.image) {
            EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_GANG);
            EXPECT_EQ(data, bytes.data() + (std::size_t(c.blk) * 64 + c.page) * kPage);
        } else {
            EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_SET);
            EXPECT_EQ(data, c.page == 0 ? t.scheme()->EcPage(0) : nullptr);
        }
    }
    EXPECT_TRUE(b.host().errors().empty());
}

/// Runs ubinize for one 128 KiB-block, 2048-byte-page volume with image_seq
/// `seq` and answers the first page of the image it writes (empty when ubinize fails).
std::vector<u8> UbinizeFirstPage(const fs::path& dir, u32 seq) {
    fs::create_directories(dir);
    {
        std::ofstream vol(dir / "vol.bin", std::ios::binary);
        for (int i = 0; i < 3000; ++i) vol.put(static_cast<char>(i * 13));
        std::ofstream ini(dir / "ubi.ini");
        ini << "[rootfs]\nmode=ubi\nimage=" << (dir / "vol.bin").string()
            << "\nvol_id=0\nvol_size=1MiB\nvol_type=dynamic\nvol_name=rootfs\n";
    }
    const std::string cmd = "ubinize -o '" + (dir / "out.ubi").string() + "' -p 128KiB -m 2048 -s 2048 -Q " +
                            std::to_string(seq) + " '" + (dir / "ubi.ini").string() + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return {};
    std::ifstream f(dir / "out.ubi", std::ios::binary);
    std::vector<u8> all{std::istreambuf_iterator<char>(f), {}};
    if (all.size() < kMain) return {};
    all.resize(kMain);
    return all;
}

bool HaveUbinize() {
    for (const char* d : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/", "/usr/local/sbin/", "/usr/local/bin/"})
        if (::access((std::string(d) + "ubinize").c_str(), X_OK) == 0) return true;
    return std::system("command -v ubinize >/dev/null 2>&1") == 0;
}

// The header page against ubinize's for the same geometry and image_seq: the
// image holds ubinize's first block in the target's order (every 32-bit word
// reversed), and the page the scheme builds, read back in the UBI order, is
// ubinize's header field for field and byte for byte, its CRC included.
TEST(HumaxUbi, TheHeaderPageIsTheOneUbinizeWrites) {
    if (!HaveUbinize())
        GTEST_SKIP() << "ubinize (Debian package mtd-utils) is not installed: the header page is not compared";
    const fs::path dir = fs::temp_directory_path() / ("humax_ubinize_" + std::to_string(::getpid()));
    for (u32 seq : {0x11223344u, 0x9ABCDEF0u, 1u}) {
        SCOPED_TRACE(seq);
        const std::vector<u8> ubi = UbinizeFirstPage(dir, seq);
        ASSERT_EQ(ubi.size(), kMain) << "ubinize failed";
        // ubinize's own header fields, as the UBI format reads them.
        ASSERT_EQ(LoadBE32(&ubi[0]), 0x55424923u);
        EXPECT_EQ(ubi[4], 1);
        EXPECT_EQ(LoadBE32(&ubi[16]), 2048u);
        EXPECT_EQ(LoadBE32(&ubi[20]), 4096u);
        EXPECT_EQ(LoadBE32(&ubi[24]), seq);
        EXPECT_EQ(LoadBE32(&ubi[60]), RefUbiCrc(ubi.data(), 60));

        const HumaxImage image({{0, 6, 10, 12, true}}, Reversed4(ubi));
        Built t(image);
        ASSERT_TRUE(t.bench.build());
        ASSERT_TRUE(t.bench.host().errors().empty());
        const u8* page = t.scheme()->EcPage(0);
        ASSERT_NE(page, nullptr);
        const std::vector<u8> natural = Reversed4(std::vector<u8>(page, page + 64));
        EXPECT_EQ(natural, std::vector<u8>(ubi.begin(), ubi.begin() + 64));
        EXPECT_TRUE(std::all_of(page + 64, page + kMain, [](u8 v) { return v == 0xFF; }));
        std::vector<u8> spare(64, 0xFF);
        humax_bch::CalculateSpareData(page, spare.data(), kMain);
        EXPECT_EQ(std::vector<u8>(page + kMain, page + kPage), spare);
    }
    fs::remove_all(dir);
}

// On a 16-bit device the record bytes are read in swapped pairs and the whole
// header page goes out with its byte pairs exchanged.
TEST(HumaxUbi, SixteenBitDevicesExchangeTheHeaderPagesBytePairs) {
    bench::Geometry g;
    g.width = 16;
    g.main_words = 1024;
    g.spare_words = 32;
    HumaxImage image({{0, 10, 100, 20, true}}, Reversed4(NaturalEcHeader(0x01020304)));
    std::vector<u8>& h = image.header();
    SwapBuff(&h[512], 240);
    Built t(image, g);
    ASSERT_TRUE(t.bench.build());
    ASSERT_TRUE(t.bench.host().errors().empty());
    EXPECT_EQ(t.scheme()->layout().rec[0].pstart, 100u);
    std::vector<u8> want = ModelEcPage(0x01020304);
    SwapBuff(want.data(), kPage);
    EXPECT_EQ(std::vector<u8>(t.scheme()->EcPage(0), t.scheme()->EcPage(0) + kPage), want);
}

struct Malformed {
    const char* name;
    std::vector<Rec> recs;
    std::optional<u32> count;
    std::string text;
    std::function<void(std::vector<u8>&)> cut = nullptr;  ///< makes the image short
};

class HumaxUbiMalformed : public ::testing::TestWithParam<Malformed> {};

// A malformed table is refused with 553 before anything is placed: nothing
// selected, every block without a physical block, nothing programmed.
TEST_P(HumaxUbiMalformed, IsRefusedAndNothingIsProgrammed) {
    const Malformed& c = GetParam();
    for (auto mode : {bench::BenchHost::ErrorMode::Return, bench::BenchHost::ErrorMode::Throw}) {
        SCOPED_TRACE(mode == bench::BenchHost::ErrorMode::Return ? "returning host" : "throwing host");
        HumaxImage image(c.recs, Reversed4(NaturalEcHeader(5)), {}, c.count);
        Built t(image);
        auto& b = t.bench;
        if (c.cut) {
            std::vector<u8> bytes(std::size_t(3) * kBlock);
            for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = image(i);
            c.cut(bytes);
            b.host().setImage(bytes);
        }
        b.host().setErrorMode(mode);
        b.build();
        ASSERT_EQ(b.host().errors().size(), 1u);
        EXPECT_EQ(b.host().errors()[0].code, 553u);
        EXPECT_EQ(b.host().errors()[0].file, "..\\BBMgr_HUMAX_UBI");
        EXPECT_THAT(b.host().errors()[0].text.value_or(""), HasSubstr(c.text));
        ASSERT_NE(b.scheme(), nullptr);
        for (u32 blk = 0; blk < 1024; ++blk) EXPECT_FALSE(b.host().selected(1, blk)) << blk;
        EXPECT_EQ(b.powerUp(), 0);
        b.program();
        for (unsigned s = 0; s < 4; ++s) EXPECT_TRUE(b.placed(s).empty());
        EXPECT_TRUE(b.ok()) << b.report();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HumaxUbiMalformed,
    ::testing::Values(
        Malformed{"NoPartitions", {{0, 10, 100, 20, true}}, 0, "Image Error: Number of Partitions set to 0."},
        Malformed{"PhysicalBelowLogical", {{0, 10, 100, 9, true}}, std::nullopt, "PSize 9 is below LSize 10"},
        Malformed{"PastTheDevice",
                  {{0, 10, 100, 20, true}, {10, 5, 1020, 10, false}},
                  std::nullopt,
                  "PStart 1020 + PSize 10 reaches past the device's 1024 blocks"},
        Malformed{"Overlapping",
                  {{0, 10, 100, 20, true}, {10, 5, 110, 10, true}},
                  std::nullopt,
                  "record 1: PStart 110 + PSize 10 overlaps record 0 (blocks 100-119)"},
        Malformed{"Gap", {{0, 10, 100, 20, true}, {12, 5, 200, 10, true}}, std::nullopt, "LStart 12 is not 10"},
        Malformed{"NoImageSequence", {{0, 10, 100, 20, true}}, std::nullopt, "bytes at offset 135192",
                  [](std::vector<u8>& v) { v.resize(kBlock + 20); }}),
    [](const auto& p) { return std::string(p.param.name); });

// End to end through nandprog on four sockets with different bad blocks: each
// socket's dump against a model built here from the table alone. A UBI
// partition's data lie on its range's good blocks in order, its erased image
// blocks and then its blank blocks hold the header page as page 0 and nothing
// else (none past the range), the other partition holds its data as they
// stand, and every other good block is erased.
TEST(HumaxUbiEndToEnd, FourSocketsHoldThePartitionsAndTheirHeaderPages) {
    const std::vector<Rec> recs = {{0, 10, 100, 20, true}, {10, 5, 200, 8, false}, {15, 4, 300, 6, true}};
    const std::vector<u32> erased = {3, 12, 17};
    const u32 seq = 0x5EED0001;
    const HumaxImage gen(recs, Reversed4(NaturalEcHeader(seq)), erased);
    constexpr u32 kImageBlocks = 32;  // 1 + 19 data blocks + 12 blank blocks
    std::vector<u8> image(std::size_t(kImageBlocks) * kBlock);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = gen(i);

    const fs::path dir = fs::temp_directory_path() / ("humax_e2e_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        std::ofstream f(dir / "humax.img", std::ios::binary);
        f.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    // Socket 3: two bad blocks in the last partition leave it no blank block.
    const std::vector<std::vector<u32>> bad = {{}, {103}, {105, 201, 302, 700}, {100, 119, 300, 305}};
    nandprog::Job job = e2e::SchemeJob(250, kImageBlocks, {}, bad);
    job.generateBlocks.reset();
    job.image = (dir / "humax.img").string();
    std::string log;
    const nandprog::JobOutcome o = e2e::RunTo(job, dir / "dump", &log);
    ASSERT_EQ(nandprog::exitCode(o), 0) << log;

    const std::vector<u8> ecPage = ModelEcPage(seq);
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        const std::vector<u8> dump = e2e::ReadFile(dir / "dump" / ("socket" + std::to_string(s) + ".bin"));
        ASSERT_EQ(dump.size(), std::size_t(1024) * kBlock);
        auto isBad = [&](u32 b) { return std::find(bad[s].begin(), bad[s].end(), b) != bad[s].end(); };
        // Per physical block: the image block it holds, -2 the header page alone, -1 erased.
        std::vector<long> want(1024, -1);
        u32 nextData = 1;
        for (const Rec& r : recs) {
            u32 k = 0;
            for (u32 phys = r.pstart; phys < r.pstart + r.psize; ++phys) {
                if (isBad(phys)) continue;
                if (k < r.lsize) {
                    const u32 img = nextData + k;
                    const bool empty = std::find(erased.begin(), erased.end(), img) != erased.end();
                    want[phys] = r.ubi && empty ? -2 : static_cast<long>(img);
                } else if (r.ubi) {
                    want[phys] = -2;
                }
                ++k;
            }
            nextData += r.lsize;
        }
        for (u32 phys = 0; phys < 1024; ++phys) {
            if (isBad(phys)) continue;
            const u8* got = dump.data() + std::size_t(phys) * kBlock;
            const auto allFF = [](const u8* a, const u8* e) { return std::all_of(a, e, [](u8 v) { return v == 0xFF; }); };
            if (want[phys] == -1) {
                ASSERT_TRUE(allFF(got, got + kBlock)) << "physical " << phys << " is not erased";
            } else if (want[phys] == -2) {
                ASSERT_TRUE(std::equal(ecPage.begin(), ecPage.end(), got)) << "physical " << phys;
                ASSERT_TRUE(allFF(got + kPage, got + kBlock)) << "physical " << phys;
            } else {
                const u8* src = image.data() + std::size_t(want[phys]) * kBlock;
                ASSERT_TRUE(std::equal(got, got + kBlock, src)) << "physical " << phys << " image " << want[phys];
            }
        }
    }
    fs::remove_all(dir);
}

}  // namespace
