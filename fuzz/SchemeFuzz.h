// What the scheme fuzz targets on the scheme bench share: the registered
// schemes, the ones that read tables back at power up, the settings that bring
// the table schemes through their initialisation, and the bench each scheme
// runs on (128 blocks where it serves one, else this device).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "SchemeBench.h"

namespace fuzzsupport {

using u32 = std::uint32_t;

inline const std::vector<u32>& registered() {
    static const std::vector<u32> ids = [] {
        std::vector<u32> v;
        for (u32 id = 0; id < 1024; ++id) {
            BadBlockMgr::BBSchemeQuery q = nullptr;
            if (BadBlockMgr::GetBBSchemeCallBack(static_cast<int>(id), &q) && q != nullptr) v.push_back(id);
        }
        return v;
    }();
    return ids;
}

// The schemes that read their tables back from the devices at power up.
inline const std::vector<u32>& readBack() {
    static const std::vector<u32> ids = [] {
        std::vector<u32> v;
        for (u32 id : {173u, 252u, 220u, 270u, 156u, 234u, 257u, 249u, 184u, 219u, 261u})
            for (u32 r : registered())
                if (r == id) v.push_back(id);
        return v;
    }();
    return ids;
}

// A small bench: this device's pages on fewer blocks.
inline bench::Geometry smallGeometry(u32 blocks) {
    bench::Geometry g;
    g.dev_blocks = blocks;
    g.img_blocks = blocks;
    return g;
}

// Settings that let the table schemes come through their initialisation, so
// that the fuzzed values and pages reach their read-backs: two partitions of
// the partition table the Qualcomm-style schemes read (over the device's
// blocks), the U-Boot run of 249, and the switches of 234 and 257. The
// input's settings come after and win.
inline void baseSettings(bench::SchemeBench& b, u32 id) {
    const u32 blocks = b.geometry().dev_blocks;
    if (id == 249) {
        const u32 parts[2][3] = {{0, 6, 6}, {20, 60, 80}};
        for (u32 i = 0; i < 2; ++i) {
            const std::string n = "ALG_MBBS: Partition " + std::to_string(i) + " ";
            b.setting(n + "Start", parts[i][0]).setting(n + "Length", parts[i][1]).setting(n + "Size", parts[i][2]);
        }
        return;
    }
    const u32 half = blocks / 2;  // {0, 511, 320}, {512, 1019, 320} on this device
    const u32 parts[2][3] = {{0, half - 1, half * 5 / 8}, {half, blocks - 5, half * 5 / 8}};
    for (u32 j = 1; j <= 16; ++j) {
        const std::string n = "QMP Partition " + std::to_string(j) + " ";
        const bool used = j <= 2;
        b.setting(n + "Start", used ? parts[j - 1][0] : 0xFFFFFFFFu);
        b.setting(n + "End", used ? parts[j - 1][1] : 0xFFFFFFFFu);
        b.setting(n + "Length", used ? parts[j - 1][2] : 0);
    }
    if (id == 234) b.setting("BBT Enabled", 1);
    if (id == 257) b.setting("Internal ECC Starting Block #", half);
}

inline bool isReadBack(u32 id) {
    for (u32 r : readBack())
        if (r == id) return true;
    return false;
}

// Whether the scheme comes through build and power-up on geometry g with the
// base settings without an error.
inline bool comesThrough(u32 id, const bench::Geometry& g) {
    bench::SchemeBench probe(id, g);
    probe.host().setErrorMode(sim::SimHost::ErrorMode::Return);
    probe.host().setLeakCheck(false);
    if (isReadBack(id)) baseSettings(probe, id);
    const bool built = probe.build() && probe.host().errors().empty();
    return built && probe.powerUp() == 0 && probe.host().errors().empty();
}

// The bench a scheme runs on, learned once per scheme: the smallest of 32 and
// 128 blocks on which it comes through its initialisation and power-up with
// the base settings as it does on this device (no error on either, or errors
// on both), else this device.
inline const bench::Geometry& geometryOf(u32 id) {
    static std::map<u32, bench::Geometry> known;
    auto it = known.find(id);
    if (it != known.end()) return it->second;
    const bool full = comesThrough(id, bench::Geometry{});
    bench::Geometry g;
    for (u32 blocks : {32u, 128u})
        if (comesThrough(id, smallGeometry(blocks)) == full) {
            g = smallGeometry(blocks);
            break;
        }
    return known.emplace(id, g).first->second;
}

// Ends the process (a finding) when the bench saw a placement fault: a block
// past the device, two logical blocks on one physical block, a page programmed
// twice, a table page past the device or page data past the window. (A block
// on a bad block the scheme was not told of is no finding: fuzzed devices
// need not agree with the factory marks.)
inline void AbortOnPlacementFault(const bench::SchemeBench& b, u32 id) {
    for (const auto& v : b.violations())
        if (v.rfind("block beyond the device", 0) == 0 || v.rfind("two logical blocks on one physical block", 0) == 0 ||
            v.rfind("page programmed twice", 0) == 0 || v.rfind("table page beyond the device", 0) == 0 ||
            v.rfind("page data runs past the window", 0) == 0) {
            std::fprintf(stderr, "scheme %u: %s\n", static_cast<unsigned>(id), v.c_str());
            std::abort();
        }
}

}  // namespace fuzzsupport
