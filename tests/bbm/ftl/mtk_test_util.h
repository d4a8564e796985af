// Shared pieces of the MediaTek layout tests: the spare codes and layouts
// written again from their definitions (never the code under test), settings
// for the bench and for nandprog jobs, image generators, and a socket's good
// blocks as a model walks them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "E2eJob.h"
#include "Job.h"
#include "SchemeBench.h"

namespace mtktest {

using bench::u16;
using bench::u32;
using bench::u64;
using bench::u8;
using Bytes = std::vector<u8>;

constexpr u32 kNone = 0xFFFFFFFFu;
constexpr u32 kPageBytes = 2112;
constexpr u32 kMain = 2048;
constexpr u32 kPages = 64;
constexpr u64 kBlockBytes = u64{kPageBytes} * kPages;

inline void Le16(u8* at, u32 v) {
    at[0] = static_cast<u8>(v);
    at[1] = static_cast<u8>(v >> 8);
}
inline void Le32(u8* at, u32 v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<u8>(v >> (8 * i));
}
inline u32 Get32(const u8* at) { return at[0] | (u32{at[1]} << 8) | (u32{at[2]} << 16) | (u32{at[3]} << 24); }
inline u32 Get16(const u8* at) { return at[0] | (u32{at[1]} << 8); }

// --- the codes, from their definitions ------------------------------------------------

/// A = XOR of the bit addresses v = 8 x byte + bit of the 1 bits, B = XOR of (top - v).
inline std::pair<u32, u32> BitAddresses(const u8* d, u32 n, u32 top) {
    u32 a = 0, b = 0;
    for (u32 i = 0; i < n; ++i)
        for (u32 k = 0; k < 8; ++k)
            if ((d[i] >> k) & 1u) {
                a ^= 8 * i + k;
                b ^= top - (8 * i + k);
            }
    return {a, b};
}
inline void RefEccVal(const u8* sector, u8* out) {
    const auto [a, b] = BitAddresses(sector, 512, 4095);
    out[0] = static_cast<u8>(b);
    out[1] = static_cast<u8>(b >> 8);
    out[2] = static_cast<u8>(a);
    out[3] = static_cast<u8>(a >> 8);
}
inline void RefEcc256(const u8* d, u8* out) {
    const auto [a, b] = BitAddresses(d, 256, 2047);
    const u32 w = ((b ^ 0x7FFu) << 12) | (a ^ 0x7FFu);
    out[0] = static_cast<u8>(w >> 16);
    out[1] = static_cast<u8>(w >> 8);
    out[2] = static_cast<u8>(w);
}
inline void RefEcc8(const u8* d, u8* out) {
    const auto [a, b] = BitAddresses(d, 8, 127);
    out[0] = static_cast<u8>(b ^ 0x7F);
    out[1] = static_cast<u8>(a ^ 0x7F);
}

/// What a layout's flag covers: file-transfer targets code 2 sectors and always
/// write the value, WCT targets code 4 and leave the value out under FMD 5.
struct Form {
    u32 fsSectors = 2;
    bool writeValue = true;
};

/// Layout 1 on a full page (main bytes first, then the spare).
inline void RefLayout1(u8* page, u32 main, u32 spare, bool fs, u32 value, Form f = {}) {
    u8* sp = page + main;
    const bool large = main == 2048;
    if (large && fs) {
        for (u32 i = 0; i < f.fsSectors; ++i) RefEccVal(page + 512 * i, sp + 8 + 16 * i);
        if (f.writeValue) Le32(sp + 4, value);
    } else if (large) {
        for (u32 i = 0; i < 4; ++i) RefEccVal(page + 512 * i, sp + 44 + 4 * i);
    } else if (fs) {
        RefEccVal(page, sp);
        if (f.writeValue) Le32(sp + 12, value);
    } else {
        RefEccVal(page, sp + 8);
    }
    if (!fs) {
        u32 sum = 0;
        for (u32 i = 0; i + 2 < spare; i += 2) sum += Get16(sp + i);
        Le16(sp + spare - 2, sum & 0xFFFF);
    }
}

inline void RefLayout2(u8* page, u32 main, bool fs, Form f = {}) {
    u8* sp = page + main;
    const u32 n = main != 2048 ? 1 : fs ? f.fsSectors : 4;
    for (u32 i = 0; i < n; ++i) {
        RefEcc256(page + 512 * i, sp + 16 * i + 8);
        RefEcc256(page + 512 * i + 256, sp + 16 * i + 11);
        if (fs) RefEcc8(sp + 16 * i, sp + 16 * i + 14);
    }
}

// --- settings ----------------------------------------------------------------------------

using Settings = std::vector<std::pair<std::string, u32>>;
inline void Apply(bench::SchemeBench& b, const Settings& s) {
    for (const auto& [n, v] : s) b.setting(n, v);
}
inline void Apply(nandprog::Job& job, const Settings& s) {
    for (const auto& [n, v] : s) job.set(n, std::to_string(v));
}

// --- images ------------------------------------------------------------------------------

/// The default image byte: every page differs, spare bytes included.
inline u8 PatternByte(u64 at) {
    const u64 page = at / kPageBytes;
    return static_cast<u8>((at % kPageBytes) * 7 + page * 0x9E + (page >> 8) * 0x3B + 1);
}

/// An image of `blocks` blocks: pseudo-random main bytes, erased spare areas
/// (which the engine's mark checks of the image need), then the overlays.
class Image {
public:
    explicit Image(u32 blocks, u32 seed = 3) : m_bytes(blocks * kBlockBytes, 0xFF) {
        u32 x = seed * 2654435761u + 1;
        for (u64 p = 0; p < u64{blocks} * kPages; ++p)
            for (u32 i = 0; i < kMain; ++i) {
                x = x * 1664525u + 1013904223u;
                m_bytes[p * kPageBytes + i] = static_cast<u8>(x >> 24);
            }
    }
    u8* page(u32 blk, u32 page) { return &m_bytes[(u64{blk} * kPages + page) * kPageBytes]; }
    const u8* page(u32 blk, u32 page) const { return &m_bytes[(u64{blk} * kPages + page) * kPageBytes]; }
    Bytes pageCopy(u32 blk, u32 page) const { return Bytes(this->page(blk, page), this->page(blk, page) + kPageBytes); }
    std::vector<u8>& bytes() { return m_bytes; }
    const std::vector<u8>& bytes() const { return m_bytes; }
    u32 blocks() const { return static_cast<u32>(m_bytes.size() / kBlockBytes); }
    /// Little-endian words from an image offset on.
    void putWords(u64 at, const std::vector<u32>& words) {
        for (u32 i = 0; i < words.size(); ++i) Le32(&m_bytes[at + 4 * i], words[i]);
    }
    std::function<u8(u64)> generator() const {
        return [this](u64 at) { return at < m_bytes.size() ? m_bytes[at] : u8{0xFF}; };
    }
    /// Writes the image to `path`.
    void write(const std::filesystem::path& path) const {
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(m_bytes.data()), static_cast<std::streamsize>(m_bytes.size()));
    }

private:
    std::vector<u8> m_bytes;
};

// --- a socket's blocks as a model walks them ------------------------------------------------

struct Good {
    std::set<u32> bad;
    u32 blocks = 1024;
    bool isBad(u32 b) const { return bad.count(b) != 0; }
    /// The i-th good block from `from` (the 0-th is the first good at or after it).
    u32 nth(u32 from, u32 i) const {
        for (u32 b = from; b < blocks; ++b)
            if (!isBad(b) && i-- == 0) return b;
        return kNone;
    }
};

/// A device dump (socketN.bin) read back.
struct Dump {
    std::vector<u8> bytes;
    explicit Dump(const std::filesystem::path& p) : bytes(e2e::ReadFile(p)) {}
    bool has(u32 blk) const { return (u64{blk} + 1) * kBlockBytes <= bytes.size(); }
    Bytes page(u32 blk, u32 page) const {
        const u64 at = (u64{blk} * kPages + page) * kPageBytes;
        return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at + kPageBytes));
    }
    bool erased(u32 blk) const {
        const u64 at = u64{blk} * kBlockBytes;
        return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                           bytes.begin() + static_cast<std::ptrdiff_t>(at + kBlockBytes),
                           [](u8 v) { return v == 0xFF; });
    }
};

}  // namespace mtktest
