// Which page of which control block carries what: the page plans of the XSR
// and GBBM control blocks, one per page geometry, as tables of rows.
//
// A row names a control block (its index in the layout), a range of pages and
// the answer: a blank page, one of the scheme's page buffers whole, a buffer
// doubled (its first 512 bytes in both halves of a 1,024-byte main area), the
// image's own page, or a page composed of four 512-byte sectors S0..S3 and
// their 16-byte spare fields F0..F3 (sector q at main byte 512q, field q at
// spare byte 16q), each from a source of its own and optionally stamped with
// the complemented P1 code of its sector. Pages that no row names are blank.
#pragma once

#include <cstdint>

namespace xsr {

/// The page buffers a scheme builds per socket, by the kind number the spare
/// layouts know them by.
enum Slot : std::uint8_t {
    kSlotUpcb = 0,   ///< PCB header "ULOCKPCH" naming UPCB 2
    kSlotParti = 1,  ///< the partition page
    kSlotLpcb = 2,   ///< PCB header "LOCKPCHD"
    kSlotUMap = 3,   ///< block map page of the unlocked area
    kSlotLMap = 4,   ///< block map page of the locked area
    kSlotUpcb2 = 5,  ///< PCB header "ULOCKPCH" naming UPCB 1
    kSlotEpia = 6,   ///< the EPIA page
    kSlots = 7,
};

/// Where a sector or a field comes from.
enum class Src : std::uint8_t {
    None,      ///< left as it stands (the image page copied first, or 0xFF)
    Blank,     ///< the shared page of 0xFF
    Upcb,
    Parti,
    Lpcb,
    UMap,
    LMap,
    Upcb2,
    Epia,
    EmptyMap,  ///< the shared map page that holds only its header
    Marker,    ///< 0xFF with 0x01 0xF8 0x00 0x00 at bytes 4 to 7 (field: 0xFE at byte 4)
    UMapHead,  ///< 0xFF with the unlocked map's first four bytes
    LMapHead,  ///< 0xFF with the locked map's first four bytes
};

struct SectorFrom {
    Src sector = Src::None;
    std::uint8_t part = 0;  ///< part p of the source: its main bytes 512p .. 512p + 511
    Src field = Src::None;  ///< the source's first 16 spare bytes
    bool stamp = false;     ///< field bytes 8 to 10 = the complemented P1 code of the sector
};

enum class Answer : std::uint8_t {
    Blank,      ///< the blank page, per socket (DATA_MODE_SET)
    BlankGang,  ///< the blank page for every socket (DATA_MODE_GANG)
    Whole,      ///< the socket's buffer `source` as it is
    Doubled,    ///< the buffer with its first 512 bytes over main bytes 512 to 1023
    Composed,   ///< four sectors and fields
    Image,      ///< the image's own page of this logical block (DATA_MODE_GANG)
};

inline constexpr std::uint8_t kToLastPage = 0xFF;

struct PlanRow {
    std::uint8_t block;      ///< control block index
    std::uint8_t firstPage;  ///< first page of the range
    std::uint8_t lastPage;   ///< last page of the range (kToLastPage: the block's last)
    Answer answer;
    Src source = Src::None;  ///< Whole, Doubled
    bool imageBase = false;  ///< Composed: the image page (main and spare) first, then the sectors
    SectorFrom s[4] = {};
};

struct PagePlan {
    const PlanRow* rows;
    std::uint32_t count;
    /// The row for (block, page), null for a blank page.
    const PlanRow* Find(std::uint32_t block, std::uint32_t page) const;
};

// --- the plans of the family ---------------------------------------------------------------
// Three-block layout (0 UPCB 1, 1 UPCB 2, 2 LPCB).
extern const PagePlan kPlanThreeSmall;        ///< 512 words: LPCB pages 2-3 the image's own
extern const PagePlan kPlanThreeWord1024;     ///< 1024 words: sector composition
extern const PagePlan kPlanThreeUpcbLarge;    ///< 1024 and 2048 words: UPCB 2 with a header, image pages beneath
extern const PagePlan kPlanPartiSmall8;       ///< 512 words, 8-bit: LPCB pages 2-3 the partition page
extern const PagePlan kPlanPartiSmall16;      ///< 512 words, 16-bit: pages doubled
extern const PagePlan kPlanPartiWord1024;     ///< 1024 words: with the marker sector and the partition page
// Six-block layout (0, 1 blank, 2 UPCB 1, 3 UPCB 2, 4 LPCB 1, 5 LPCB 2).
extern const PagePlan kPlanSixSmall8;
extern const PagePlan kPlanSixSmall16;
extern const PagePlan kPlanSixWord1024;       ///< stamped sectors, two map parts
extern const PagePlan kPlanSixWord2048;       ///< as 1024 words, with the EPIA page and UPCB 2
extern const PagePlan kPlanSixHeadLarge;      ///< no stamps; the maps' header sector beside them
extern const PagePlan kPlanSixEmptyMapLarge;  ///< no stamps; the shared empty map beside the maps

}  // namespace xsr
