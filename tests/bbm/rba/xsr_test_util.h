// Shared pieces of the XSR control-block tests: the area settings, the
// geometries the family serves, an independent model of the replacement
// rules, readers of the control pages and the reference codes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../../ecc/test_hamming_reference.h"
#include "BBMgrPlatform.h"
#include "E2eJob.h"
#include "Job.h"
#include "SchemeBench.h"

namespace xsrtest {

using bench::u16;
using bench::u32;
using bench::u64;
using bench::u8;
using Bytes = std::vector<u8>;

constexpr u32 kNone = 0xFFFFFFFFu;

/// The four area settings (and the two "OS:" ones that the oldest forms want present).
struct Area {
    u32 rbaStart = 1000;
    u32 rbaBlocks = 24;
    u32 uba = 0;
    u32 unlocked = 100;
};

inline std::vector<std::pair<std::string, u32>> AreaSettings(const Area& a, bool uba = true) {
    std::vector<std::pair<std::string, u32>> v = {{"RBA area: Start block", a.rbaStart},
                                                  {"RBA area: Number of blocks", a.rbaBlocks},
                                                  {"Unlocked area: Start block", a.unlocked},
                                                  {"OS: Start block", 0},
                                                  {"OS: Number of blocks", 0}};
    if (uba) v.push_back({"UBA area: Start block", a.uba});
    return v;
}
inline void SetArea(sim::SimHost& h, const Area& a, bool uba = true) {
    for (const auto& [name, value] : AreaSettings(a, uba)) h.setValue(name, value);
}
inline void SetArea(bench::SchemeBench& b, const Area& a, bool uba = true) { SetArea(b.host(), a, uba); }

/// Partitions 1..n as settings (the rest missing).
struct Partition {
    u32 id, attribute, start, length;
};
inline void SetPartitions(sim::SimHost& h, const std::vector<Partition>& parts) {
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string n = "Partition " + std::to_string(i + 1) + " ";
        h.setValue(n + "ID", parts[i].id);
        h.setValue(n + "Attribute", parts[i].attribute);
        h.setValue(n + "Start", parts[i].start);
        h.setValue(n + "Length", parts[i].length);
    }
}

// --- geometries ------------------------------------------------------------------------

/// 512-byte pages with 16 spare bytes on an 8-bit bus (32 pages a block).
inline bench::Geometry Small8() {
    bench::Geometry g;
    g.pages_per_blk = 32;
    g.main_words = 512;
    g.spare_words = 16;
    g.width = 8;
    return g;
}
/// 512 words and 16 spare words on a 16-bit bus (1,024 + 32 bytes).
inline bench::Geometry Small16() {
    bench::Geometry g = Small8();
    g.width = 16;
    return g;
}
/// 1024 words and 32 spare words on a 16-bit bus (2,048 + 64 bytes), 64 pages a block.
inline bench::Geometry Word1024() {
    bench::Geometry g;
    g.main_words = 1024;
    g.spare_words = 32;
    g.width = 16;
    return g;
}
/// This device: 2048 + 64 bytes on an 8-bit bus.
inline bench::Geometry Word2048() { return bench::Geometry{}; }

// --- the replacement rules, written from their description --------------------------------

struct ModelLayout {
    std::vector<u32> up;          ///< control blocks taken upward from the RBA start
    std::vector<u32> down;        ///< control blocks taken downward from the top
    std::map<u32, u32> rep;       ///< bad block -> replacement (RBA blocks map to themselves)
    bool overflow = false;
};

/// `upN` control blocks from rbaStart up, `downN` from the top down (good
/// blocks only), then each bad block in ascending order: below `from` left
/// alone, below `unlocked` the next good block downward, below rbaStart the
/// next good block upward, inside the RBA itself.
inline ModelLayout ModelRules(const std::set<u32>& bad, u32 dev, u32 rbaStart, u32 unlocked, u32 upN, u32 downN,
                              u32 from = 0) {
    ModelLayout m;
    long long top = static_cast<long long>(dev) - 1, bottom = rbaStart;
    const auto takeDown = [&] {
        while (top >= 0 && bad.count(static_cast<u32>(top))) --top;
        return static_cast<u32>(top--);
    };
    const auto takeUp = [&] {
        while (bad.count(static_cast<u32>(bottom))) ++bottom;
        return static_cast<u32>(bottom++);
    };
    for (u32 k = 0; k < downN; ++k) m.down.push_back(takeDown());
    for (u32 k = 0; k < upN; ++k) m.up.push_back(takeUp());
    u32 lastUp = m.up.back(), lastDown = m.down.back();
    for (u32 b : bad) {
        if (b >= rbaStart) m.rep[b] = b;
        else if (b < from) continue;
        else if (b < unlocked) m.rep[b] = lastDown = takeDown();
        else m.rep[b] = lastUp = takeUp();
    }
    m.overflow = lastUp >= lastDown;
    return m;
}

