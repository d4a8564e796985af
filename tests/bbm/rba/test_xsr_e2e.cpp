// The XSR control-block schemes that serve this device, end to end: nandprog
// programs four sockets whose devices have different factory bad blocks, and
// each socket's dump is checked against a model written from the target's
// formats: the control blocks found where the replacement rules put them and
// decoded (headers naming their partner blocks, block maps listing every bad
// block of the image area with its replacement, partition and EPIA pages), the
// composed large pages sector by sector with the spare code each form carries,
// every image block on its block (a bad one on its replacement), every other
// block erased. A second job verifies the dumps as the devices come back.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "../../ecc/xsr_code_reference.h"
#include "xsr_test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace xsrtest;

constexpr u32 kPage = nandprog::kDevicePageBytes;
constexpr u32 kPages = nandprog::kDevicePages;
constexpr u32 kBlockBytes = kPages * kPage;
constexpr u32 kDev = nandprog::kDeviceBlocks;

enum class Form { Upcb28, Smd95, Amax112, Pia77, Adi172 };

struct Member {
    u32 id;
    Form form;
    Area area;
    u32 bootBlocks;  ///< "BootCode SizeBlock" (boot-area form)
    std::vector<std::vector<u32>> bad;
};

void PrintTo(const Member& m, std::ostream* os) { *os << m.id; }

// UBA from 800 (the blocks below it are the target's own), unlocked area from
// 900, RBA 1000..1023: 200 image blocks. Bad blocks below the UBA, in both
// areas, in the RBA and at the top of the device.
const std::vector<std::vector<u32>> kUbaBad = {{}, {805, 1001}, {10, 850, 950, 1023}, {800, 899, 900, 1000, 1022}};
const Area kUbaArea{1000, 24, 800, 900};
// Boot area 0..7 (four blocks of boot code), locked part 8..99, unlocked part
// 100..199, RBA 200..1023: the image ends with the RBA's first blocks.
const std::vector<std::vector<u32>> kBootBad = {{}, {2, 8, 1023}, {3, 5, 6, 7, 150, 201}, {99, 100, 199, 204, 1021}};
const Area kBootArea{200, 824, 0, 100};

const Member kMembers[] = {
    {28, Form::Upcb28, kUbaArea, 0, kUbaBad},
    {95, Form::Smd95, kUbaArea, 0, kUbaBad},
    {112, Form::Amax112, kUbaArea, 0, kUbaBad},
    {77, Form::Pia77, kUbaArea, 0, kUbaBad},
    {172, Form::Adi172, kBootArea, 4, kBootBad},
};

const std::vector<Partition> kParts = {{1, 0x10, 0, 300}, {2, 0x20, 300, 500}, {3, 0x30, 800, 0}};
const std::string kEpia1 = "EPIA one";
const std::string kEpia2(300, 'x');  // longer than its field: cut at 252 bytes

bool Six(Form f) { return f != Form::Upcb28; }
/// The image: the image blocks and the control blocks after them.
u32 ImageBlocks(const Member& m) { return (m.form == Form::Adi172 ? m.area.rbaStart : kDev - m.area.rbaBlocks - m.area.uba) + (Six(m.form) ? 6 : 3); }

/// What the target reads in partition page entries, as the form counts them.
std::vector<Partition> PartitionEntries(Form f) {
    switch (f) {
        case Form::Smd95:
        case Form::Amax112: return {kParts[0], kParts[1]};  // "NumOfPartEntry" 2
        case Form::Pia77: return {kParts[0], kParts[1]};    // 1 + one with a start and a length
        case Form::Adi172: return kParts;                   // every partition read
        default: return {};
    }
}

