// The pages of the XSR and GBBM control blocks, as the target's flash driver
// reads them: the PCB header page, the block map page (in up to four 512-byte
// parts), the two partition pages and the EPIA page, and the spare layouts the
// control pages carry. Bytes stand as on an 8-bit device; on a 16-bit device
// the scheme applies the host's byte order to the finished page
// (HostByteOrder.h).
//
// Free of any one scheme: each builder takes what it writes.
#pragma once

#include <cstdint>

#include "BadBlockMgr.h"

namespace xsr {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

/// Bytes of one part of a control page (a 512-byte sector).
inline constexpr u32 kSector = 512;
/// Bytes of one spare field of a composed large page (one per sector).
inline constexpr u32 kField = 16;
/// Entries of one block map part: 4 + 127 x 4 = 512 bytes.
inline constexpr u32 kMapEntriesPerPart = 127;
/// Entries of a partition page: 16 + 31 x 16 = 512 bytes.
inline constexpr u32 kMaxPartitions = 31;

/// One partition as a partition page carries it.
struct PartEntry {
    u32 id = 0;
    u32 attribute = 0;
    u32 start = 0;
    u32 length = 0;
};

/// PCB header page, bytes 0 to 19: the 8-character signature ("ULOCKPCH" or
/// "LOCKPCHD"), 1 (LE16), the named block's low 16 bits (LE16), eight 0x00.
/// The rest of the page is left as it is.
void BuildPcbHeader(u8* page, const char* signature, u32 block);

/// A block map area: the listed bad blocks b with lo <= b < hi.
struct MapArea {
    u32 lo;
    u32 hi;
};

/// How many of the first `count` list entries fall in `area`.
u32 AreaEntries(const BadBlockMgr::BadBlkTable* list, u32 count, MapArea area);

/// A block map page of `parts` parts (each at main byte 512p): per part the
/// header 0xFE 0xFC `tag` 0x00, then up to 127 entries {bad block LE16,
/// rep_blk - rbaStart LE16} of the area's list entries in list order, then the
/// 0xFF the part already holds. Every part gets its header even without an
/// entry; entries beyond the parts are left out. The buffer must hold the
/// parts and be 0xFF where no entry goes.
void BuildBlockMap(u8* page, u32 parts, u8 tag, const BadBlockMgr::BadBlkTable* list, u32 count, MapArea area,
                   u32 rbaStart);

/// The "XSRPARTI" partition page, first 512 bytes: signature, 0x00011000, n,
/// then n entries {ID, Attribute, Start, Length} (LE32 each), 0xFF from byte
/// 16 + 16n on. n is at most 31.
void BuildXsrPartitionPage(u8* page, const PartEntry* entries, u32 n);

/// The "PARTI" partition page: the main area (mainBytes) 0x00, then "PARTI",
/// three 0x00, 0x00011000, n and the entries as above. n is at most 31.
void BuildPartiPage(u8* page, u32 mainBytes, const PartEntry* entries, u32 n);

/// Bytes of the EPIA information (two texts of 252 bytes and 8 of 0xFF).
inline constexpr u32 kEpiaInfoBytes = 512;
inline constexpr u32 kEpiaTextBytes = 252;

/// The EPIA page, first 512 bytes: ID (LE32), size (LE32), bytes 0 to 503 of
/// the information.
void BuildEpiaPage(u8* page, u32 id, u32 size, const u8* info);

/// The XSR small-page spare layout (16 bytes at `spare`) of a control page
/// whose first 512 bytes are at `page`, with `address` the page address that
/// kinds 0, 2 and 3 carry: those kinds give address (24 bits LE), 0xFE 0xFF
/// 0xFF, the P1 code of the 512 bytes, 0x00 0x00, 0xFF x 5; kind 1 writes
/// nothing; kind 4 and above give 0xFE 0xFF 0xFF, the code, 0x00 0x00 0xFF,
/// 0xFF x 7.
void SmallPageSpare(const u8* page, u8* spare, u8 kind, u32 address);

/// The 16-bit small-page spare pattern (32 bytes): 0xFF with 0xFE at bytes 5 and 21.
void SmallPageSpare16(u8* spare);

/// The code a large-page spare layout carries after its first eight bytes.
enum class LargeCode : u8 {
    None,  ///< the plain XSR layout
    Pia,   ///< bytes 8 to 11: the PIA code of the page's first 512 bytes
    Adi,   ///< bytes 8 to 10: the ADI code of the page's first 512 bytes
};

/// The large-page spare layout: bytes 0 to 7 = 0xFF 0xFF 0xFF 0xFF 0xFF 0xFE
/// 0xFF 0xFF, then the code; the rest of the spare area is left as it is (0xFF).
/// `wordWide` selects the ADI code's 16-bit form.
void LargePageSpare(const u8* page, u8* spare, LargeCode code, bool wordWide);

}  // namespace xsr
