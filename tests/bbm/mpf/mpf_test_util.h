// Shared pieces of the partition scheme tests: partition settings for the
// bench, an independent model of the partition map, and small readers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BBMgrPlatform.h"
#include "E2eJob.h"
#include "Hamming256.h"
#include "Job.h"
#include "NfcReedSolomon.h"
#include "Report.h"
#include "Runner.h"
#include "SchemeBench.h"
#include "TestSeed.h"

namespace mpftest {

using bench::u16;
using bench::u32;
using bench::u8;

constexpr u32 kNone = 0xFFFFFFFFu;

/// One partition as the operator gives it (blocks or pages, as the form has it).
struct Part {
    u32 start, end, length;
};

/// Sets the QMP form: partitions 1..n from `parts`, the rest of the 16 unused;
/// with `attribute`, every entry's "QMP Partition N Attribute" too.
inline void SetQmp(sim::SimHost& host, const std::vector<Part>& parts, u32 capacity = 16,
                   std::optional<u32> attribute = std::nullopt) {
    for (u32 j = 0; j < capacity; ++j) {
        const std::string n = "QMP Partition " + std::to_string(j + 1) + " ";
        const Part p = j < parts.size() ? parts[j] : Part{kNone, kNone, 0};
        host.setValue(n + "Start", p.start);
        host.setValue(n + "End", p.end);
        host.setValue(n + "Length", p.length);
        if (attribute) host.setValue(n + "Attribute", *attribute);
    }
}
inline void SetQmp(bench::SchemeBench& b, const std::vector<Part>& parts,
                   std::optional<u32> attribute = std::nullopt) {
    SetQmp(b.host(), parts, 16, attribute);
}
/// The same settings in a nandprog job.
inline void SetQmp(nandprog::Job& job, const std::vector<Part>& parts, std::optional<u32> attribute = std::nullopt) {
    for (u32 j = 0; j < 16; ++j) {
        const std::string n = "QMP Partition " + std::to_string(j + 1) + " ";
        const Part p = j < parts.size() ? parts[j] : Part{kNone, kNone, 0};
        job.set(n + "Start", std::to_string(p.start));
        job.set(n + "End", std::to_string(p.end));
        job.set(n + "Length", std::to_string(p.length));
        if (attribute) job.set(n + "Attribute", std::to_string(*attribute));
    }
}

/// Sets the SMP form (pages): "SMP Partition Number" and each partition's three settings.
inline void SetSmp(sim::SimHost& host, const std::vector<Part>& pages) {
    host.setValue("SMP Partition Number", static_cast<u32>(pages.size()));
    for (u32 j = 0; j < pages.size(); ++j) {
        const std::string n = "SMP Partition " + std::to_string(j + 1) + " ";
        host.setValue(n + "Start", pages[j].start);
        host.setValue(n + "End", pages[j].end);
        host.setValue(n + "Length", pages[j].length);
    }
}
inline void SetSmp(bench::SchemeBench& b, const std::vector<Part>& pages) { SetSmp(b.host(), pages); }

/// Blocks to pages of this device (64 pages a block): the SMP form of a block partition.
inline Part InPages(const Part& blocks) { return {blocks.start * 64, blocks.end * 64 + 63, blocks.length * 64}; }

/// The model: logical block b of a partition lies on the (b - start)-th good
/// block from the partition's start, or nowhere when that is past its end.
inline std::optional<u32> ModelBlock(const std::set<u32>& bad, const Part& p, u32 log) {
    if (log < p.start || log > p.end) return std::nullopt;
    u32 k = log - p.start;
    for (u32 b = p.start; b <= p.end; ++b) {
        if (bad.count(b)) continue;
        if (k-- == 0) return b;
    }
    return std::nullopt;
}

/// The blocks marked bad for socket s in a bad block info map (bit s of each block's byte).
inline std::set<u32> BadIn(const std::vector<u8>& map, unsigned s) {
    std::set<u32> out;
    for (u32 blk = 0; blk < map.size(); ++blk)
        if ((map[blk] >> s) & 1) out.insert(blk);
    return out;
}

/// Everything written to the debug text service since the last clear.
using bench::DebugText;

/// Page 0 of a flash bad block table block as the controller's first unit holds
/// it (a page of this device): the two-bit map from byte 0, the signature block
/// at 512 (the version 0x01, then 0xFF 0xFF), the Reed-Solomon parity of the
/// first 519 bytes at 519; every other byte erased.
inline std::vector<u8> RsTablePage(const char* sig, const std::vector<u32>& bad) {
    std::vector<u8> p(nandprog::kDevicePageBytes, 0xFF);
    for (u32 b : bad) p[b / 4] &= static_cast<u8>(~(3u << (2 * (b % 4))));
    std::memcpy(&p[512], sig, 4);
    p[516] = 0x01;
    nfc_rs::Parity(p.data(), &p[519]);
    return p;
}
template <class Blocks>
std::vector<u8> RsTablePage(const char* sig, const Blocks& bad) {
    return RsTablePage(sig, std::vector<u32>(bad.begin(), bad.end()));
}

/// The blocks whose program selection the host saw switched off, in call order.
inline std::vector<u32> Deselections(const sim::SimHost& host) {
    std::vector<u32> out;
    for (const auto& c : host.selectChanges())
        if (c.kind == 1 && !c.on) out.push_back(c.block);
    return out;
}

/// first..last descending (the order the schemes deselect ranges in).
inline std::vector<u32> Down(u32 first, u32 last) {
    std::vector<u32> out;
    for (u32 b = last + 1; b-- > first;) out.push_back(b);
    return out;
}
inline std::vector<u32> Up(u32 first, u32 last) {
    std::vector<u32> out;
    for (u32 b = first; b <= last; ++b) out.push_back(b);
    return out;
}
inline std::vector<u32> Cat(std::vector<u32> a, const std::vector<u32>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

/// A device with 512-byte pages: 512 + 16 bytes on an 8-bit bus, 256 + 8 words on a 16-bit one.
inline bench::Geometry SmallPage(u8 width) {
    bench::Geometry g;
    g.width = width;
    g.main_words = width == 8 ? 512 : 256;
    g.spare_words = width == 8 ? 16 : 8;
    return g;
}

/// The four translations of a logical block.
inline std::vector<u32> Translate(BadBlockMgr* s, u32 log) {
    u32 phys[4] = {0, 0, 0, 0};
    s->BlockNumTranslate(log, phys);
    return {phys[0], phys[1], phys[2], phys[3]};
}

/// The mark table the scheme hands to the engine, up to and including its end code.
inline std::vector<u16> MarkCodes(BadBlockMgr* s, u32 max = 512) {
    std::vector<u16> out;
    if (!s->HasSpecialBBmark() || s->GetSpecialBBmark() == nullptr) return out;
    const u16* t = s->GetSpecialBBmark();
    for (u32 i = 0; i < max; ++i) {
        out.push_back(t[i]);
        if (t[i] == 0x000F) break;
    }
    return out;
}

/// An SG bad block table page of this device as its target reads it: `main`
/// (2048 bytes), then the 16-bit bit-address code of each 256 main bytes from
/// the codec, low byte at spare byte 2u, high at 2u + 1, and 0xFF to the end.
inline std::vector<u8> SgWithCodes(std::vector<u8> main) {
    main.resize(2112, 0xFF);
    for (u32 u = 0; u < 8; ++u) {
        std::uint32_t words[64], out = 0;
        std::memcpy(words, &main[u * 256], 256);
        NAND_m_Ecc1Calculate(words, &out, 256);
        u8 be[4];
        std::memcpy(be, &out, 4);  // the codec stores the value big-endian
        main[2048 + 2 * u] = be[1];
        main[2048 + 2 * u + 1] = be[0];
    }
    return main;
}
/// The header page of copy `copy` (0 main, 1 mirror) of a table listing `count` bad blocks.
inline std::vector<u8> SgHeaderPage(u32 copy, u32 count) {
    std::vector<u8> p(2048, 0xFF);
    const u8 head[31] = {'B', 'B', 'T', 0, 0, 0, 0, 0, static_cast<u8>(copy), 0, 0, 0, 0, 2, 0, 0,
                         static_cast<u8>(count)};
    std::memcpy(p.data(), head, sizeof head);
    return SgWithCodes(p);
}
/// The map page: two bits per block, 00 for each of `bad`.
inline std::vector<u8> SgMapPage(const std::set<u32>& bad) {
    std::vector<u8> p(2048, 0xFF);
    for (u32 b : bad) p[b / 4] = static_cast<u8>(p[b / 4] & ~(3u << (2 * (b % 4))));
    return SgWithCodes(p);
}

/// A job of scheme `id` on four sockets with their own factory bad blocks
/// (`bad`, one list per socket): every device operation but the read, on a
/// generated image of `imageBlocks` blocks from `seed`.
inline nandprog::Job FourSocketJob(u32 id, u32 imageBlocks, u32 seed, const std::vector<std::vector<u32>>& bad) {
    return e2e::SchemeJob(id, imageBlocks, {}, bad, seed);
}

using e2e::ReadFile;
using e2e::RunTo;
using e2e::SchemeJob;

}  // namespace mpftest