nandprog::Job MemberJob(const Member& m) {
    std::vector<std::pair<std::string, u32>> settings = AreaSettings(m.area, m.form != Form::Adi172);
    if (m.form == Form::Upcb28) settings.push_back({"LPCB location in image file", 0});
    if (m.form == Form::Smd95 || m.form == Form::Amax112) {
        settings.push_back({"NumOfPartEntry", 2});
        settings.push_back({"EPIAID", 0x1234});
        settings.push_back({"EPIASize", 0x56789A});
    }
    if (m.form == Form::Pia77 || m.form == Form::Adi172) settings.push_back({"Partition Table Format start size", 0});
    if (m.form == Form::Adi172) settings.push_back({"BootCode SizeBlock", m.bootBlocks});
    for (std::size_t i = 0; i < kParts.size(); ++i) {
        const std::string n = "Partition " + std::to_string(i + 1) + " ";
        settings.push_back({n + "ID", kParts[i].id});
        settings.push_back({n + "Attribute", kParts[i].attribute});
        settings.push_back({n + "Start", kParts[i].start});
        settings.push_back({n + "Length", kParts[i].length});
    }
    nandprog::Job job = e2e::SchemeJob(m.id, ImageBlocks(m), settings, m.bad, 11);
    if (m.form == Form::Smd95 || m.form == Form::Amax112) {
        job.setText("EPIAInf1", kEpia1);
        job.setText("EPIAInf2", kEpia2);
    }
    return job;
}

/// The code a form's large spare field carries for its sector (after the eight head bytes).
Bytes FieldCode(Form f, const u8* sector) {
    switch (f) {
        case Form::Smd95:
        case Form::Amax112: return RefP1Inverted(sector);
        case Form::Pia77: return ecctest::RefPia(sector);
        case Form::Adi172: return ecctest::RefAdi(sector, false);
        default: return {};
    }
}
/// A spare field of a control page: the large-page head, the code, 0xFF.
Bytes Field(Form f, const Bytes& codeOf) {
    Bytes out = Cat({kLargeSpareHead, FieldCode(f, codeOf.data())});
    out.resize(16, 0xFF);
    return out;
}

struct Sector {
    Bytes main;   ///< 512 bytes
    Bytes field;  ///< 16 bytes
};
Bytes Page(const Sector (&s)[4]) {
    Bytes out;
    for (const Sector& q : s) out.insert(out.end(), q.main.begin(), q.main.end());
    for (const Sector& q : s) out.insert(out.end(), q.field.begin(), q.field.end());
    return out;
}
Bytes Pad(Bytes v) {
    v.resize(512, 0xFF);
    return v;
}

struct Expected {
    std::map<u32, std::map<u32, Bytes>> pages;  ///< physical block -> page -> bytes (others of the block 0xFF)
    std::map<u32, u32> imageAt;                 ///< physical block -> logical image block
};

