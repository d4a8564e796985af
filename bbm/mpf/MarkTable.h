// The special bad-block-mark table that partition schemes hand to the engine's
// bad block scan (GetSpecialBBmark): one 16-bit code per spare word from spare
// word 0 (SPBBMARK_E), the last entry always SPBBMARK_END.
//
// Contract:
//  - create(codes) takes `codes` entries from host memory (the framework's
//    NewMarkTable): all SPBBMARK_SKIP, the last SPBBMARK_END. A host without
//    memory: error 553, no table. The table goes back to the host when the
//    object is destroyed.
//  - set(entry, code) never writes the end entry or past it: such an entry is
//    refused (false, nothing written).
//  - ApplyMarkSettings is the template most schemes share: the default mark
//    (entry 0, and entry 5 on 512-byte pages) and the operator's own position
//    from "Special BB Mark Valid", "Bad Block Marker Offset" and "Bad Block Mark
//    Masks" (optional settings, 0 when absent). An offset without room in the
//    table (at or past the end entry) is refused with 553: the table keeps its
//    default marks only.
//  - Errors go through the host with the caller's file name.
#pragma once

#include <cstdint>

#include "PartitionTable.h"

namespace mpf {


class MarkTable {
public:
    MarkTable() = default;
    MarkTable(const MarkTable&) = delete;
    MarkTable& operator=(const MarkTable&) = delete;
    ~MarkTable() { reset(); }

    /// Builds the empty table (once: a table already built is kept). False
    /// after error 553 when the host has no memory.
    bool create(BadBlockMgr& mgr, u32 codes, const char* file);
    bool built() const { return m_codes != nullptr; }
    u16* codes() const { return m_codes; }
    u32 size() const { return m_size; }
    /// Sets one entry; false (nothing written) for the end entry or past it.
    bool set(u32 entry, u16 code);
    /// Gives the table back to the host.
    void reset();

private:
    BadBlockMgr* m_mgr = nullptr;
    u16* m_codes = nullptr;
    u32 m_size = 0;
};

/// Entries of a table with one code per spare byte of this device's pages.
/// Main areas of 512, 2048, 4096 and 8192 bytes are served; any other raises
/// 553 "Page Size is not supported" and answers 0.
u32 SpareByteCodes(BadBlockMgr& mgr, const char* file);

/// The shared template (see the contract). `table` must be built. Without
/// `masks` the template leaves "Bad Block Mark Masks" out (not read; 16-bit
/// devices keep the word code).
void ApplyMarkSettings(BadBlockMgr& mgr, MarkTable& table, const char* file, bool masks = true);

/// A table whose compare codes reach past the page's spare words would have the
/// engine read beyond the spare area: such a table is given back to the host and
/// 553 raised, naming the entry. True when the table (or its absence) is sound.
bool CheckMarksInSpare(BadBlockMgr& mgr, MarkTable& table, const char* file);

/// The mark code of a whole device word: SPBBMARK_LOW_AND on 8-bit devices,
/// SPBBMARK_WORD_AND on 16-bit ones. Any other width raises 553 "device data
/// width specified niether 16 nor 8!?" and answers SPBBMARK_SKIP.
u16 WordMarkCode(BadBlockMgr& mgr, const char* file);

}  // namespace mpf
