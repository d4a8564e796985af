// The two-bit flash bad block table that boot loaders and operating systems of
// the targets read from the device: two bits per physical block, 11 good and
// 00 bad (01 and 10 read as good), block b in byte b / 4 at bits 2(b mod 4)
// and 2(b mod 4) + 1 (block 0 in the two least significant bits of byte 0),
// next to a signature block ("Bbt0" for the main table, "1tbB" for the mirror,
// then the version 0x01 and a run of 0xFF bytes).
//
// Contract:
//  - Free of any scheme: everything works on a page buffer and its length in
//    bytes. Nothing reads or writes at or past that length: a block whose byte
//    would lie there is neither entered nor reported (MarkBad answers false).
//  - A MapLayout says where map byte j lies in the page: at offset + j, and
//    gap bytes further for j >= gapAt (a map that steps over the spare bytes of
//    a controller unit), or for every unit of gapAt bytes (everyUnit). The
//    PageForm records of the table schemes (where the map and the signature
//    go) are adapters over it; mpf::BuildTablePage builds the pages from them.
//  - Decode reports the bad blocks below `blocks` in ascending order.
#pragma once

#include <cstdint>

namespace flash_bbt {

using u8 = std::uint8_t;
using u32 = std::uint32_t;

/// Signature of the main table and of its mirror (four characters each).
inline constexpr char kMainSignature[] = "Bbt0";
inline constexpr char kMirrorSignature[] = "1tbB";
inline constexpr u8 kVersion = 0x01;
inline constexpr u32 kNoGap = 0xFFFFFFFFu;

/// Map bytes for `blocks` blocks.
constexpr u32 MapBytes(u32 blocks) { return blocks / 4u + (blocks % 4u != 0 ? 1u : 0u); }
/// The AND mask that enters block b as bad in its byte: 0xFC, 0xF3, 0xCF, 0x3F.
constexpr u8 BadMask(u32 b) { return static_cast<u8>(~(0x03u << (2u * (b % 4u)))); }

struct MapLayout {
    u32 offset = 0;      ///< page byte of map byte 0
    u32 gapAt = kNoGap;  ///< first map byte that lies after the gap
    u32 gap = 0;         ///< bytes stepped over
    /// The gap follows every gapAt map bytes (a controller's units of data and
    /// spare bytes), not only the first gapAt.
    bool everyUnit = false;
    /// Page byte of map byte j (64-bit: never wraps).
    std::uint64_t bytePos(u32 j) const {
        if (everyUnit) return std::uint64_t(offset) + j + std::uint64_t(j / gapAt) * gap;
        return std::uint64_t(offset) + j + (j >= gapAt ? gap : 0u);
    }
    /// Page byte that holds block b.
    std::uint64_t blockPos(u32 b) const { return bytePos(b / 4u); }
};

/// Enters block b as bad; false (nothing written) when its byte is not in the page.
bool MarkBad(u8* page, u32 pageBytes, u32 b, const MapLayout& layout = {});
/// Whether block b reads bad (both bits 0); a block outside the page reads good.
bool IsBad(const u8* page, u32 pageBytes, u32 b, const MapLayout& layout = {});

/// Calls bad(b) for every block b below `blocks` whose pair is 00, ascending,
/// reading only map bytes below `mapBytes` that lie inside the page. Answers
/// the number of bad blocks reported.
template <class F>
u32 Decode(const u8* page, u32 pageBytes, u32 blocks, u32 mapBytes, const MapLayout& layout, F&& bad) {
    u32 found = 0;
    const u32 bytes = MapBytes(blocks) < mapBytes ? MapBytes(blocks) : mapBytes;
    for (u32 j = 0; j < bytes; ++j) {
        const std::uint64_t at = layout.bytePos(j);
        if (at >= pageBytes) break;
        const u8 v = page[at];
        if (v == 0xFF) continue;
        for (u32 k = 0; k < 4; ++k) {
            const u32 b = 4u * j + k;
            if (b >= blocks) break;
            if (((v >> (2u * k)) & 0x03u) != 0) continue;
            bad(b);
            ++found;
        }
    }
    return found;
}

/// Writes the signature block at page byte `at`: the four characters of
/// `signature`, the version, then `ffBytes` bytes 0xFF. False (nothing
/// written) when it does not fit the page.
bool WriteSignature(u8* page, u32 pageBytes, u32 at, const char* signature, u32 ffBytes);
/// Whether the signature block (as WriteSignature writes it) stands at `at`.
bool HasSignature(const u8* page, u32 pageBytes, u32 at, const char* signature, u32 ffBytes);

/// Where a table page form puts its parts (the adapters of the table schemes).
struct PageForm {
    MapLayout map;        ///< where the map lies
    u32 signatureAt;      ///< page byte of the signature
    u32 ffAfterVersion;   ///< 0xFF bytes after the version
};

/// A table page of `form`: the whole page 0xFF, the signature block, then the
/// `count` blocks of `bad` entered (those outside the page are left out); a
/// null signature writes none. False
/// when the signature does not fit or a block could not be entered.
bool BuildPage(u8* page, u32 pageBytes, const PageForm& form, const char* signature, const u32* bad, u32 count);

}  // namespace flash_bbt