Expected Model(const Member& m, const std::set<u32>& bad, const Bytes& image) {
    const Form f = m.form;
    const Area& a = m.area;
    const bool boot = f == Form::Adi172;
    const ModelLayout l = ModelRules(bad, kDev, a.rbaStart, a.unlocked, Six(f) ? 4 : 2, Six(f) ? 2 : 1, boot ? 8 : 0);
    EXPECT_FALSE(l.overflow);
    Expected e;
    auto imagePage = [&](u32 log, u32 page) {
        return Slice(image, std::size_t{log} * kBlockBytes + std::size_t{page} * kPage, kPage);
    };
    // Image blocks.
    const u32 data = ImageBlocks(m) - (Six(f) ? 6 : 3);
    for (u32 log = 0; log < data; ++log) {
        u32 phys;
        if (boot && log < 8) {
            if (log >= m.bootBlocks) continue;  // padding
            u32 good = 0;
            for (phys = 0; bad.count(phys) || good++ != log; ++phys) {
            }
        } else {
            phys = (boot ? 0 : a.uba) + log;
            if (bad.count(phys)) phys = l.rep.at(phys);
        }
        EXPECT_EQ(e.imageAt.count(phys), 0u) << "two image blocks on block " << phys;
        e.imageAt[phys] = log;
    }
    // Block maps, in the target's form.
    std::vector<std::pair<u32, u32>> unlocked, locked;
    for (auto [b, r] : l.rep) {
        if (b >= a.rbaStart) continue;
        (b >= a.unlocked ? unlocked : locked).push_back({b, r});
    }
    const Bytes umap = Pad(MapPart(unlocked, a.rbaStart)), lmap = Pad(MapPart(locked, a.rbaStart));
    const Bytes emptyMap = Pad(MapPart({}, a.rbaStart));
    const Bytes blank = Ff(512), blankField = Ff(16);
    auto headOf = [](const Bytes& map) { return Pad(Slice(map, 0, 4)); };
    // The partition page.
    const std::vector<Partition> parts = PartitionEntries(f);
    Bytes parti = Cat({Text("XSRPARTI", 8), Le32(0x00011000), Le32(static_cast<u32>(parts.size()))});
    for (const Partition& p : parts) parti = Cat({parti, Le32(p.id), Le32(p.attribute), Le32(p.start), Le32(p.length)});
    parti = Pad(parti);
    Bytes t1(kEpia1.begin(), kEpia1.end());
    t1.push_back(0);
    t1.resize(252, 0xFF);
    const Bytes t2(kEpia2.begin(), kEpia2.begin() + 252);
    const Bytes epia = Cat({Le32(0x1234), Le32(0x56789A), t1, t2});

    auto own = [&](const Bytes& s) { return Sector{s, Field(f, s)}; };
    auto& pg = e.pages;
    if (f == Form::Upcb28) {
        const u32 upcb1 = l.up[0], upcb2 = l.up[1], lpcb = l.down[0];
        const u32 cbLog[3] = {data, data + 1, data + 2};
        const u32 cb[3] = {upcb1, upcb2, lpcb};
        const Bytes head[3] = {Pad(PcbHeader("ULOCKPCH", upcb2)), Pad(PcbHeader("ULOCKPCH", upcb1)),
                               Pad(PcbHeader("LOCKPCHD", lpcb))};
        for (u32 k = 0; k < 3; ++k) {
            const Bytes img = imagePage(cbLog[k], 0);
            const Sector s2{Slice(img, 1024, 512), Slice(img, 2048 + 32, 16)};
            const Sector s3{Slice(img, 1536, 512), Slice(img, 2048 + 48, 16)};
            pg[cb[k]][0] = Page({own(head[k]), own(head[k]), s2, s3});
            const Bytes& map = k == 2 ? lmap : umap;
            pg[cb[k]][1] = Page({own(map), own(map), Sector{headOf(map), Field(f, map)}, Sector{headOf(map), Field(f, map)}});
        }
        return e;
    }
    const u32 upcb1 = l.up[2], upcb2 = l.up[3], lpcb1 = l.down[0], lpcb2 = l.down[1];
    for (u32 b : {l.up[0], l.up[1], lpcb2}) pg[b];  // blank control blocks: all 0xFF
    const Bytes upcbHead = Pad(PcbHeader("ULOCKPCH", upcb2));
    const Bytes lpcbHead = Pad(PcbHeader("LOCKPCHD", f == Form::Pia77 ? lpcb1 : lpcb2));
    switch (f) {
        case Form::Smd95:
        case Form::Amax112: {
            const Bytes upcb2Head = Pad(PcbHeader("ULOCKPCH", upcb1));
            const Bytes umap1 = Pad(MapPart({}, a.rbaStart)), lmap1 = umap1;  // fewer than 128 entries
            pg[upcb1][0] = Page({own(upcbHead), own(upcbHead), own(epia), own(epia)});
            pg[upcb2][0] = Page({own(upcb2Head), own(upcb2Head), own(epia), own(epia)});
            pg[upcb1][1] = pg[upcb2][1] = Page({own(umap), own(umap), own(umap1), own(umap1)});
            pg[lpcb1][0] = Page({own(lpcbHead), own(lpcbHead), own(parti), own(parti)});
            pg[lpcb1][1] = Page({own(lmap), own(lmap), own(lmap1), own(lmap1)});
            break;
        }
        case Form::Pia77:
            pg[upcb1][0] = Page({own(upcbHead), own(upcbHead), {blank, blankField}, {blank, blankField}});
            pg[upcb1][1] = Page({own(umap), own(umap), {headOf(umap), Field(f, umap)}, {headOf(umap), Field(f, umap)}});
            pg[upcb2];
            pg[lpcb1][0] = Page({own(lpcbHead), own(lpcbHead), own(parti), own(parti)});
            pg[lpcb1][1] = Page({own(lmap), own(lmap), {headOf(lmap), Field(f, lmap)}, {headOf(lmap), Field(f, lmap)}});
            break;
        case Form::Adi172:
            pg[upcb1][0] = Page({own(upcbHead), own(upcbHead), {blank, blankField}, {blank, blankField}});
            pg[upcb1][1] = Page({own(umap), own(umap), own(emptyMap), own(emptyMap)});
            pg[upcb2];
            pg[lpcb1][0] = Page({own(lpcbHead), own(lpcbHead), own(parti), own(parti)});
            pg[lpcb1][1] = Page({own(lmap), own(lmap), own(emptyMap), own(emptyMap)});
            break;
        default: break;
    }
    return e;
}

