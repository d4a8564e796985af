// The two spare-area layouts of the MediaTek file-system targets, which every
// page that the MediaTek schemes build ends with.
//
// A large page is one of 2048 main bytes (four 512-byte sectors, a spare area
// of at least 64 bytes); any other page counts as one sector (a spare area of at
// least 16 bytes). The spare already holds the image's bytes: only the bytes
// named below change.
//
// Layout 1 (SetSpareAreaValues):
//   large, flag clear: GetECCVal of sector i at spare 44 + 4i .. 47 + 4i, then the sum;
//   large, flag set:   GetECCVal of sector i (i below fsSectors) at 8 + 16i .. 11 + 16i,
//                      the value (32 bits) at 4..7 when writeValue;
//   small, flag clear: GetECCVal at 8..11, then the sum;
//   small, flag set:   GetECCVal at 0..3, the value at 12..15 when writeValue.
//   The sum: the spare bytes but the last two as little-endian 16-bit words,
//   added modulo 65536 after the codes are in place, little-endian in the last two.
// Layout 2 (SetSpareAreaValues_Ver2), for sector i (large: i below 4, or below
// fsSectors with the flag; small: the one sector, i = 0): at 16i + 8
// make_ecc_256_ECC2 of the sector's first 256 bytes, then of its second; with
// the flag also make_ecc_8_ECC2 of spare 16i .. 16i + 7 at 16i + 14. No sum, no value.
//
// The targets differ in what the flag covers: the file-transfer layouts code
// two sectors of a flagged large page and always write the value, the WCT
// layouts code all four and leave the value out under FMD 5.
#pragma once

#include <cstdint>

namespace mtk {

using u8 = std::uint8_t;
using u32 = std::uint32_t;

struct SpareForm {
    u32 fsSectors = 2;       ///< sectors of a flagged large page that get codes
    bool writeValue = true;  ///< layout 1 with the flag writes the value
};

bool IsLargePage(u32 mainBytes);
/// Whether a page of this geometry holds the layouts: a main area of at least
/// one sector and a spare of 64 bytes (large page) or 16 (any other).
bool LayoutFits(u32 mainBytes, u32 spareBytes);

void SetSpareAreaValues(const u8* main, u8* spare, u32 mainBytes, u32 spareBytes, bool fs, u32 value,
                        const SpareForm& form);
void SetSpareAreaValues_Ver2(const u8* main, u8* spare, u32 mainBytes, bool fs, const SpareForm& form);

}  // namespace mtk
