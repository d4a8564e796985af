// The boot pages that the i.MX28 boot ROM reads beside the image's own boot
// control blocks, as this programmer builds and checks them (codes in
// ecc/Imx28BootCodes.h):
//  - the firmware configuration block (FCB, page 0 of block 0, from the image):
//    its checksum over the 508 bytes from byte 16 at bytes 12..15 and, for each
//    of its 512 bytes from byte 12, the 5-bit byte code at byte 524 + i;
//  - the discovered-bad-block table (DBBT), per socket, in the DBBT blocks: a
//    header page (page 0, the image's page with "DBBT" at bytes 14..17) that
//    gets the socket's bad block count at 22..25, the number of list pages
//    (floor(4 n / 2048) + 1) at 26..29 and the checksum of the 508 bytes from
//    byte 14 at 10..13; and a list page (page 4): zeros but for the metadata
//    (byte 0 = 0x00, bytes 1..9 = 0xFF) and the factory mark byte (0xFF), the
//    count at 14..17 and the bad blocks as 32-bit values from byte 18;
//  - the chip-ID page: the image's page with a 32-byte signature moved from
//    byte 0 to byte 10 behind ten bytes of 0xFF.
// Every number little-endian; every page built here gets the BCH parity of
// each chunk. The same layout serves writing and reading back.
#pragma once

#include <cstdint>

#include "Imx28BootCodes.h"

namespace imx28 {

inline constexpr u32 kDbbtSigAt = 14;
inline constexpr u32 kDbbtChecksumAt = 10;
inline constexpr u32 kDbbtChecksummed = 508;
inline constexpr u32 kDbbtCountAt = 22;
inline constexpr u32 kDbbtPagesAt = 26;
inline constexpr u32 kListCountAt = 14;
inline constexpr u32 kListEntriesAt = 18;
/// The page of a DBBT block that holds the list.
inline constexpr u32 kListPage = 4;
/// Bad blocks a list page holds: its entries stay in chunk 0's data, before the
/// chunk's parity (a longer list would be overwritten by it).
inline constexpr u32 kListRoom = (ParityAt(0) - kListEntriesAt) / 4;  // 126

inline constexpr u32 kFcbChecksumAt = 12;
inline constexpr u32 kFcbChecksummed = 508;
inline constexpr u32 kFcbCodedAt = 12;
inline constexpr u32 kFcbCodedBytes = 512;
inline constexpr u32 kFcbCodeAt = 524;
/// Bytes of the FCB page that the checks read.
inline constexpr u32 kFcbBytes = kFcbCodeAt + kFcbCodedBytes;

inline constexpr u32 kChipIdBytes = 32;
inline constexpr u32 kChipIdAt = 10;

u32 LoadLe32(const u8* p);
void StoreLe32(u8* p, u32 v);

/// "DBBT" at bytes 14..17.
bool HasDbbtSignature(const u8* page);

/// Completes a DBBT header page that carries the signature: count n, list
/// pages, checksum, the parity of its `chunks` chunks.
void FinishDbbtHeader(u8* page, u32 n, u32 chunks);

/// The list page of the n bad blocks (n <= kListRoom) into page (`bytes` long):
/// `markAt` (the first spare byte) and, for 16-bit devices, the byte after it
/// (`markBytes` of them) stay 0xFF so the block keeps reading as good.
void BuildDbbtList(u8* page, u32 bytes, u32 markAt, u32 markBytes, const u32* bad, u32 n, u32 chunks);

/// What the FCB check found.
struct FcbVerdict {
    u32 checksum = 0;             ///< computed over bytes 16..523
    bool checksumMatches = false; ///< equal to bytes 12..15
    int codeMismatch = -1;        ///< first byte i whose code differs (-1: none; checked only after a matching checksum)
    u8 stored = 0, computed = 0;  ///< the codes at codeMismatch
};
/// Checks an FCB page of at least kFcbBytes bytes.
FcbVerdict CheckFcb(const u8* page);

/// The chip-ID step on a copy of the image's page: with a signature whose first
/// two bytes are not both 0xFF, bytes 0..31 become it; then, when any of bytes
/// 0..31 is not 0xFF, they move to 10..41, bytes 0..9 become 0xFF and every chunk
/// gets its parity. True when the page was changed so.
bool BuildChipIdPage(u8* page, const u8* signature, u32 chunks);

/// Corrects the chunks of a boot page read back in place (up to two flipped
/// bits per chunk): the bits corrected, or -1 when a chunk fails its code (the
/// page may then be partly changed: never take it).
int CorrectBootPage(u8* page, u32 chunks);

}  // namespace imx28
