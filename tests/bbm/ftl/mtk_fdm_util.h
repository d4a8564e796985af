// The file-transfer layouts (99, 157) in the tests: partition settings, a
// bench image with the logical number table, and an independent model of the
// per-socket placement and of the pages the schemes build.
#pragma once

#include <gtest/gtest.h>

#include "mtk_test_util.h"

namespace mtktest {

/// One "MTK Partition N" entry; `flag` is MFlag (99) or MRFlag (157).
struct FdmPart {
    u32 start, size, code, flag, max = 0;
};

inline Settings FdmSettings(const std::vector<FdmPart>& parts, bool fdm45, u32 version = 0, u32 feature = 1) {
    Settings s;
    for (u32 k = 0; k < 16; ++k) {
        const FdmPart p = k < parts.size() ? parts[k] : FdmPart{kNone, 0, 1, 0, 0};
        const std::string n = "MTK Partition " + std::to_string(k + 1) + " ";
        s.push_back({n + "Start", p.start});
        s.push_back({n + "Size", p.size});
        s.push_back({n + "CodeFlag", p.code});
        s.push_back({n + (fdm45 ? "MRFlag" : "MFlag"), p.flag});
        if (fdm45) s.push_back({n + "Max blocks", p.max});
    }
    if (fdm45) {
        s.push_back({"Version", version});
        s.push_back({"Feature set", feature});
    }
    return s;
}

/// The layout as the tests think of it.
struct FdmLayout {
    std::vector<FdmPart> parts;
    bool fdm45 = false;
    u32 version = 0, feature = 1;
    std::vector<u32> table;  ///< the logical numbers of the FS blocks

