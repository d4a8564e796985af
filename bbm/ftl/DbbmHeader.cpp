#include "ftl/DbbmHeader.h"

#include <cstring>

#include "BBMgrHelpers.h"

namespace ftl {

namespace {

bool Listed(const BadBlockMgr::BadBlkTable* list, std::uint32_t n, std::int64_t blk) {
    for (std::uint32_t i = 0; i < n; ++i)
        if (list[i].bad_blk == blk) return true;
    return false;
}

/// Lowers `cand` past the listed bad blocks, pass after pass over the list,
/// until a pass meets none; answers whether any pass met one.
bool PassDown(const BadBlockMgr::BadBlkTable* list, std::uint32_t n, std::int64_t& cand) {
    bool moved = false;
    for (bool met = true; met;) {
        met = false;
        for (std::uint32_t i = 0; i < n; ++i) {
            if (list[i].bad_blk != cand) continue;
            --cand;
            met = moved = true;
        }
    }
    return moved;
}

}  // namespace

bool WriteDbbmHeader(std::uint8_t* hdr, const DbbmFields& f,
                     const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries, bool swap16) {
    const std::uint32_t bytes = DbbmHeaderBytes(f.described);
    std::memset(hdr, 0xFF, bytes);
    std::memcpy(hdr, "dBBM5.00", 8);
    std::uint8_t shift = 1;
    while (shift < 31 && (std::uint32_t{1} << shift) < f.mainBytes) ++shift;
    StoreLE32(hdr + 8, f.serial);
    StoreLE32(hdr + 12, 12);
    StoreLE16(hdr + 16, static_cast<std::uint16_t>(f.pagesPerBlock));
    hdr[18] = shift;
    hdr[19] = 0;
    StoreLE16(hdr + 20, static_cast<std::uint16_t>(f.described));
    StoreLE16(hdr + 22, 0);
    StoreLE32(hdr + 24, f.devBlocks - f.described);
    StoreLE32(hdr + 28, f.described);
    StoreLE32(hdr + 32, 1);
    StoreLE24(hdr + 36, f.headerBlock);
    hdr[39] = 0;
    StoreLE32(hdr + 40, 0);
    StoreLE32(hdr + 44, 0);
    bool inside = true;
    for (const auto& [blk, value] : entries) {
        // Entry k of block D - k, k = 1 .. R: nothing is written outside the header.
        if (blk >= f.devBlocks || f.devBlocks - blk > f.described) {
            inside = false;
            continue;
        }
        StoreLE32(hdr + 44 + 4 * (f.devBlocks - blk), value);
    }
    StoreLE32(hdr + 44, Crc32(hdr, bytes));
    if (swap16) SwapBuff(hdr, bytes);
    return inside;
}

DbbmPlacement PlaceDbbm(BadBlockMgr::BadBlkTable* list, std::uint32_t n, std::uint32_t devBlocks,
                        std::uint32_t allowed, std::uint32_t described,
                        const std::function<bool(std::uint32_t)>& imageOwns) {
    DbbmPlacement out;
    const std::int64_t reserved = std::int64_t{devBlocks} - allowed;  // D - B
    const std::int64_t low = std::int64_t{devBlocks} - described;     // D - R
    std::int64_t highest = std::int64_t{devBlocks} - 1;
    if (PassDown(list, n, highest) && highest <= reserved) {
        out.fault = DbbmPlacement::Fault::NoHighest;
        return out;
    }
    std::int64_t below = highest - 1;
    if (PassDown(list, n, below) && below < reserved) {
        out.fault = DbbmPlacement::Fault::NoBelow;
        return out;
    }
    out.highest = static_cast<std::uint32_t>(highest);
    out.below = static_cast<std::uint32_t>(below);
    std::int64_t next = std::int64_t{devBlocks} - 1;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t bad = list[i].bad_blk;
        if (bad > reserved) {
            list[i].rep_blk = bad;
            continue;
        }
        while (next == highest || next == below || Listed(list, n, next) ||
               (next >= 0 && imageOwns(static_cast<std::uint32_t>(next))))
            --next;
        if (next < low) {
            out.fault = DbbmPlacement::Fault::NoReplacement;
            out.unplaced = bad;
            return out;
        }
        list[i].rep_blk = static_cast<std::uint32_t>(next--);
    }
    return out;
}

}  // namespace ftl
