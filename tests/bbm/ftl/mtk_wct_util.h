// The WCT layouts (178, 185) in the tests: settings, an image with the map
// table or block list and the FDM 5 region headers, and an independent model
// of the per-socket placement and of every page the schemes build.
#pragma once

#include <gtest/gtest.h>

#include <map>

#include "mtk_test_util.h"

namespace mtktest {

struct WctPart {
    u32 start, size, attr = 0, max = 0;
};

/// An FDM 5 region as the image describes it.
struct WctRegion {
    u32 W = 0, groups = 1, data = 0, reserveAt = 0, tableBytes = 0;
    std::vector<u32> table;  ///< block << 8 | group
};

struct WctLayout {
    bool v306 = false;
    u32 fmd = 0x400, ecc = 1, feature = 3;
    u32 listBlock = 900;  ///< the image block holding the map table (FDM 4) or block list (FDM 5)
    u32 exBlocks = 0, exAddr = 0;
    u32 fsStartL = kNone, fsStartP = 0, fsBlocks = 0;
    std::vector<WctPart> parts;
    std::vector<u32> fdm4;       ///< FDM positions of the FS blocks
    std::vector<u32> list;       ///< FDM 5 block list
    std::vector<WctRegion> regions;
    u32 L5 = 0;                  ///< FDM 5, feature set 2 or 3: the disk's blocks

    u32 F() const { return feature & 3; }
    bool fmd5() const { return fmd == 0x500; }
    u32 mapOffset() const {
        // FDM 4: a raw offset, with the pattern page in page 0 of the block;
        // FDM 5: the main-area address of the block's page 0.
        return fmd5() ? listBlock * kPages * kMain : static_cast<u32>(listBlock * kBlockBytes + kPageBytes);
    }
    u32 nc() const {
        if (F() != 1) return static_cast<u32>(parts.size());
        for (u32 k = 0; k < parts.size(); ++k)
            if (parts[k].attr & 4) return k;
        return static_cast<u32>(parts.size());
    }
    bool fs() const { return F() == 1 || fsStartL != kNone; }
    u32 fsL() const { return F() == 1 ? parts[nc()].start : fsStartL == kNone ? 1024 : fsStartL; }
    u32 L() const { return fmd5() ? L5 : static_cast<u32>(fdm4.size()); }
    u32 R() const { return fsBlocks >> 8; }
    u32 last(u32 k) const { return parts[k].start + parts[k].size - 1; }