// --- pages ----------------------------------------------------------------------------------

inline Bytes Slice(const Bytes& v, std::size_t from, std::size_t n) {
    if (from >= v.size()) return {};
    return Bytes(v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(std::min(v.size(), from + n)));
}
inline Bytes Text(const char* s, std::size_t n) { return Bytes(s, s + n); }
inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
inline Bytes Le16(u32 v) { return {static_cast<u8>(v), static_cast<u8>(v >> 8)}; }
inline Bytes Le32(u32 v) { return {static_cast<u8>(v), static_cast<u8>(v >> 8), static_cast<u8>(v >> 16), static_cast<u8>(v >> 24)}; }
inline Bytes Ff(std::size_t n) { return Bytes(n, 0xFF); }
inline bool AllFf(const Bytes& v) { return std::all_of(v.begin(), v.end(), [](u8 b) { return b == 0xFF; }); }
/// Every 16-bit pair exchanged.
inline Bytes Swapped(Bytes v) {
    for (std::size_t i = 0; i + 1 < v.size(); i += 2) std::swap(v[i], v[i + 1]);
    return v;
}

/// The PCB header page's first 20 bytes.
inline Bytes PcbHeader(const char* sig, u32 block) { return Cat({Text(sig, 8), Le16(1), Le16(block), Bytes(8, 0)}); }

/// A block map part: the header, the entries {bad, rep - rbaStart}, nothing after.
inline Bytes MapPart(const std::vector<std::pair<u32, u32>>& entries, u32 rbaStart, u8 tag = 0x01) {
    Bytes out{0xFE, 0xFC, tag, 0x00};
    for (auto [bad, rep] : entries) {
        const Bytes e = Cat({Le16(bad), Le16(rep - rbaStart)});
        out.insert(out.end(), e.begin(), e.end());
    }
    return out;
}

/// Reads a map part's entries (up to the first 0xFFFF bad block field).
inline std::vector<std::pair<u32, u32>> ReadMapPart(const u8* part, u32 rbaStart) {
    std::vector<std::pair<u32, u32>> out;
    for (u32 j = 0; j < 127; ++j) {
        const u8* e = part + 4 + 4 * j;
        const u32 bad = e[0] | (e[1] << 8), rep = e[2] | (e[3] << 8);
        if (bad == 0xFFFF && rep == 0xFFFF) break;
        out.push_back({bad, rep + rbaStart});
    }
    return out;
}

/// The complemented P1 code of a 512-byte sector, from the parities' definition.
inline Bytes RefP1Inverted(const u8* sector) {
    const ecctest::RefParities p = ecctest::ReferenceParities(sector, 512);
    return {static_cast<u8>(~ecctest::PackNamed(p, "LP7 LP6 LP5 LP4 LP3 LP2 LP1 LP0")),
            static_cast<u8>(~ecctest::PackNamed(p, "LP15 LP14 LP13 LP12 LP11 LP10 LP9 LP8")),
            static_cast<u8>(~ecctest::PackNamed(p, "CP5 CP4 CP3 CP2 CP1 CP0 LP17 LP16"))};
}
inline Bytes RefP1(const u8* sector) {
    Bytes b = RefP1Inverted(sector);
    for (u8& v : b) v = static_cast<u8>(~v);
    return b;
}

/// The XSR small-page spare layout of a page (16 bytes).
inline Bytes SmallSpare(const Bytes& page, u8 kind, u32 address) {
    const Bytes code = RefP1(page.data());
    if (kind == 4) return Cat({{0xFE, 0xFF, 0xFF}, code, {0x00, 0x00}, Ff(8)});
    return Cat({{static_cast<u8>(address), static_cast<u8>(address >> 8), static_cast<u8>(address >> 16)},
                {0xFE, 0xFF, 0xFF},
                code,
                {0x00, 0x00},
                Ff(5)});
}

inline const Bytes kLargeSpareHead{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF};

/// Whether every event-log line that a host holds contains `fragment` somewhere.
inline bool Logged(const sim::SimHost& h, const std::string& fragment) { return h.eventLogContains(fragment); }

/// Errors that were not handled by the scheme itself.
inline std::vector<u32> UnhandledCodes(const sim::SimHost& h) {
    std::vector<u32> out;
    for (const auto& e : h.errors())
        if (!e.handled) out.push_back(e.code);
    return out;
}

}  // namespace xsrtest
