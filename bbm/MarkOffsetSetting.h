// The setting "Bad Block Marker Offset" as the schemes that know one fixed mark
// position for 2048-word pages read it: value 1 moves the engine's bad block mark
// to that position; any other value, or none, leaves the scheme without an offset.
#pragma once

#include <cstdint>

class BadBlockMgr;

/// Value 1 with 2048 main-area words per page sets m_bbmark_offset to `offset2048`;
/// value 1 with any other page size raises 553 "Invalid setting for "BB Marker
/// Offset"" (with `line` and `file`) and keeps the offset at what it was.
void MarkOffsetFromSetting(BadBlockMgr& mgr, std::uint32_t offset2048, std::uint16_t line, const char* file);
