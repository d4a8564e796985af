// The setting "Bad Block Marker Offset" as the schemes that know fixed mark
// positions for one page size read it: each value the scheme knows moves the
// engine's bad block mark to its position (for the schemes with one position on
// 2048-word pages, value 1); any other value, or none, leaves the offset as it is.
#pragma once

#include <cstdint>
#include <initializer_list>

class BadBlockMgr;

/// Value 1 with 2048 main-area words per page sets m_bbmark_offset to `offset2048`;
/// value 1 with any other page size raises 553 "Invalid setting for "BB Marker
/// Offset"" (with `line` and `file`) and keeps the offset at what it was.
void MarkOffsetFromSetting(BadBlockMgr& mgr, std::uint32_t offset2048, std::uint16_t line, const char* file);

/// A value of the setting and the mark offset it stands for.
struct MarkOffsetChoice {
    std::uint32_t value;
    std::uint32_t offset;
};

/// A value among `choices` with `pageWords` main-area words per page sets
/// m_bbmark_offset to its offset; such a value with any other page size raises
/// 553 "Invalid setting for "BB Marker Offset"" and keeps the offset.
void MarkOffsetFromSetting(BadBlockMgr& mgr, std::uint32_t pageWords, std::initializer_list<MarkOffsetChoice> choices,
                           std::uint16_t line, const char* file);