    u32 fsIndex() const {
        for (u32 k = 0; k < parts.size(); ++k)
            if (parts[k].code == 0) return k;
        return kNone;
    }
    bool fs() const { return fsIndex() != kNone && parts[fsIndex()].start != kNone; }
    u32 fsStart() const { return fs() ? parts[fsIndex()].start : 1024; }
    u32 regions() const { return fs() ? parts[fsIndex()].size >> 8 : 0; }
    u32 L() const { return static_cast<u32>(table.size()); }
    u32 nc() const { return fsIndex() == kNone ? 16 : fsIndex(); }
    u64 tableOffset() const { return u64{fsStart() + L() + regions()} * kBlockBytes; }
    Settings settings() const { return FdmSettings(parts, fdm45, version, feature); }
    bool chained() const { return fdm45 && (feature & 1u) == 0; }
    bool used(u32 k) const { return k < parts.size() && parts[k].start != kNone && parts[k].start < 1024; }
};

/// The bench image: the pattern bytes, with the logical number table in its
/// block (for a 16-bit device with the bytes of each word exchanged, as such
/// an image holds it).
inline std::function<u8(u64)> FdmBenchImage(const FdmLayout& l, bool wide = false) {
    Bytes table(4 * l.table.size());
    for (u32 i = 0; i < l.table.size(); ++i) Le32(&table[4 * i], l.table[i]);
    if (wide)
        for (std::size_t i = 0; i + 1 < table.size(); i += 2) std::swap(table[i], table[i + 1]);
    const u64 at = l.tableOffset();
    return [table, at](u64 off) { return off >= at && off < at + table.size() ? table[off - at] : PatternByte(off); };
}

/// Socket map by the layout's rules: the code area from block 0 (or the
/// chain), the FS regions by cumulative capacity.
inline std::vector<u32> FdmModelMap(const FdmLayout& l, const Good& g) {
    std::vector<u32> map(1024, kNone);
    const u32 fs = l.fsStart(), R = l.regions(), L = l.L();
    if (!l.chained()) {
        for (u32 i = 0; i < fs; ++i) {
            const u32 p = g.nth(0, i);
            if (p < fs) map[i] = p;
        }
    } else {
        u32 n = 2;
        while (n < l.nc() && l.parts[n].code == 1) ++n;
        u32 h = 2;
        while (h < n && l.parts[h].max == 0) ++h;
        const u32 skipTo = h;
        const u32 end = l.parts[skipTo - 1].start + l.parts[skipTo - 1].size;
        for (u32 i = 0; i < end; ++i) map[i] = g.nth(0, i);
        for (u32 k = h; k < n; ++k) {
            const FdmPart& prev = l.parts[k - 1];
            const u32 from = prev.max != 0 ? map[prev.start] + prev.max : map[prev.start + prev.size - 1] + 1;
            for (u32 i = 0; i < l.parts[k].size; ++i) map[l.parts[k].start + i] = g.nth(from, i);
        }
    }
    std::vector<long long> cap(R);
    long long sum = 0;
    for (u32 r = 0; r < R; ++r) {
        u32 bad = 0;
        for (u32 b = fs + 256 * r; b < fs + 256 * r + 256; ++b) bad += g.isBad(b) ? 1 : 0;
        sum += 244 - static_cast<long long>(bad);
        cap[r] = sum;
        map[fs + L + r] = g.nth(fs + 256 * r, 0);
    }
    u32 prevRegion = 0, c = 0;
    for (u32 j = 0; j < L; ++j) {
        u32 r = 0;
        while (r < R && cap[r] <= l.table[j]) ++r;
        if (r != prevRegion) c = 0;
        prevRegion = r;
        map[fs + j] = g.nth(fs + 256 * r, ++c);
    }
    return map;
}

/// Bad blocks of socket s's model in region r of the FS area.
inline u32 RegionBad(const FdmLayout& l, const Good& g, u32 r) {
    u32 bad = 0;
    for (u32 b = l.fsStart() + 256 * r; b < l.fsStart() + 256 * r + 256; ++b) bad += g.isBad(b) ? 1 : 0;
    return bad;
}

/// The page the layout's target expects on a socket, from the image page; the
/// spare completed with the layout's code (layout 2 for FDM 4.5 "Version" 2).
/// `built` is false for a page the scheme hands out unchanged.
inline Bytes FdmModelPage(const FdmLayout& l, const std::vector<u32>& map, const Good& g, u32 blk, u32 page,
                          Bytes img, bool* built) {
    *built = true;
    auto spare = [&](bool fs, u32 value) {
        if (l.fdm45 && l.version == 2)
            RefLayout2(img.data(), kMain, fs);
        else
            RefLayout1(img.data(), kMain, 64, fs, value);
    };
    auto phys = [&](u32 log) { return log < 1024 ? map[log] : kNone; };
    const u32 nc = l.nc(), fs = l.fsStart(), L = l.L(), R = l.regions();
    const bool listBlock = l.used(1) && blk == l.parts[1].start;
    if (blk == 0 && page == 0) {
        for (u32 piece = 0; piece < 8; ++piece)
            for (u32 j = 1; j <= 6; ++j) Le16(&img[64 * piece + 50 + 2 * (j - 1)], j < l.parts[0].size ? phys(j) & 0xFFFF : 0);
        spare(false, 0);
        return img;
    }
    if (blk < fs) {
        auto tag = [&](u8* at, u32 flag) {
            if (flag == 1) std::memcpy(at, "ENFB", 4);
            if (l.fdm45 && flag == 2) std::memcpy(at, "RESB", 4);
        };
        if (!l.chained() && listBlock && page == kPages - 1) {
            for (u32 j = 1; j <= 10; ++j) {
                Le32(&img[8 * j], j < nc && l.used(j) ? phys(l.parts[j].start) : 0);
                tag(&img[8 * j + 4], j < l.parts.size() ? l.parts[j].flag : 0);
            }
            if (l.fdm45)
                Le32(&img[88], nc - 1);
            else
                Le16(&img[88], (nc - 1) & 0xFFFF);
            spare(false, 0);
            return img;
        }
        if (l.chained() && listBlock && page == 0) {
            std::memcpy(img.data(), "MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31);
            return img;
        }
        if (l.chained() && listBlock && page == 1) {
            Le32(&img[4], nc - 2);
            for (u32 r = 0; r < 14; ++r) {
                const u32 k = 2 + r;
                u8* at = &img[r < 10 ? 8 + 12 * r : 144 + 12 * (r - 10)];
                if (k < nc && l.used(k)) {
                    const u32 first = phys(l.parts[k].start), last = phys(l.parts[k].start + l.parts[k].size - 1);
                    Le32(at, first);
                    Le32(at + 4, last);
                    Le32(at + 8, l.parts[k].max ? first + l.parts[k].max - 1 : last);
                } else {
                    std::memset(at, 0, 12);
                }
            }
            std::memset(&img[128], 0xFF, 16);
            std::memset(&img[192], 0, 76);
            u32 sum = 0;
            for (u32 w = 0; w < 67; ++w) sum += Get32(&img[4 * w]);
            Le32(&img[268], sum);
            spare(false, 0);
            return img;
        }
        if (l.chained() && listBlock && page == 2) {
            for (u32 k = 2; k <= 11; ++k) {
                Le32(&img[8 + 8 * (k - 2)], k < nc && l.used(k) ? phys(l.parts[k].start) : 0);
                tag(&img[8 + 8 * (k - 2) + 4], k < l.parts.size() ? l.parts[k].flag : 0);
            }
            Le32(&img[88], nc - 2);
            spare(false, 0);
            return img;
        }
        for (u32 k = 0; k < nc; ++k) {
            const FdmPart& p = l.parts[k];
            if (!l.used(k) || p.start != blk || p.flag != 1 || p.code != 1) continue;
            const u32 first = 512 * page;
            if (first > p.size) break;
            for (u32 e = first; e < p.size && e < first + 512; ++e) Le32(&img[4 * (e - first)], phys(p.start + 1 + e));
            spare(false, 0);
            return img;
        }
    } else if (page == 0 && blk >= fs + L && blk < fs + L + R) {
        const u32 v = RegionBad(l, g, blk - fs - L) + 12;
        Le32(&img[64], v);
        Le32(&img[320], v);
        spare(true, v);
        return img;
    }
    *built = false;
    return img;
}

/// Whether the scheme programs logical block `log` of the layout: the code
/// partitions (and, for the skip-mapped code area, nothing of the gap before
/// the FS partition), the FS and pattern blocks; never the number table.
inline bool FdmProgrammed(const FdmLayout& l, u32 log) {
    const u32 fsEnd = l.fsStart() + l.L() + l.regions();
    if (l.fs() && log >= l.fsStart()) return log < fsEnd;
    if (!l.chained()) {
        u32 codeEnd = 0;
        for (u32 k = 0; k < l.nc(); ++k)
            if (l.used(k)) codeEnd = std::max(codeEnd, l.parts[k].start + l.parts[k].size);
        return !l.fs() || log < codeEnd;
    }
    for (u32 k = 0; k < l.nc(); ++k)
        if (l.used(k) && log >= l.parts[k].start && log < l.parts[k].start + l.parts[k].size) return true;
    return false;
}

/// A nandprog job of scheme `id` on the four sockets from an image of the
/// layout (written into `dir`), its dumps of the first `dumpBlocks` blocks in
/// dir/out; every block of each dump against the model: built pages, image
/// pages, erased blocks where nothing is placed.
inline void RunAndCheckFdmJob(u32 id, const FdmLayout& l, const std::vector<std::vector<u32>>& bad,
                              const std::filesystem::path& dir, u32 dumpBlocks = 300) {
    Image img(l.fsStart() + l.L() + l.regions() + 1);
    img.putWords(l.tableOffset(), l.table);
    std::filesystem::create_directories(dir);
    img.write(dir / "image.bin");
    nandprog::Job job = e2e::FourSocketJob(0, bad, 5);
    job.generateBlocks.reset();
    job.image = (dir / "image.bin").string();
    job.set("Bad block handling type", std::to_string(id));
    Apply(job, l.settings());
    job.dumpBlockCount = dumpBlocks;
    std::string log;
    const nandprog::JobOutcome o = e2e::RunTo(job, dir / "out", &log);
    ASSERT_EQ(nandprog::exitCode(o), 0) << log;
    for (unsigned s = 0; s < 4; ++s) {
        SCOPED_TRACE(::testing::Message() << "socket " << s);
        const Good g{{bad[s].begin(), bad[s].end()}, 1024};
        const std::vector<u32> map = FdmModelMap(l, g);
        const Dump dump(dir / "out" / ("socket" + std::to_string(s) + ".bin"));
        std::vector<int> owner(1024, -1);
        for (u32 blk = 0; blk < img.blocks(); ++blk)
            if (FdmProgrammed(l, blk) && map[blk] != kNone) owner[map[blk]] = static_cast<int>(blk);
        for (u32 phys = 0; phys < dumpBlocks; ++phys) {
            if (g.isBad(phys)) continue;
            if (owner[phys] < 0) {
                ASSERT_TRUE(dump.erased(phys)) << "physical " << phys;
                continue;
            }
            const u32 blk = static_cast<u32>(owner[phys]);
            for (u32 page = 0; page < kPages; ++page) {
                bool built = false;
                const Bytes want = FdmModelPage(l, map, g, blk, page, img.pageCopy(blk, page), &built);
                ASSERT_EQ(dump.page(phys, page), want) << "logical " << blk << " physical " << phys << " page " << page;
            }
        }
    }
}

}  // namespace mtktest
