// Boot workspaces for the i.MX skip scheme tests, written from the workspace's
// own field offsets, and a model of the physical blocks that a socket's copy
// must name: a walk over the socket's good blocks, up from block 0 or down from
// the top of the device, rather than the schemes' walks over the bad block list.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ImagePageInfo.h"
#include "Job.h"

namespace dpstest {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

/// This device's pages, and their units of 512 data bytes and 16 spare bytes.
inline constexpr u32 kPageBytes = 2112;
inline constexpr u32 kPages = 64;
inline constexpr u32 kUnitBytes = 528;

/// Page offset of workspace offset w (data bytes counted; w < 1024) in units
/// with `unitSpare` bytes after their 512 data bytes (16 on this device).
inline std::size_t PageAt(u32 w, u32 unitSpare = 16) { return w < 512 ? w : w + unitSpare; }

inline void Put32(u8* page, u32 w, u32 v, u32 unitSpare = 16) {
    for (int i = 0; i < 4; ++i) page[PageAt(w, unitSpare) + i] = static_cast<u8>(v >> (8 * i));
}
inline u32 Get32(const u8* page, u32 w, u32 unitSpare = 16) {
    const u8* p = page + PageAt(w, unitSpare);
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

/// The fields of a workspace.
struct Workspace {
    std::array<u8, 4> signature{0xB1, 0xB1, 0x0D, 0x40};
    u32 block = 0;      ///< offset 52
    u32 badCount = 0;   ///< offset 68
    std::array<u32, 16> kind{};   ///< entry j at 96 + 48 j: kind word at + 4
    std::array<u32, 16> entry{};  ///< block number at + 8 (104 + 48 j)
};

/// Writes the workspace's fields into page data that holds it (the rest stays).
inline void Write(u8* page, const Workspace& ws, u32 unitSpare = 16) {
    std::memcpy(page, ws.signature.data(), 4);
    Put32(page, 52, ws.block, unitSpare);
    Put32(page, 68, ws.badCount, unitSpare);
    for (u32 j = 0; j < 16; ++j) {
        Put32(page, 96 + 48 * j + 4, ws.kind[j], unitSpare);
        Put32(page, 96 + 48 * j + 8, ws.entry[j], unitSpare);
    }
}

/// Block v of a device without bad blocks, counted up over a socket's good
/// blocks: the physical block of the (v + 1)-th good block from block 0.
inline u32 Up(const std::set<u32>& bad, u32 v) {
    u32 seen = 0;
    for (u32 p = 0;; ++p) {
        if (bad.count(p)) continue;
        if (seen++ == v) return p;
    }
}

/// The d-th highest good block of a socket's device (d = 1: the highest).
inline u32 TopGood(const std::set<u32>& bad, u32 devBlocks, u32 d) {
    u32 seen = 0;
    for (u32 p = devBlocks; p-- > 0;) {
        if (bad.count(p)) continue;
        if (++seen == d) return p;
    }
    return 0xFFFFFFFFu;
}

/// Block v counted down from the top: as block v stands to the top of a device
/// without bad blocks, so the result stands to the socket's good blocks. A
/// value past the device has no bad block above it and stays.
inline u32 Down(const std::set<u32>& bad, u32 devBlocks, u32 v) {
    return v >= devBlocks ? v : TopGood(bad, devBlocks, devBlocks - v);
}

/// Up to `most` distinct bad blocks in 1 .. devBlocks - 1 (block 0 would fail
/// the socket), a third of them near the top of the device.
inline std::set<u32> RandomBadBlocks(std::mt19937& rng, u32 most, u32 devBlocks) {
    std::set<u32> bad;
    const u32 n = rng() % (most + 1);
    while (bad.size() < n) bad.insert(rng() % 3 == 0 ? devBlocks - 1 - rng() % 24 : 1 + rng() % (devBlocks - 1));
    return bad;
}

/// A window over one block of an image, as the engine hands it to PageDataGet.
struct BlockWindow {
    std::vector<u8> bytes;
    ImagePageInfo info{};
    BlockWindow(u32 blk, const std::function<u8(std::uint64_t)>& gen, u32 pages = kPages, u32 pageBytes = kPageBytes)
        : bytes(std::size_t(pages) * pageBytes) {
        const std::uint64_t base = std::uint64_t(blk) * bytes.size();
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = gen(base + i);
        info.beg_data_p = bytes.data();
        info.end_data_p = bytes.data() + bytes.size() - 1;
        info.setBegAddr(base);
        info.beg_sector = blk;
        info.num_sectors = 1;
    }
};

/// The 512 data bytes of a unit as 16-bit words, in the order the page holds them.
inline std::array<u16, 256> UnitWords(const u8* unit) {
    std::array<u16, 256> w;
    std::memcpy(w.data(), unit, 512);
    return w;
}

/// A nandprog job of every operation on four sockets with these factory bad
/// blocks: scheme `id` with room for `badMax` bad blocks, the image file
/// `image`, the dumps to `dumpDir`.
inline nandprog::Job WorkspaceJob(const std::string& image, u32 id, const std::vector<std::set<u32>>& bad, u32 badMax,
                                  const std::string& dumpDir) {
    nandprog::Job job;
    job.image = image;
    job.ops = nandprog::allOps();
    job.sockets = 0x0F;
    for (unsigned s = 0; s < 4 && s < bad.size(); ++s) job.bad[s] = {bad[s].begin(), bad[s].end()};
    job.set("Bad block handling type", std::to_string(id));
    job.set("BB: max allowed", std::to_string(badMax));
    job.dumpDir = dumpDir;
    job.quiet = true;
    return job;
}

/// A nandprog dump (or read-back file), block by block.
class Dump {
public:
    Dump(const std::filesystem::path& file, std::uint64_t blockBytes) : m_file(file, std::ios::binary), m_block(blockBytes) {}
    /// Block b's bytes; empty when the file is shorter.
    std::vector<u8> block(u32 b) {
        std::vector<u8> out(m_block);
        m_file.clear();
        m_file.seekg(static_cast<std::streamoff>(b * m_block));
        m_file.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(m_block));
        if (static_cast<std::uint64_t>(m_file.gcount()) != m_block) out.clear();
        return out;
    }

private:
    std::ifstream m_file;
    std::uint64_t m_block;
};

}  // namespace dpstest
