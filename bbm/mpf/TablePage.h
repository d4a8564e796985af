// The table page builder: one socket's two-bit flash bad block table page
// (the map, signature and version of bbm/FlashBbt) laid out as a scheme's
// TablePageForm record says, then coded with the scheme's code (the codes live
// in ecc/). A scheme that writes such a page states where its parts go and
// which code follows, and calls BuildTablePage; none enters bad blocks or
// places signatures itself.
//
// The partition toolkit, one component a file: settings and checks
// (PartitionTable), maps (PartitionMap), program selection and the refusal
// (ProgramSelection), table blocks (TablePlacement), table pages
// (TablePage over bbm/FlashBbt, UnitTablePage), read-back (TableReadBack).
//
// Contract:
//  - Units: bytes of the page buffer, in the order the device stores them (a
//    controller's units of data and spare bytes interleaved where the form's
//    map layout steps over the spare bytes).
//  - In this order: bytes 0 .. blankBytes - 1 set to 0xFF (the rest of the
//    page keeps what the caller put there: 0xFF or a copy of the image page);
//    the signature block; socket s's listed bad blocks (at most m_blk_bad_max
//    + 1, as the lists hold them) entered as 00 pairs, each only when its map
//    byte lies below mapBytes and inside the page (the form's `entered` told
//    of each, in list order); on 16-bit devices the
//    form's byte exchange; then the form's code over the finished page.
//  - Nothing is read or written at or past pageBytes.
#pragma once

#include <functional>

#include "FlashBbt.h"
#include "PartitionTable.h"

namespace mpf {

using u8 = std::uint8_t;

struct TablePageForm {
    static constexpr u32 kAll = 0xFFFFFFFFu;
    /// How a 16-bit device's words are written (8-bit devices: never exchanged).
    enum class Swap16 : std::uint8_t {
        None,       ///< as built
        Page,       ///< the two bytes of every word of the page exchanged before the code
        Signature,  ///< only the signature block's words exchanged, as the bus stores them
    };

    flash_bbt::PageForm parts;  ///< where the map lies, the signature's byte, the 0xFF bytes after the version
    u32 mapBytes = kAll;        ///< map bytes the table may take (a block past them is left out)
    u32 blankBytes = kAll;      ///< bytes from byte 0 set to 0xFF first (kAll: the whole page)
    Swap16 swap16 = Swap16::None;
    /// The scheme's code, written over the finished page (null: none).
    std::function<void(u8* page, u32 pageBytes)> code;
    /// Told of each bad block entered (socket index, block, its map byte and
    /// that byte's new value), for the schemes that post them (null: none).
    std::function<void(unsigned s, u32 block, u32 at, u8 value)> entered;
};

/// Builds socket s's table page of `form` in `page` (`pageBytes` long) with
/// `signature` (null: none; "Bbt0" main, "1tbB" mirror). False when the
/// signature does not fit the page (the map and the code are written anyway).
bool BuildTablePage(const BadBlockMgr& mgr, unsigned s, u8* page, u32 pageBytes, const TablePageForm& form,
                    const char* signature);

}  // namespace mpf