::testing::AssertionResult SamePage(const u8* got, const Bytes& want, u32 blk, u32 page) {
    if (std::equal(want.begin(), want.end(), got)) return ::testing::AssertionSuccess();
    const auto at = std::mismatch(want.begin(), want.end(), got).first - want.begin();
    return ::testing::AssertionFailure() << "block " << blk << " page " << page << " differs at byte " << at;
}

void ExpectDump(const Member& m, const Bytes& dump, const Bytes& image, const std::set<u32>& bad) {
    ASSERT_EQ(dump.size(), std::size_t{kDev} * kBlockBytes);
    const Expected e = Model(m, bad, image);
    for (u32 phys = 0; phys < kDev; ++phys) {
        if (bad.count(phys)) continue;  // nothing is written there (the dump keeps the factory mark)
        const auto cb = e.pages.find(phys);
        const auto img = e.imageAt.find(phys);
        ASSERT_FALSE(cb != e.pages.end() && img != e.imageAt.end()) << "block " << phys << " holds two blocks";
        for (u32 p = 0; p < kPages; ++p) {
            const u8* got = dump.data() + std::size_t{phys} * kBlockBytes + std::size_t{p} * kPage;
            if (img != e.imageAt.end()) {
                const Bytes want = Slice(image, std::size_t{img->second} * kBlockBytes + std::size_t{p} * kPage, kPage);
                ASSERT_TRUE(SamePage(got, want, phys, p)) << "image block " << img->second;
            } else if (cb != e.pages.end() && cb->second.count(p)) {
                ASSERT_TRUE(SamePage(got, cb->second.at(p), phys, p)) << "control page";
            } else {
                ASSERT_TRUE(SamePage(got, Ff(kPage), phys, p)) << "should be erased";
            }
        }
    }
}

class XsrEndToEnd : public ::testing::TestWithParam<Member> {};

TEST_P(XsrEndToEnd, FourSocketsTheirControlBlocksAndReplacementsThenAVerifyOfTheDumps) {
    const Member& m = GetParam();
    nandprog::Job job = MemberJob(m);
    const Bytes image = nandprog::generateImage(ImageBlocks(m), job.seed);
    const std::string tag = std::to_string(m.id) + "_" + std::to_string(::getpid());
    const fs::path first = fs::temp_directory_path() / ("xsr_e2e_1_" + tag);
    const fs::path second = fs::temp_directory_path() / ("xsr_e2e_2_" + tag);
    std::string log;
    const nandprog::JobOutcome a = e2e::RunTo(job, first, &log);
    ASSERT_EQ(nandprog::exitCode(a), 0) << log;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        EXPECT_TRUE(a.sockets[s].pass) << log;
        ExpectDump(m, e2e::ReadFile(first / ("socket" + std::to_string(s) + ".bin")), image,
                   {m.bad[s].begin(), m.bad[s].end()});
    }
    // The devices as the job left them: the control pages are built again at
    // power-up from the same bad blocks, and every page compares.
    nandprog::Job again = job;
    again.bad.clear();
    again.loadDir = first.string();
    again.ops = {nandprog::Op::PowerUp, nandprog::Op::IdCheck, nandprog::Op::Verify, nandprog::Op::PowerDown};
    const nandprog::JobOutcome b = e2e::RunTo(again, second, &log);
    ASSERT_EQ(nandprog::exitCode(b), 0) << log;
    for (unsigned s = 0; s < 4; ++s) {
        EXPECT_TRUE(b.sockets[s].pass) << "socket " << s << "\n" << log;
        EXPECT_EQ(b.sockets[s].badFound, m.bad[s]) << "socket " << s;
    }
    fs::remove_all(first);
    fs::remove_all(second);
}

INSTANTIATE_TEST_SUITE_P(Members, XsrEndToEnd, ::testing::ValuesIn(kMembers),
                         [](const auto& p) { return std::to_string(p.param.id); });

}  // namespace
