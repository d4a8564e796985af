// "MTK WCT/SE2/CS5 Style V310" (232): the layout read from the image's own
// header and tables, the dummy block with its remark page, the boot regions
// and code images on the control-info list with their reserves, the CBR
// backup, FDM 5 regions with several map blocks, the pages in 528-byte
// sectors with their BCH parity (a bit-serial reference of the code here),
// the read-back that tells a fresh device from one programmed before, and a
// job programmed again from its own dumps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include "mtk_test_util.h"

namespace {

using namespace mtktest;
using ::testing::HasSubstr;

constexpr u32 kPpb = kPages;

// --- the code and the sectors, from their definitions ----------------------------------------

/// Parity of a 528-byte sector: the 4160 bits of bytes 0..519 (bit 0 of each
/// byte first) divided by the generator, coefficients x^51 .. x^0 from bit 0
/// of byte 520 on.
void RefBch(u8* sector) {
    const u64 g = 0x14523043AB86ABull, mask = (u64{1} << 52) - 1;
    u64 reg = 0;
    for (u32 i = 0; i < 4160; ++i) {
        const u64 bit = (sector[i / 8] >> (i % 8)) & 1u;
        const u64 fb = ((reg >> 51) & 1u) ^ bit;
        reg = (reg << 1) & mask;
        if (fb) reg ^= g & mask;
    }
    for (u32 k = 0; k < 52; ++k) {
        u8& b = sector[520 + k / 8];
        const u8 m = static_cast<u8>(1u << (k % 8));
        b = static_cast<u8>(((reg >> (51 - k)) & 1u) ? (b | m) : (b & ~m));
    }
}

Bytes Sectors(const Bytes& image, bool seal) {
    Bytes d(kPageBytes, 0xFF);
    for (u32 i = 0; i < 4; ++i) {
        std::copy(image.begin() + 512 * i, image.begin() + 512 * i + 512, d.begin() + 528 * i);
        std::copy(image.begin() + kMain + 16 * i, image.begin() + kMain + 16 * i + 16, d.begin() + 528 * i + 512);
        if (seal) RefBch(&d[528 * i]);
    }
    return d;
}

TEST(MtkV310, TheReferenceCodeHoldsTheTargetsVectors) {
    Bytes ff(528, 0xFF), one(528, 0);
    one[0] = 1;
    RefBch(ff.data());
    RefBch(one.data());
    EXPECT_EQ(Bytes(ff.begin() + 520, ff.end()), (Bytes{0x26, 0x20, 0x98, 0x1B, 0x87, 0x6E, 0xFC, 0xFF}));
    EXPECT_EQ(Bytes(one.begin() + 520, one.end()), (Bytes{0x2E, 0xE9, 0xE9, 0x94, 0xB3, 0x1F, 0x0E, 0x00}));
}

// --- the layout ---------------------------------------------------------------------------------

struct Entry {
    u32 start, count, flags, reserve;
};
struct Region {
    u32 W = 0, groups = 1, data = 0, reserveAt = 0, tableBytes = 64;
    std::vector<u32> table;
    u32 T() const { return (tableBytes + kPpb * kMain - 1) / (kPpb * kMain); }
};

struct V310Layout {
    u32 pageSize = kMain, blockKiB = kPpb * kMain / 1024, ioWidth = 8, fdmVer = 0x500, eccVer = 3, imexVer = 1;
    u32 cbr = 2;
    std::vector<Entry> boot, images;
    std::vector<u32> list;
    std::vector<Region> regions;  ///< of the one file-system image
    u32 codeCount() const {
        for (u32 i = 0; i < images.size(); ++i)
            if (images[i].flags & 4) return i;
        return static_cast<u32>(images.size());
    }
};

V310Layout Standard() {
    V310Layout l;
    l.boot = {{1, 3, 0, 4}, {4, 2, 0, 3}};
    l.images = {{6, 8, 0, 0}, {14, 3, 0x01, 5}, {17, 4, 0x40, 0}, {30, 12, 0x04, 0}};
    for (u32 b = 0; b < 200; ++b) l.list.push_back(b);
    Region a;
    a.W = 1;
    a.groups = 2;
    a.data = 5;
    a.reserveAt = 5;
    a.table = {300u << 8, 301u << 8 | 1, 302u << 8, 303u << 8 | 1, 304u << 8, 305u << 8 | 1, 306u << 8,
               307u << 8 | 1, 308u << 8, 309u << 8 | 1, 310u << 8, 311u << 8};
    Region b;
    b.data = 3;
    b.reserveAt = 3;
    b.tableBytes = 140000;  // two map blocks
    for (u32 i = 0; i < 10; ++i) b.table.push_back((320 + i) << 8);
    l.regions = {a, b};
    return l;
}

Image V310Image(const V310Layout& l) {
    Image img(48);
    u8* p0 = img.page(0, 0);
    auto w = [&](u32 at, u32 v) { Le32(p0 + at, v); };
    w(0, l.pageSize | (l.blockKiB << 16));
    w(8, l.ioWidth);
    w(12, l.fdmVer | (l.eccVer << 16));
    w(16, l.imexVer);
    w(32, 64);
    w(36, 256);
    w(40, 1024);
    w(44, static_cast<u32>(l.boot.size()) | (static_cast<u32>(l.images.size()) << 16));
    auto entry = [&](u32 at, const Entry& e) {
        w(at, e.start);
        w(at + 4, e.count);
        w(at + 8, e.flags);
        w(at + 12, e.reserve);
    };
    for (u32 i = 0; i < l.boot.size(); ++i) entry(64 + 16 * i, l.boot[i]);
    for (u32 i = 0; i < l.images.size(); ++i) entry(256 + 16 * i, l.images[i]);
    w(1024, static_cast<u32>(l.list.size()));
    for (u32 i = 0; i < l.list.size() && 1028 + 4 * i < kMain; ++i) w(1028 + 4 * i, l.list[i]);
    Le32(img.page(l.images[0].start, 0) + 20, l.cbr);
    u32 p = l.codeCount() < l.images.size() ? l.images[l.codeCount()].start : 0;
    for (const Region& r : l.regions) {
        img.putWords(u64{p} * kBlockBytes, {r.W, r.groups, static_cast<u32>(r.table.size()), r.data, 0, r.reserveAt, 0,
                                            r.tableBytes, 0, 0, 0, 0});
        img.putWords(u64{p} * kBlockBytes + 48, r.table);
        p += r.W + r.T() + r.data;
    }
    return img;
}

// --- an independent model ----------------------------------------------------------------------

struct Rec {
    u32 start, reserveEnd, last;
};
struct V310Model {
    std::vector<u32> map = std::vector<u32>(1024, kNone), idx = std::vector<u32>(1024, kNone);
    std::vector<Rec> boot, code;
    u32 B1 = 0, BE = 0, X = 0, CE = 0;
    std::map<u32, Bytes> mapping;  ///< logical map block -> its patched table bytes (main areas in page order)
};

V310Model Model(const V310Layout& l, const Image& img, const std::set<u32>& badIn) {
    V310Model m;
    std::set<u32> used = badIn;
    u32 top = 1023;
    while (used.count(top)) --top;
    used.insert(top);
    m.map[0] = top;
    auto isUsed = [&](u32 b) { return used.count(b) != 0; };
    u32 j = 0;
    for (u32 i = 0; i < l.boot.size(); ++i) {
        const Entry& e = l.boot[i];
        for (u32 k = e.start; k < e.start + e.count; ++k) {
            if (i == 0) {
                while (isUsed(j)) ++j;
                m.map[k] = m.idx[k] = j++;
            } else {
                while (isUsed(l.list[j])) ++j;
                m.map[k] = l.list[j];
                m.idx[k] = j++;
            }
        }
        if (i == 0)
            for (u32 n = 0; n < l.list.size(); ++n)
                if (l.list[n] == m.map[e.start + e.count - 1]) {
                    j = n + 1;
                    break;
                }
        Rec r;
        r.start = i == 0 ? e.start * kPpb : m.idx[e.start] * kPpb;
        r.last = j * kPpb - 1;
        r.reserveEnd = e.reserve ? r.start + e.reserve * kPpb : j * kPpb;
        j = r.reserveEnd / kPpb;
        m.boot.push_back(r);
    }
    m.B1 = m.boot.size() > 1 ? m.boot[1].start : 0;
    m.BE = m.boot.back().reserveEnd;
    m.X = m.BE / kPpb;
    const u32 cbrReserve = l.images[0].count;
    m.CE = m.X + cbrReserve - 1;
    j = m.X;
    for (u32 k = 0; k < l.codeCount(); ++k) {
        Entry e = l.images[k];
        if (k == 0) e.reserve = e.count, e.count = 2 * l.cbr;
        u32 y = j + 2 * l.cbr;
        for (u32 L = e.start; L < e.start + e.count; ++L) {
            if (k == 0) {
                if (!isUsed(l.list[j])) {
                    m.map[L] = l.list[j];
                } else {
                    while (isUsed(l.list[y])) ++y;
                    m.map[L] = l.list[y++];
                }
            } else {
                while (isUsed(l.list[j])) ++j;
                m.map[L] = l.list[j];
            }
            m.idx[L] = j++;
        }
        if (e.flags & 0x40) {
            std::rotate(m.map.begin() + e.start, m.map.begin() + e.start + e.count - 1, m.map.begin() + e.start + e.count);
            std::rotate(m.idx.begin() + e.start, m.idx.begin() + e.start + e.count - 1, m.idx.begin() + e.start + e.count);
        }
        Rec r;
        if (k == 0) {
            r.start = m.X * kPpb;
            j = y;
        } else {
            r.start = m.code.back().reserveEnd + 1;
        }
        r.last = j * kPpb - 1;
        r.reserveEnd = (e.reserve ? r.start + e.reserve * kPpb : j * kPpb) - 1;
        j = (r.reserveEnd + 1) / kPpb;
        m.code.push_back(r);
    }
    u32 p = l.images[l.codeCount()].start;
    for (const Region& r : l.regions) {
        const u32 base = p + r.W;
        std::vector<u32> next(8, r.reserveAt);
        Bytes table;
        for (u32 pg = 0; pg * kMain < r.tableBytes; ++pg) {
            const u8* at = img.page(base + pg / kPpb, pg % kPpb);
            table.insert(table.end(), at, at + kMain);
        }
        bool changed = false;
        for (u32 u = 0; u < r.data; ++u) {
            const u32 g = r.table[u] & 0xFF;
            u32 b = r.table[u] >> 8;
            if (isUsed(b)) {
                u32 t = next[g];
                while ((r.table[t] & 0xFF) != g || isUsed(r.table[t] >> 8)) ++t;
                b = r.table[t] >> 8;
                Le16(&table[2 * u], t / r.groups);
                Le16(&table[r.tableBytes - 16 + 2 * g], t / r.groups + 1);
                next[g] = t + 1;
                changed = true;
            }
            m.map[base + r.T() + u] = b;
        }
        u32 t = static_cast<u32>(r.table.size());
        for (u32 n = 0; n < r.T(); ++n) {
            do --t;
            while ((r.table[t] & 0xFF) != 0 || isUsed(r.table[t] >> 8));
            m.map[base + n] = r.table[t] >> 8;
        }
        if (changed)
            for (u32 n = 0; n < r.T(); ++n) m.mapping[base + n] = Bytes(table.begin() + n * kPpb * kMain, table.begin() + std::min<u64>(table.size(), (n + 1) * u64{kPpb} * kMain));
        p += r.W + r.T() + r.data;
    }
    return m;
}

/// The device page of logical (blk, page) on a socket; `built` when it carries fresh parities.
Bytes ModelPage(const V310Layout& l, const V310Model& m, const Image& img, u32 blk, u32 page, bool* built) {
    *built = false;
    Bytes p = img.pageCopy(blk, page);
    if (blk == 0) {
        Bytes d(kPageBytes, 0xFF);
        if (page == 0) {
            std::memcpy(d.data(), "REMARKED BLOCK", 14);
            d[512] = 0x34;
            d[513] = 0x12;
        }
        return d;
    }
    const u32 nc = l.codeCount();
    if (blk == l.boot[0].start && page == 1) {
        Le32(&p[12], m.B1);
        Le32(&p[16], m.BE);
        for (u32 i = 1; i < m.boot.size(); ++i) {
            Le32(&p[28 + 20 * (i - 1)], m.boot[i].start);
            Le32(&p[32 + 20 * (i - 1)], m.boot[i].reserveEnd);
        }
        *built = true;
    } else if (blk == l.images[0].start && (page == 0 || page == 2 || page == 3)) {
        *built = true;
        if (page == 0) Le32(&p[64], m.X);
        if (page == 2) {
            Le32(&p[20], m.X - 1);
            Le32(&p[24], m.X);
            Le32(&p[28], m.CE);
            const u32 lim = nc - ((l.images[nc - 1].flags & 0x80) ? 1 : 0);
            for (u32 k = 1; k < lim; ++k)
                if (!(l.images[k].flags & 0x10)) {
                    Le32(&p[16 * k + 36], m.code[k].start);
                    Le32(&p[16 * k + 40], m.code[k].reserveEnd);
                }
        }
        if (page == 3) {
            for (u32 r = 0; r < 20; ++r) {
                const u32 k = r + 1;
                if (k >= nc || (l.images[k].flags & 0x90)) continue;
                const u32 at = r < 10 ? 8 + 12 * r : 24 + 12 * r, f = m.code[k].start / kPpb, e = m.code[k].last / kPpb;
                Le32(&p[at], f);
                Le32(&p[at + 4], e);
                Le32(&p[at + 8], l.images[k].reserve ? f + l.images[k].reserve - 1 : e);
            }
            int u = -1;
            if (l.images[nc - 1].flags & 0x80)
                for (u32 k = 0; k < nc; ++k)
                    if (l.images[k].flags & 0x10) u = static_cast<int>(k);
            Le32(&p[128], u >= 0 ? m.code[u].start / kPpb : kNone);
            Le32(&p[132], u >= 0 ? m.code[u].last / kPpb : kNone);
            const bool b = l.images[nc - 1].flags & 0x80;
            Le32(&p[136], b ? m.code[nc - 1].start / kPpb : kNone);
            Le32(&p[140], b ? m.code[nc - 1].last / kPpb : kNone);
            u32 sum = 0;
            for (u32 w = 0; w < 67; ++w) sum += Get32(&p[4 * w]);
            Le32(&p[268], sum);
        }
    }
    for (u32 k = 1; k < nc; ++k) {
        const Entry& e = l.images[k];
        if (e.start != blk || !(e.flags & 0x41)) continue;
        const u32 p0 = (e.flags & 0x20) ? 1 : 0;
        if (page < p0 || (page - p0) * 512 >= e.count) {
            *built = false;
            p = img.pageCopy(blk, page);
            continue;
        }
        for (u32 n = 0; n < 512 && (page - p0) * 512 + n < e.count; ++n)
            Le32(&p[4 * n], m.idx[blk + 1 + (page - p0) * 512 + n]);
        *built = true;
    }
    if (m.mapping.count(blk) && page * kMain < m.mapping.at(blk).size()) {
        const Bytes& t = m.mapping.at(blk);
        std::copy(t.begin() + page * kMain, t.begin() + page * kMain + kMain, p.begin());
        *built = true;
    }
    return Sectors(p, *built);
}

bool Programmed(const V310Layout& l, u32 blk) {
    if (blk == 0) return true;
    for (const Entry& e : l.boot)
        if (blk >= e.start && blk < e.start + e.count) return true;
    for (u32 k = 0; k < l.codeCount(); ++k) {
        const u32 count = k == 0 ? 2 * l.cbr : l.images[k].count;
        if (blk >= l.images[k].start && blk < l.images[k].start + count) return true;
    }
    u32 p = l.images[l.codeCount()].start;
    for (const Region& r : l.regions) {
        if (blk >= p + r.W && blk < p + r.W + r.T() + r.data) return true;
        p += r.W + r.T() + r.data;
    }
    return false;
}

struct V310Bench {
    bench::SchemeBench b{232};
    V310Layout layout;
    Image image;
    explicit V310Bench(V310Layout l) : layout(std::move(l)), image(V310Image(layout)) {
        b.imageGenerator(image.generator());
    }
    void run(const std::vector<std::set<u32>>& bad) {
        for (unsigned s = 0; s < bad.size(); ++s) b.badBlocks(s, {bad[s].begin(), bad[s].end()});
        ASSERT_TRUE(b.build());
        ASSERT_TRUE(b.host().errors().empty()) << b.host().errors()[0].text.value_or("");
        ASSERT_EQ(b.powerUp(), 0);
        ASSERT_TRUE(b.program());
        ASSERT_TRUE(b.ok()) << b.report();
    }
    void expectAll(unsigned s, const std::set<u32>& bad) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        const V310Model m = Model(layout, image, bad);
        std::map<u32, u32> want;
        for (u32 blk = 0; blk < 48; ++blk)
            if (Programmed(layout, blk)) want[blk] = m.map[blk];
        b.expectMap(s, want);
        for (const auto& [blk, phys] : want)
            for (u32 page = 0; page < kPpb; ++page) {
                bool built = false;
                ASSERT_EQ(b.pageBytes(s, phys, page), ModelPage(layout, m, image, blk, page, &built))
                    << "logical " << blk << " page " << page;
            }
        EXPECT_TRUE(b.ok()) << b.report();
    }
};

