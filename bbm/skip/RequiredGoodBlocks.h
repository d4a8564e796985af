// Skip placement for targets that need a range of blocks intact: a device with
// a bad block inside the range is refused while the engine hands over the
// power-up scan's bad blocks, block by block and socket by socket, before any
// block is translated. The schemes differ only in where the range comes from,
// their mark pattern and the class name in their texts; this is the rest.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "BadBlockMgr.h"

namespace bbm_skip {

/// What one scheme of the family names in its texts and errors.
struct RequiredGoodForm {
    const char* className;  ///< starts the refusal text: "<className>::ReportBadBlock() ERROR: ..."
    const char* file;       ///< the file its errors name
};

/// ReportBadBlock of the family. Each socket of `sktMask` is judged on its own:
/// `blk` inside [start, start + size) fails the socket (debug text, then
/// SocketFailReport(READ, 1 << s, (blk << 12) + 0x800, 0)) and is not listed;
/// otherwise it is listed as the base lists it, but not counted among the bad
/// blocks found. Answers 1 when a failure report was answered false, else 0.
/// Before Initialize it raises 32 "not intialized" and lists nothing.
int ReportRequiredGood(BadBlockMgr& mgr, const RequiredGoodForm& form, std::uint32_t start, std::uint32_t size,
                       std::uint16_t sktMask, std::uint32_t blk);

/// The family's mark pattern: one code per spare word, every one skipped but the
/// words that `on8` (8-bit bus) or spare word 0 (16-bit bus, whole word) name,
/// the last the end code, built into `table` when it is null (it stays null when
/// the host has no memory). The table is the scheme's before any code is
/// written, so an error that ends the call leaves nothing unowned.
void RequiredGoodMarkTable(BadBlockMgr& mgr, const RequiredGoodForm& form, std::uint16_t*& table,
                           std::uint16_t code8, std::initializer_list<std::uint32_t> on8);

}  // namespace bbm_skip
