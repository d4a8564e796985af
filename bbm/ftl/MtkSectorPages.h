// The 528-byte sector pages of the MediaTek V310 targets. The image holds a
// page as main bytes then spare bytes; the device holds it in sectors of 528
// bytes: sector i = main bytes 512i .. 512i + 511, then spare bytes 16i ..
// 16i + 15, with the 4-bit BCH parity of the sector's bytes 0 .. 519 in its
// bytes 520 .. 526 (BchMtkSector.h). Bytes after the last whole sector are
// 0xFF.
#pragma once

#include "MtkCommon.h"

namespace mtk {

inline constexpr u32 kSectorBytes = 528;
inline constexpr u32 kSectorMain = 512;
inline constexpr u32 kSectorSpare = 16;

/// Sectors of a full page (whole ones only).
inline u32 SectorCount(u32 fullBytes) { return fullBytes / kSectorBytes; }
/// Whether every sector finds its 512 main and 16 spare bytes in the image page.
bool SectorsFit(u32 mainBytes, u32 spareBytes);

/// The device page of an image page (both full pages of mainBytes + spareBytes).
void ConvertFormat(u8* device, const u8* image, u32 mainBytes, u32 spareBytes);

/// Computes the parity of every sector of a device page; `wide`: the page holds
/// 16-bit device words high byte first, and the code is over the words' bytes
/// in the target's (little-endian) order.
void SealSectors(u8* device, u32 fullBytes, bool wide);

/// The remark page of the dummy block: all 0xFF, `text` (below 512 bytes) from
/// byte 0 and `bi` at bytes 512..513, little-endian on 8-bit devices, as the
/// device word on 16-bit devices (the text's byte pairs exchanged with it).
void PutRemarkPage(u8* device, u32 fullBytes, const char* text, u32 textLen, u16 bi, bool wide);

}  // namespace mtk