TEST(MtkV310, PlacementRecordsAndPagesOnFourSockets) {
    // Socket 1: the top block and physical block 1 bad (dummy on 1022, boot
    // region 0 on 0, 2, 3); socket 2: CBR primary entry 10 bad (backup 12
    // takes it) and an FS data block with its first reserve; socket 3: the top
    // entries of region 1 bad, so its two map blocks move down.
    const std::vector<std::set<u32>> bad = {{}, {1023, 1}, {10, 302, 306}, {329, 328, 321}};
    V310Bench t(Standard());
    t.run(bad);
    for (unsigned s = 0; s < 4; ++s) t.expectAll(s, bad[s]);
    t.b.expectMap(1, {{0, 1022}, {1, 0}, {2, 2}, {3, 3}});
    t.b.expectMap(2, {{8, 12}});
    // The rotated image: list order b0 b1 b2 b3 read as b3 b0 b1 b2.
    t.b.expectMap(0, {{17, 24}, {18, 21}, {19, 22}, {20, 23}});
}

TEST(MtkV310, RemarkPageIsTheOnlyContentOfTheDummyBlock) {
    V310Bench t(Standard());
    t.b.text("MTK: Rmark pattern", "OLD PHONE");
    t.b.setting("MTK: Rmark pattern BI", 0xA55A);
    t.run({{}, {}, {}, {}});
    Bytes want(kPageBytes, 0xFF);
    std::memcpy(want.data(), "OLD PHONE", 9);
    want[512] = 0x5A;
    want[513] = 0xA5;
    EXPECT_EQ(t.b.pageBytes(0, 1023, 0), want);
    EXPECT_EQ(t.b.pageBytes(0, 1023, 5), Bytes(kPageBytes, 0xFF));
    // The setting belongs to this job's scheme object only.
    V310Bench fresh(Standard());
    fresh.run({{}, {}, {}, {}});
    EXPECT_EQ(Get16(&fresh.b.pageBytes(0, 1023, 0)[512]), 0x1234u);
}

