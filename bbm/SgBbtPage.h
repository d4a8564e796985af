// The SG bad block table that SG targets read from the two highest good blocks
// of their device: a main copy (on the highest good block) and a mirror (on the
// next one), each made of a header page (page 0 of its block) and a map page
// (page 1).
//
// Header page, main area: "BBT" 0x00, four zero bytes, the copy number (0 main,
// 1 mirror, 32-bit little-endian), 00 02 00 00, the number of bad blocks the
// table lists (32-bit little-endian), eleven zero bytes, 0xFF to the end.
// Map page, main area: two bits per physical block, 11 good and 00 bad, block
// b in byte b / 4 at bits 2(b mod 4) and 2(b mod 4) + 1 (the flash bad block
// map of FlashBbt.h); the mirror's map is byte for byte the main copy's.
// Spare area of all four pages: the 16-bit bit-address Hamming code of main
// unit u (the 256 bytes from byte u x M / 8, u = 0..7) at spare bytes 2u (low
// byte) and 2u + 1 (high byte); spare bytes 16 on 0xFF.
//
// Contract:
//  - Free of any scheme: an SGBbtPage is a view over one device's four full
//    pages, back to back (main header, main map, mirror header, mirror map),
//    each M main bytes followed by its spare bytes. It owns no memory.
//  - Supported(M, spare) says whether the layout fits those pages: M a multiple
//    of 8 with units of at least 256 bytes, and at least 16 spare bytes. A view
//    of another layout writes nothing.
//  - Nothing is written outside the four pages: a listed block whose map byte
//    lies past the map page is left out of the map (it is still counted).
//  - Build makes a scheme's table from its socket lists with the table page
//    builder of the partition toolkit (bbm/mpf/TablePage).
#pragma once

#include <cstdint>

class BadBlockMgr;

namespace sg_bbt {

using u8 = std::uint8_t;
using u32 = std::uint32_t;

/// The four pages of the area, in their order.
enum PageIndex : u32 { kMainHeader = 0, kMainMap = 1, kMirrorHeader = 2, kMirrorMap = 3 };
inline constexpr u32 kPages = 4;
/// Header bytes that are 0x00 before the fields are written (the rest is 0xFF).
inline constexpr u32 kHeaderBytes = 31;
/// Codes per page and the bytes they fill at the start of the spare area.
inline constexpr u32 kUnits = 8;
inline constexpr u32 kUnitCodedBytes = 256;
inline constexpr u32 kCodeBytes = 2 * kUnits;

class SGBbtPage {
public:
    /// A view over `area`: four pages of mainBytes + spareBytes bytes each.
    SGBbtPage(u8* area, u32 mainBytes, u32 spareBytes) : m_area(area), m_main(mainBytes), m_spare(spareBytes) {}

    static bool Supported(u32 mainBytes, u32 spareBytes) {
        return mainBytes % kUnits == 0 && mainBytes / kUnits >= kUnitCodedBytes && spareBytes >= kCodeBytes;
    }
    /// Bytes of one full page and of the four-page area.
    u32 PageBytes() const { return m_main + m_spare; }
    u32 AreaBytes() const { return kPages * PageBytes(); }
    /// Page q of the area (kMainHeader .. kMirrorMap).
    u8* Page(u32 q) const { return m_area + q * PageBytes(); }

    /// The state before a table is built: the first 31 bytes of both header
    /// pages 0x00, every other byte (main and spare) of the four pages 0xFF.
    void Reset() const;
    /// A table is built in three steps: Begin resets the area and writes both
    /// headers with the number of bad blocks the table lists; MarkBad enters
    /// one block as bad in both maps; Finish computes the codes of the four pages.
    void Begin(u32 count) const;
    void MarkBad(u32 block) const;
    void Finish() const;
    /// The whole table of socket s of `mgr` at once: Begin with the socket's
    /// count, the main map page through the table page builder (the socket's
    /// listed bad blocks, its eight codes), the mirror's map a copy of it, the
    /// headers' codes. The same bytes as Begin, MarkBad for each listed block
    /// and Finish.
    void Build(const BadBlockMgr& mgr, unsigned s) const;
    /// The eight codes of page q into its spare area (spare bytes 16 on left as they are).
    void WriteCodes(u32 q) const;

private:
    bool Usable() const { return m_area != nullptr && Supported(m_main, m_spare); }
    void WriteHeader(u32 q, u32 copy, u32 count) const;

    u8* m_area;
    u32 m_main;
    u32 m_spare;
};

}  // namespace sg_bbt