    Settings settings() const {
        Settings s = {{"FMD Version", fmd}, {"ECC Version", ecc}, {"Feature set", feature},
                      {"Map Table Offset", mapOffset()}, {"Max Partitions", static_cast<u32>(parts.size())}};
        if (F() == 1) {
            s.push_back({"Ex-Header Block", exBlocks});
            s.push_back({"Ex-Header Addr", exAddr});
        } else {
            s.push_back({"FielSystem Start Block", fsStartL});
            s.push_back({"FielSystem Start Physical Block", fsStartP});
            s.push_back({"FileSystem Physical number of Blocks", fsBlocks});
        }
        for (u32 k = 0; k < parts.size(); ++k) {
            const std::string n = "MTK Partition " + std::to_string(k) + " ";
            s.push_back({n + "Start", parts[k].start});
            s.push_back({n + "Size", parts[k].size});
            s.push_back({n + "Attribute", parts[k].attr});
            s.push_back({n + "Max Blks", parts[k].max});
        }
        return s;
    }
    /// The logical starts of the FDM 5 regions.
    std::vector<u32> regionStarts() const {
        std::vector<u32> out;
        u32 p = fsL();
        for (const WctRegion& r : regions) {
            out.push_back(p);
            p += r.W + 1 + r.data;
        }
        return out;
    }
};

/// The image bytes of the layout (pattern bytes with the tables laid in).
inline Image WctImage(const WctLayout& l, u32 blocks = 920) {
    Image img(blocks);
    if (!l.fmd5()) {
        img.putWords(l.mapOffset(), {static_cast<u32>(l.fdm4.size())});
        img.putWords(u64{l.mapOffset()} + 4, l.fdm4);
    } else {
        img.putWords(u64{l.listBlock} * kBlockBytes + 4, l.list);
        if (l.F() != 1) img.putWords(l.mapOffset(), {l.L5});  // the disk's size, read from the raw offset
        const std::vector<u32> starts = l.regionStarts();
        for (u32 q = 0; q < l.regions.size(); ++q) {
            const WctRegion& r = l.regions[q];
            const u64 at = u64{starts[q]} * kBlockBytes;
            img.putWords(at, {r.W, r.groups, static_cast<u32>(r.table.size()), r.data, 0, r.reserveAt, 0, r.tableBytes,
                              0, 0, 0, 0});
            img.putWords(at + 48, r.table);
        }
    }
    return img;
}

struct WctModel {
    std::vector<u32> map = std::vector<u32>(1024, kNone);
    std::vector<u32> idx = std::vector<u32>(1024, kNone);
    std::vector<u32> regionBad;
    struct Remap {
        u32 u, g, row;
    };
    std::vector<std::vector<Remap>> remaps;
};

/// Socket placement by the layouts' documented rules, written again for the tests.
inline WctModel WctModelMap(const WctLayout& l, const Good& g) {
    WctModel m;
    const u32 nc = l.nc(), header = l.parts[0].start;
    auto chain = [&](u32 k) {
        const WctPart& prev = l.parts[k - 1];
        u32 p = prev.max ? m.map[prev.start] + prev.max : m.map[l.last(k - 1)] + 1;
        for (u32 b = l.parts[k].start; b <= l.last(k); ++b) {
            p = g.nth(p, 0);
            m.map[b] = p++;
        }
    };
    if (!l.fmd5()) {
        const u32 limit = l.fs() ? l.fsStartP : 1024;
        auto skip = [&](u32 from, u32 to, u32 plus) {
            for (u32 b = from; b < to; ++b)
                if (g.nth(0, b - header + plus) < limit) m.map[b] = g.nth(0, b - header + plus);
        };
        u32 i = nc;
        for (u32 k = l.F() == 2 ? 2 : 4; k < nc && l.F() != 3; ++k)
            if (l.parts[k].max) {
                i = k;
                break;
            }
        const u32 end = l.F() == 3 || i == nc ? l.fsL() : l.parts[i].start;
        if (l.F() == 1) {
            skip(header, l.parts[3].start, 0);
            skip(l.parts[3].start, end, 5);
        } else {
            skip(header, end, 0);
        }
        for (u32 k = i; k < nc && l.F() != 3; ++k) chain(k);
        if (l.fs() && l.F() != 1) {
            const u32 P = l.fsStartP, R = l.R(), L = l.L();
            std::vector<long long> cap(R);
            long long sum = 0;
            for (u32 r = 0; r < R; ++r) {
                u32 bad = 0;
                for (u32 b = P + 256 * r; b < P + 256 * r + 256; ++b) bad += g.isBad(b);
                m.regionBad.push_back(bad);
                sum += 244 - static_cast<long long>(bad);
                cap[r] = sum;
                m.map[l.fsL() + L + r] = g.nth(P + 256 * r, 0);
            }
            u32 prev = 0, n = 0;
            for (u32 j = 0; j < L; ++j) {
                u32 k = 0;
                while (k < R && cap[k] <= l.fdm4[j]) ++k;
                if (k > prev) n = 0;
                prev = k;
                m.map[l.fsL() + j] = g.nth(P + 256 * k, ++n);
            }
        }
        return m;
    }
    for (u32 b = header; b <= l.last(0); ++b) m.map[b] = m.idx[b] = g.nth(0, b - header);
    u32 x = 0;
    while (l.list[x] != m.map[l.last(0)]) ++x;
    ++x;
    for (u32 k = 1; k < nc; ++k) {
        if (k >= 2 && l.parts[k - 1].max) x = m.idx[l.parts[k - 1].start] + l.parts[k - 1].max;
        if (nc > 3 && l.parts[3].start == l.parts[k - 1].start + l.parts[k - 1].size) x += 5;
        for (u32 b = l.parts[k].start; b <= l.last(k); ++b) {
            while (g.isBad(l.list[x])) ++x;
            m.map[b] = l.list[x];
            m.idx[b] = x++;
        }
        if (l.v306 && (l.parts[k].attr & 0x40) && l.parts[k].size > 1) {
            std::rotate(m.map.begin() + l.parts[k].start, m.map.begin() + l.parts[k].start + 1,
                        m.map.begin() + l.last(k) + 1);
            std::rotate(m.idx.begin() + l.parts[k].start, m.idx.begin() + l.parts[k].start + 1,
                        m.idx.begin() + l.last(k) + 1);
        }
    }
    const std::vector<u32> starts = l.regionStarts();
    for (u32 q = 0; q < l.regions.size(); ++q) {
        const WctRegion& r = l.regions[q];
        const u32 base = starts[q] + r.W;
        std::vector<u32> next(8, r.reserveAt);
        m.remaps.emplace_back();
        for (u32 u = 0; u < r.data; ++u) {
            const u32 grp = r.table[u] & 0xFF;
            u32 b = r.table[u] >> 8;
            while (g.isBad(b)) {
                while ((r.table[next[grp]] & 0xFF) != grp) ++next[grp];
                b = r.table[next[grp]] >> 8;
                m.remaps.back().push_back({u, grp, next[grp] / r.groups});
                ++next[grp];
            }
            m.map[base + 1 + u] = b;
        }
        for (u32 t = static_cast<u32>(r.table.size()) - 1; t > next[0]; --t)
            if ((r.table[t] & 0xFF) == 0 && !g.isBad(r.table[t] >> 8)) {
                m.map[base] = r.table[t] >> 8;
                break;
            }
    }
    return m;
}

/// The page a socket's target expects for logical (blk, page); `built` false
/// for a page the scheme hands out as the image holds it.
inline Bytes WctModelPage(const WctLayout& l, const WctModel& m, const Image& image, u32 blk, u32 page,
                          bool* built) {
    Bytes img = image.pageCopy(blk, page);
    *built = true;
    const u32 nc = l.nc(), header = l.parts[0].start, F = l.F();
    const Form form{4, !l.fmd5()};
    auto spare = [&](bool table, u32 value) {
        if (l.ecc == 2)
            RefLayout2(img.data(), kMain, table, form);
        else
            RefLayout1(img.data(), kMain, 64, table, value, form);
    };
    auto block = [&](u32 x) { return x >= 1024 ? kNone : l.fmd5() ? m.idx[x] : m.map[x]; };
    auto attr = [&](u32 k) { return k < l.parts.size() ? l.parts[k].attr : 0u; };
    const u32 lastAttr = attr(nc - 1);
    int u = -1;
    if (l.v306 && F == 1 && (lastAttr & 0x80))
        for (u32 k = 0; k + 1 < nc; ++k)
            if (attr(k) & 0x10) u = static_cast<int>(k);
    auto exRecord = [&](u32 from) {
        Bytes rec(128);
        const u32 a = l.exAddr / kMain, o = l.exAddr % kMain;
        for (u32 i = 0; i < 128; ++i) {
            const u32 at = o + i;
            rec[i] = image.page(from, a + at / kMain)[at % kMain];
        }
        const u32 first = (l.exBlocks & 0xFFFF) == 0 ? 0 : l.parts[1].start, last = l.last(1);
        for (u32 i = 0; i < 10; ++i)
            if (first + i <= last) Le32(&rec[32 + 8 * i], block(first + i));
        Le32(&rec[108], block(last));
        return rec;
    };
    if (blk == header && page == 0) {
        if (F == 1) {
            const Bytes rec = exRecord(l.exBlocks & 0xFFFF);
            u32 x = 0;
            for (u32 w = 0; w < 32; ++w) x ^= Get32(&rec[4 * w]);
            for (u32 p = 0; p < 8; ++p) Le32(&img[64 * p + 24], Get32(&img[64 * p + 24]) ^ x);
        }
        for (u32 p = 0; p < 8; ++p)
            for (u32 j = 1; j <= 6; ++j)
                Le16(&img[64 * p + 50 + 2 * (j - 1)], header + j < l.parts[1].start ? m.map[header + j] & 0xFFFF : 0);
        spare(false, 0);
        return img;
    }
    if (blk < l.fsL()) {
        const u32 exA = l.exAddr / kMain, exO = l.exAddr % kMain;
        if (F == 1 && (blk == (l.exBlocks & 0xFFFF) || blk == (l.exBlocks >> 16))) {
            const u32 exB = l.v306 ? (exO + 128 > kMain ? exA + 1 : exA) : (l.exAddr + 128) / kMain;
            if (page != exA && page != exB) {
                *built = false;
                return img;
            }
            const Bytes rec = exRecord(l.v306 ? blk : (l.exBlocks & 0xFFFF));
            const u32 head = std::min(128u, kMain - exO);
            if (page == exA) std::copy(rec.begin(), rec.begin() + head, img.begin() + exO);
            if (page == exB && exB != exA) std::copy(rec.begin() + head, rec.end(), img.begin());
            spare(false, 0);
            return img;
        }
        const u32 listBlk = F == 1 ? l.parts[2].start : l.parts[1].start;
        // The FOTA counts: the partitions of record 0 and the limit.
        u32 first = F == 3 ? 1 : 2, limit = nc, count = nc - first;
        const bool excluded = F == 1 && (l.v306 ? (lastAttr & 0x80) : (lastAttr & 0x10));
        auto putList = [&] {
            if (excluded) limit = nc - 1, count -= 1;
            if (u > 0 && static_cast<u32>(u) < limit) count -= 1;
            for (u32 r = 0; r < 10; ++r) {
                const u32 k = first + r;
                if (static_cast<int>(k) == u) continue;
                const u32 b = k < limit ? block(l.parts[k].start) : 0;
                Le32(&img[16 * r + 8], F == 1 && k == 2 ? 0 : b);
                if (attr(k) & 1) std::memcpy(&img[16 * r + 12], "ENFB", 4);
                else if (attr(k) & 2) std::memcpy(&img[16 * r + 12], "RESB", 4);
                if (k < limit && (attr(k) & 8)) Le32(&img[8], b);
            }
            Le32(&img[160], count);
            spare(false, 0);
        };
        if (F == 3 && blk == listBlk && page == kPages - 1) {
            putList();
            return img;
        }
        if (F != 3 && blk == listBlk && page <= 2) {
            if (page == 0) {
                std::memcpy(img.data(), "MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31);
                return img;
            }
            if (page == 2) {
                putList();
                return img;
            }
            first = F == 2 ? 2 : 3;
            count = nc - first;
            if (excluded) limit = nc - 1, count -= 1;
            if (u > 0 && static_cast<u32>(u) < limit) count -= 1;
            Le32(&img[4], count);
            for (u32 r = 0; r < 14; ++r) {
                const u32 k = first + r;
                u8* at = &img[r < 10 ? 8 + 12 * r : (l.v306 ? 160 : 144) + 12 * (r - 10)];
                std::memset(at, 0, 12);
                if (k < limit && static_cast<int>(k) != u) {
                    const u32 f = block(l.parts[k].start), e = block(l.last(k));
                    Le32(at, f);
                    Le32(at + 4, e);
                    Le32(at + 8, l.parts[k].max ? f + l.parts[k].max - 1 : e);
                }
            }
            auto rec = [&](u8* at, bool on, u32 k) {
                std::memset(at, 0xFF, 16);
                if (!on) return;
                Le32(at, block(l.parts[k].start));
                Le32(at + 4, block(l.last(k)));
            };
            if (l.v306) {
                rec(&img[128], u > 0 && static_cast<u32>(u) < limit, u > 0 ? static_cast<u32>(u) : 0);
                rec(&img[144], lastAttr & 0x80, nc - 1);
                std::memset(&img[208], 0, 76);
            } else {
                rec(&img[128], lastAttr & 0x10, nc - 1);
                std::memset(&img[192], 0, 76);
            }
            u32 sum = 0;
            for (u32 w = 0; w < 67; ++w) sum += Get32(&img[4 * w]);
            Le32(&img[l.v306 ? 284 : 268], sum);
            spare(false, 0);
            return img;
        }
        for (u32 k = F == 3 ? 2 : F == 2 ? 3 : 4; k < nc; ++k) {
            const u32 flags = l.v306 && F == 1 ? 0x41 : 0x01;
            if (l.parts[k].start != blk || !(attr(k) & flags)) continue;
            const bool p1 = attr(k) & 0x20;
            if (p1 && page == 0) break;
            const u32 q = p1 ? page - 1 : page, e0 = 512 * q;
            if (e0 > l.parts[k].size) break;
            for (u32 e = e0; e < l.parts[k].size && e < e0 + 512; ++e) Le32(&img[4 * (e - e0)], block(blk + 1 + e));
            spare(false, 0);
            return img;
        }
        *built = false;
        return img;
    }
    if (l.fmd5()) {
        const std::vector<u32> starts = l.regionStarts();
        for (u32 q = 0; q < l.regions.size(); ++q) {
            const WctRegion& r = l.regions[q];
            if (blk != starts[q] + r.W || page * kMain >= r.tableBytes) continue;
            for (const auto& rm : m.remaps[q]) {
                if (2 * rm.u >= page * kMain && 2 * rm.u < (page + 1) * kMain) Le16(&img[2 * rm.u - page * kMain], rm.row);
                const u32 nr = r.tableBytes - 16 + 2 * rm.g;
                if (nr >= page * kMain && nr < (page + 1) * kMain) Le16(&img[nr - page * kMain], rm.row + 1);
            }
            spare(true, 0);
            return img;
        }
    } else if (F != 1 && page == 0 && blk >= l.fsL() + l.L() && blk < l.fsL() + l.L() + l.R()) {
        img = image.pageCopy(l.listBlock, 0);  // the pattern page in front of the map table
        const u32 v = m.regionBad[blk - l.fsL() - l.L()] + 12;
        Le32(&img[64], v);
        Le32(&img[320], v);
        spare(true, v);
        return img;
    }
    *built = false;
    return img;
}

/// Whether the layout programs logical block `log`.
inline bool WctProgrammed(const WctLayout& l, u32 log) {
    for (u32 k = 0; k < l.nc(); ++k)
        if (log >= l.parts[k].start && log <= l.last(k)) return true;
    if (!l.fs()) return false;
    if (!l.fmd5()) return log >= l.fsL() && log < l.fsL() + l.L() + l.R();
    const std::vector<u32> starts = l.regionStarts();
    for (u32 q = 0; q < l.regions.size(); ++q)
        if (log >= starts[q] + l.regions[q].W && log <= starts[q] + l.regions[q].W + l.regions[q].data) return true;
    return false;
}

}  // namespace mtktest
