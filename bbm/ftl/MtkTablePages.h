// The fields of the tables that the MediaTek boot code and FOTA updater read,
// as the MediaTek schemes write them into a page's main area (a byte stream of
// little-endian values; BuildPage takes care of 16-bit devices).
//
//  - Piece block map (the boot header's block list): in each of the eight
//    64-byte pieces of the first 512 main bytes, six 16-bit values at piece
//    bytes 50..61.
//  - Block table: 32-bit entries from main byte 0, n = main bytes / 4 per
//    page; table page q holds entries q x n .. min((q + 1) x n, size) - 1. A
//    page whose first entry q x n equals the size holds none but is still a
//    table page; one whose first entry lies beyond the size is not.
//  - List header: the 31 characters "MTK_FOTA_SUPER_BLOCK_HEADER_V01" at
//    main bytes 0..30 (no terminating zero).
//  - Pattern value of an FDM 4 region page: 32 bits at main bytes 64..67 and 320..323.
//  - Partition tags of the list pages: "ENFB" (45 4E 46 42) and "RESB" (52 45 53 42).
//  - Space-page records: three 32-bit values {first block, last block, third}.
#pragma once

#include "MtkCommon.h"

namespace mtk {

inline constexpr u32 kPieces = 8;
inline constexpr u32 kPieceBytes = 64;
inline constexpr u32 kPieceMapAt = 50;
inline constexpr u32 kPieceMapValues = 6;

void PutPieceBlockMap(u8* main, const u16 (&values)[kPieceMapValues]);
/// The 32-bit value at piece bytes 24..27 of every piece XORed with x.
void XorPieceWord(u8* main, u32 x);

struct TablePage {
    bool table = false;  ///< the page is a table page
    u32 first = 0;       ///< its first entry
    u32 count = 0;       ///< its entries
};
TablePage BlockTablePage(u32 q, u32 mainBytes, u32 size);

inline constexpr char kFotaListHeader[] = "MTK_FOTA_SUPER_BLOCK_HEADER_V01";
void PutListHeader(u8* main);

void PutPatternValue(u8* main, u32 value);

inline constexpr u8 kTagEnfb[4] = {0x45, 0x4E, 0x46, 0x42};
inline constexpr u8 kTagResb[4] = {0x52, 0x45, 0x53, 0x42};
/// The tag of a partition: ENFB for `enfb`, else RESB for `resb`, else the
/// bytes stay.
void PutTag(u8* at, bool enfb, bool resb);

struct SpaceRecord {
    u32 first, last, third;
};
void PutSpaceRecord(u8* at, const SpaceRecord& r);

}  // namespace mtk
