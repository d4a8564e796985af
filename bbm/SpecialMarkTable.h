// The special bad-block-mark pattern that a scheme hands the engine's bad block
// scan (GetSpecialBBmark): one 16-bit code per spare word from spare word 0, the
// last one SPBBMARK_END. Schemes take it from host memory in Initialize and give
// it back in their destructor; what differs between them is which spare words
// carry a compare code on each bus width, described by a MarkWords record.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include "BadBlockMgr.h"

namespace bbm_mark {

/// The spare words that carry `code` on one bus width: a braced list of them
/// (which lives as long as the call it is written in) or an array.
struct MarkWords {
    MarkWords(std::uint16_t c, std::initializer_list<std::uint32_t> w) : code(c), words(w.begin(), w.size()) {}
    MarkWords(std::uint16_t c, std::span<const std::uint32_t> w) : code(c), words(w) {}
    std::uint16_t code;
    std::span<const std::uint32_t> words;
};

/// A pattern of `codes` entries from host memory, every entry SPBBMARK_SKIP and
/// the last SPBBMARK_END. Null when `codes` is 0 or the host has no memory (the
/// latter raises 553 with a clear text, `line` and `file`).
std::uint16_t* NewMarkTable(BadBlockMgr& mgr, std::uint32_t codes, std::uint16_t line, const char* file);

/// Writes the codes of the device's bus width: `on8` for 8 bits, `on16` for 16;
/// any other width raises 553 "device data width specified niether 16 nor 8!?"
/// and leaves the pattern as it is. A word at or past the end code is left out:
/// the pattern always ends where its length says.
void WriteMarkCodes(BadBlockMgr& mgr, std::uint16_t* table, std::uint32_t codes, const MarkWords& on8,
                    const MarkWords& on16, std::uint16_t line, const char* file);

/// Returns the pattern to host memory (nothing when null) and clears the pointer.
void FreeMarkTable(BadBlockMgr& mgr, std::uint16_t*& table);

}  // namespace bbm_mark