TEST(MtkV310, ImagesThatDoNotFitAreRefused) {
    struct Case {
        const char* what;
        std::function<void(V310Layout&)> change;
        const char* text;
    };
    const Case cases[] = {
        {"FDM 4", [](V310Layout& l) { l.fdmVer = 0x400; }, "IM File is not supported"},
        {"ECC version", [](V310Layout& l) { l.eccVer = 2; }, "IM File is not supported"},
        {"4 KiB pages", [](V310Layout& l) { l.pageSize = 4096; }, "IM File is unmatch with device"},
        {"16-bit image", [](V310Layout& l) { l.ioWidth = 16; }, "IM File is unmatch with device"},
        {"boot region on the dummy block", [](V310Layout& l) { l.boot[0].start = 0; }, "DummyBlk shouldn't be programmed!"},
        {"B-image not last", [](V310Layout& l) { l.images[1].flags |= 0x80; }, "B-Image is not the last code image"},
        {"U-image not last", [](V310Layout& l) { l.images[1].flags |= 0x10; }, "U-Image is not the last code image"},
        {"no CBR blocks", [](V310Layout& l) { l.cbr = 0; }, "Invalid mImage[0] blocks"},
        {"region past its image", [](V310Layout& l) { l.regions[1].data = 30; }, "IM File Error.\n"},
        {"group past its count", [](V310Layout& l) { l.regions[0].table[6] = 306u << 8 | 5; }, "IM File Error.\n"},
        {"list entry past the device", [](V310Layout& l) { l.list[7] = 5000; }, "IM File Error.\n"},
        {"image past the device", [](V310Layout& l) { l.images[2].count = 2000; }, "IM File Error.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        V310Layout l = Standard();
        c.change(l);
        V310Bench t(l);
        t.b.build();
        ASSERT_FALSE(t.b.host().errors().empty());
        EXPECT_EQ(t.b.host().errors()[0].code, 553u);
        EXPECT_EQ(t.b.host().errors()[0].text.value_or(""), c.text);
        for (u32 blk = 0; blk < 48; ++blk) ASSERT_FALSE(t.b.host().selected(1, blk)) << blk;
    }
    // A U-image as the last code image without a B-image is no error.
    V310Layout l = Standard();
    l.images[2].flags |= 0x10;
    V310Bench t(l);
    t.b.build();
    EXPECT_TRUE(t.b.host().errors().empty());
}

TEST(MtkV310, AnImageThatOutgrowsItsReserveFailsTheSocket) {
    // Code image 1 has 3 blocks in a reserve of 5: three bad list entries push it past.
    V310Bench t(Standard());
    for (unsigned s = 0; s < 4; ++s) t.b.badBlocks(s, s == 1 ? std::vector<u32>{16, 17, 18} : std::vector<u32>{});
    ASSERT_TRUE(t.b.build());
    EXPECT_EQ(t.b.powerUp(), 0);
    EXPECT_TRUE(t.b.host().eventLogContains("Not enough blocks on SKT 3 \n"));
    ASSERT_TRUE(t.b.program());
    EXPECT_TRUE(t.b.placed(1).empty());
    EXPECT_FALSE(t.b.placed(0).empty());
}

// --- read-back and a second job --------------------------------------------------------------------

void RunJob(const V310Layout& l, const std::vector<std::vector<u32>>& bad, const std::filesystem::path& dir,
            const std::string& loadDir, u8 loadSockets, nandprog::JobOutcome* out, std::string* log,
            u32 dumpBlocks = 1, u8 sockets = 0x0F) {
    const Image img = V310Image(l);
    std::filesystem::create_directories(dir);
    img.write(dir / "image.bin");
    nandprog::Job job = e2e::FourSocketJob(0, bad, 5);
    job.generateBlocks.reset();
    job.image = (dir / "image.bin").string();
    job.set("Bad block handling type", "232");
    job.set("bad block detection", "2");  // the scheme's read-back, the default scan for fresh devices
    // The simulation marks a factory bad block where the default scan looks, not at the
    // target's BI in the sector layout: no re-scan of the marks at power-down.
    job.set("Check BB Marker In DataFile", "0");
    job.dumpBlockCount = dumpBlocks;
    job.sockets = sockets;
    if (!loadDir.empty()) {
        job.loadDir = loadDir;
        job.loadSockets = loadSockets;
    }
    *out = e2e::RunTo(job, dir / "out", log);
}

TEST(MtkV310EndToEnd, FourSocketsAgainstTheModel) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("mtk_v310_" + std::to_string(getpid()));
    const V310Layout l = Standard();
    const std::vector<std::vector<u32>> bad = {{}, {1023, 1}, {10, 302, 306}, {329, 328, 321}};
    nandprog::JobOutcome o;
    std::string log;
    // The dumps hold the blocks below 340 (the dummy block, at the top, is the bench test's).
    RunJob(l, bad, dir / "first", "", 0, &o, &log, 340);
    ASSERT_EQ(nandprog::exitCode(o), 0) << log;
    const Image img = V310Image(l);
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        const std::set<u32> badSet(bad[s].begin(), bad[s].end());
        const V310Model m = Model(l, img, badSet);
        const Dump dump(dir / "first" / "out" / ("socket" + std::to_string(s) + ".bin"));
        std::vector<int> owner(1024, -1);
        for (u32 blk = 0; blk < 48; ++blk)
            if (Programmed(l, blk)) owner[m.map[blk]] = static_cast<int>(blk);
        for (u32 phys = 0; phys < 340; ++phys) {
            if (badSet.count(phys)) continue;
            if (owner[phys] < 0) {
                ASSERT_TRUE(dump.erased(phys)) << "physical " << phys;
                continue;
            }
            for (u32 page = 0; page < kPpb; ++page) {
                bool built = false;
                ASSERT_EQ(dump.page(phys, page), ModelPage(l, m, img, static_cast<u32>(owner[phys]), page, &built))
                    << "physical " << phys << " page " << page;
            }
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(MtkV310EndToEnd, ProgrammedAgainFromADumpAndBesideFreshDevices) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("mtk_v310_again_" + std::to_string(getpid()));
    const V310Layout l = Standard();
    const std::vector<std::vector<u32>> bad = {{}, {1023, 1}, {10, 302, 306}, {329, 328, 321}};
    nandprog::JobOutcome o;
    std::string log;
    // Programmed again: a device programmed on socket 0 alone (no factory bad block:
    // the simulation marks those where the default scan looks, not at the target's
    // BI), its whole dump in all four sockets: recognised, handed their marks, pass.
    RunJob(l, std::vector<std::vector<u32>>(4), dir / "one", "", 0, &o, &log, 1024, 0x01);
    ASSERT_EQ(nandprog::exitCode(o), 0) << log;
    std::filesystem::create_directories(dir / "same");
    for (unsigned s = 0; s < 4; ++s)
        for (const char* ext : {".bin", ".bad"})
            std::filesystem::copy_file(dir / "one" / "out" / (std::string("socket0") + ext),
                                       dir / "same" / ("socket" + std::to_string(s) + ext));
    RunJob(l, std::vector<std::vector<u32>>(4), dir / "second", (dir / "same").string(), 0x0F, &o, &log);
    EXPECT_EQ(nandprog::exitCode(o), 0) << log;
    // That device beside fresh ones: it fails the program.
    RunJob(l, bad, dir / "mixed", (dir / "same").string(), 0x01, &o, &log);
    EXPECT_NE(nandprog::exitCode(o), 0);
    EXPECT_THAT(log, HasSubstr("BYTE 1 will to disable re-program ones"));
    std::filesystem::remove_all(dir);
}

}  // namespace
