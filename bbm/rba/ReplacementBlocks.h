// Finding replacement blocks in a socket's bad block list: the steps that the
// reserved-area schemes share when they hand out the good blocks of an area
// one after another (upward from an area's start, downward from its top).
// The lists are the framework's: entries ascending by bad_blk, as the engine
// reports bad blocks in ascending order.
#pragma once

#include <cstdint>

#include "BadBlockMgr.h"

namespace rba {

/// No block: nothing found inside the bounds, or a block left unmapped.
inline constexpr std::uint32_t kNoReplacement = 0xFFFFFFFFu;

enum class Toward : std::uint8_t { Up, Down };

/// Whether `blk` is one of the n listed blocks.
bool Listed(const BadBlockMgr::BadBlkTable* list, std::uint32_t n, std::uint32_t blk);

/// The first block from `from` on (itself included), stepping in `dir`, that is
/// not listed and lies in [lo, hi); kNoReplacement when the walk leaves the
/// bounds first.
std::uint32_t NextUnlisted(const BadBlockMgr::BadBlkTable* list, std::uint32_t n, std::uint32_t from, Toward dir,
                           std::uint32_t lo, std::uint32_t hi);

/// The (k + 1)-th unlisted block counted from `from` (itself included) in
/// `dir`, inside [lo, hi); kNoReplacement when there are fewer.
std::uint32_t NthUnlisted(const BadBlockMgr::BadBlkTable* list, std::uint32_t n, std::uint32_t k, std::uint32_t from,
                          Toward dir, std::uint32_t lo, std::uint32_t hi);

}  // namespace rba
