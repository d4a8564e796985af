// The dBBM header of the FlashFX Pro 3.3 and FlashFX Tera flash layers, and
// the choice of the blocks it names.
//
// With D the device's blocks, B the bad blocks allowed and R = B + 2 the
// blocks the header describes (D - R to D - 1), the header is H = 48 + 4R
// bytes, every field little-endian:
//
//   0   8  "dBBM5.00"            8   4  serial number
//   12  4  12                    16  2  pages per block
//   18  1  n, the smallest n >= 1 with 2^n >= main bytes per page
//   19  1  0                     20  2  R            22  2  0
//   24  4  D - R                 28  4  R            32  4  1
//   36  3  a header block (the highest good block, or the one below it)
//   39  1  0                     40  4  0
//   44  4  CRC-32 (the standard form) of bytes 0 to H - 1 with this field zero
//   44 + 4k (k = 1 to R): the entry of block D - k: FFFFFFFF unused; the
//          number of the bad block whose data it holds (top 4 bits cleared);
//          a bad block above D - B its own number; the two header blocks
//          their own number OR 0x10000000.
//
// On a 16-bit device the two bytes of every 16-bit word are exchanged after
// the CRC is computed.
//
// The header goes into the two highest good blocks: the highest lies above
// D - B, the next at D - B or above. Each bad block at or below D - B, lowest
// first, is replaced by the next good block from the top down, the header
// blocks passed; a replacement never lies below D - R (the header has no
// entry for it) and never on a block that the image itself uses.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "BadBlockMgr.h"

namespace ftl {

/// The flag nibble of a header block's entry.
inline constexpr std::uint32_t kDbbmHeaderBlock = 0x10000000u;

/// H, the header's bytes, for `described` blocks.
constexpr std::uint32_t DbbmHeaderBytes(std::uint32_t described) { return 48u + 4u * described; }

/// The fixed fields of a header.
struct DbbmFields {
    std::uint32_t devBlocks = 0;      ///< D
    std::uint32_t described = 0;      ///< R
    std::uint32_t pagesPerBlock = 0;
    std::uint32_t mainBytes = 0;
    std::uint32_t serial = 0;
    std::uint32_t headerBlock = 0;    ///< the block at offset 36
};

/// Writes the header (H bytes of `hdr`): FF, the fields, the entries (block,
/// value) of blocks D - R to D - 1 (one outside is left out and answers
/// false), the CRC, then the byte-pair exchange when `swap16`.
bool WriteDbbmHeader(std::uint8_t* hdr, const DbbmFields& f,
                     const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries, bool swap16);

/// Where one socket's header and replacements go.
struct DbbmPlacement {
    enum class Fault { None, NoHighest, NoBelow, NoReplacement };
    Fault fault = Fault::None;
    std::uint32_t highest = 0;  ///< the highest good block
    std::uint32_t below = 0;    ///< the good block below it
    std::uint32_t unplaced = 0; ///< NoReplacement: the bad block without a replacement
};

/// Chooses the header blocks and the replacements of a socket's `n` listed
/// bad blocks (ascending), writing each rep_blk. `imageOwns` names the blocks
/// of the described area that the image itself uses.
DbbmPlacement PlaceDbbm(BadBlockMgr::BadBlkTable* list, std::uint32_t n, std::uint32_t devBlocks,
                        std::uint32_t allowed, std::uint32_t described,
                        const std::function<bool(std::uint32_t)>& imageOwns);

}  // namespace ftl
