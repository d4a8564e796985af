// The FlashFX Pro 3.0 block map, as the FlashFX 3.0 and 4.1 flash layers read
// it from the reserve area at the top of a device (or of its file-system
// partition).
//
// The reserve area is the last R blocks. Page 0 of each of two adjacent
// reserve blocks (the map copies) holds a map page:
//
//   0   8  signature DB C0 95 77 7A 5C F7 2C
//   8   4  LE32 blocks below the reserve area, odd parity in bit 31
//   12  2  LE16 block size field, odd parity in bit 15
//   14  2  copy marker: 00 00 in copy 0, FF FF in copy 1
//   16  4  as offset 8          20  2  as offset 12
//   22  2  LE16 page size code   24  2  FF FF
//   26  2  LE16 R, odd parity in bit 15
//   28  2  as offset 26          30  2  FF FF
//   32     the map: (main bytes - 32) / 4 LE32 entries; entry k describes
//          block D - 1 - k (D = the device's blocks), so only entries 0 to
//          R - 1 describe the reserve area and the rest stay FF
//
// Entry values: FFFFFFFF a free good reserve block (or no reserve block),
// 7FFFFFFE a bad reserve block (or one given up to keep the map copies on
// adjacent blocks), 7FFFFFFF a map copy, and a reserve block that stands in
// for a bad block holds that block's number with bit 31 set (in a partition,
// its number from the partition's start with odd parity in bit 31). On a
// 16-bit device the main area holds the same byte stream with the two bytes of
// every 16-bit word exchanged; the spare area of a map page is FF unless the
// target adds its own fields.
//
// Two walks place the map copies and the replacements: the 3.0 layer's (bad
// reserve blocks first, the map copies on the first two adjacent free blocks
// from the top, then every bad block below the reserve, lowest first, on the
// highest free reserve block), and the one from the top that Marvell and TI
// targets use (the map pair as high as two adjacent good blocks allow, giving
// up a good top block where the block below it is bad, then the replacements
// downwards from below the pair). Both answer a fault instead of ever handing
// out a block outside the reserve area.
#pragma once

#include <cstdint>
#include <functional>

#include "BadBlockMgr.h"

namespace ftl {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

inline constexpr u32 kFx3Free = 0xFFFFFFFFu;      ///< a free good reserve block, or no reserve block
inline constexpr u32 kFx3Bad = 0x7FFFFFFEu;       ///< a bad reserve block, or one given up
inline constexpr u32 kFx3MapCopy = 0x7FFFFFFFu;   ///< a block that holds a map copy
inline constexpr u32 kFx3Replaces = 0x80000000u;  ///< ORed into the number of the block replaced

/// Parity into bit `pos` of `value`: the bit is cleared, the other 1 bits are
/// counted, and with mode 1 the bit is set when they are even (odd parity);
/// any other mode gives even parity. False, and the value untouched, when pos
/// is outside 0..15 (16-bit form) or 0..31 (32-bit form).
bool InsertParityBit(u16& value, int mode, int pos);
bool InsertParityBit(u32& value, int mode, int pos);

/// Map entries of a page with `mainBytes` bytes in its main area.
constexpr u32 Fx3MapEntries(u32 mainBytes) { return mainBytes > 32 ? (mainBytes - 32) / 4 : 0; }

/// The block size field of a block of `blockBytes` main-area bytes: 15 for
/// 0x8000 up to 21 for 0x200000 (powers of two), any other count as itself.
u32 Fx3BlockSizeCode(u32 blockBytes);
/// The page size field: 0x0200 for main areas up to 512 bytes, else 0x0800.
u16 Fx3PageSizeCode(u32 mainBytes);

/// The header fields of a map page, before their parity bits.
struct Fx3Fields {
    u32 blocks = 0;      ///< offsets 8 and 16
    u32 blockSize = 0;   ///< offsets 12 and 20
    bool blockSizeCutFirst = false;  ///< cut to 16 bits before the parity bit (else after it)
    u16 pageSize = 0;    ///< offset 22
    u16 reserve = 0;     ///< offsets 26 and 28
};

/// Writes page 0 of map copy `copy` (0 or 1) into `page` (`fullBytes` bytes):
/// the header, the `count` entries, FF everywhere else; the main area
/// pair-swapped when `swap16`.
void WriteFx3MapPage(u8* page, u32 mainBytes, u32 fullBytes, const Fx3Fields& fields, u32 copy, const u32* entries,
                     u32 count, bool swap16);

/// What a socket's walk gives.
struct Fx3Placement {
    enum class Fault { None, NoPair, ReserveShort };
    Fault fault = Fault::None;
    u32 firstCopy = 0;  ///< the lower map block (copy 0); copy 1 is the block above it
    u32 needed = 0;     ///< ReserveShort: the reserve blocks the socket would need
};

/// The area a socket's map describes and how its entries are written.
struct Fx3Area {
    u32 devBlocks = 0;    ///< D: entry k describes block D - 1 - k
    u32 reserve = 0;      ///< R: the reserve area is blocks D - R to D - 1
    /// Bad blocks below it are placed by someone else and get no replacement;
    /// with a non-zero start a replacement entry holds (bad - start) with odd
    /// parity in bit 31 instead of the block number with bit 31 set.
    u32 regionStart = 0;
    /// The entry value of a reserve block that stands in for block `bad`.
    u32 replacementEntry(u32 bad) const;
};

/// The 3.0 layer's walk over a socket's `n` listed bad blocks (ascending) into
/// `entries` (at least R of them, FF on entry). Bad reserve blocks are marked
/// (onReserveBad gets each one's entry index, highest block first); the map
/// copies take the first free pair k, k + 1 for k = 0 .. R - 3 (k = 0 when R is 2); then every bad
/// block below the reserve, lowest first, takes the highest free reserve block
/// (from the top with `fromTop`, else from below the pair) as its rep_blk.
Fx3Placement PlaceByPairSearch(u32* entries, BadBlockMgr::BadBlkTable* list, u32 n, const Fx3Area& area,
                               bool fromTop, const std::function<void(u32 entry)>& onReserveBad);

/// The walk from the top: the map pair on the two highest good blocks that can
/// be had by passing down over bad blocks (a good top block above a bad one is
/// given up), then the replacements downwards from below the pair, every bad
/// block met on the way marked; bad reserve blocks that no step met are marked
/// too.
Fx3Placement PlaceFromTop(u32* entries, BadBlockMgr::BadBlkTable* list, u32 n, const Fx3Area& area);

}  // namespace ftl
