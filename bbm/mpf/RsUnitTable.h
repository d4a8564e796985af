// The flash bad block table page of the i.MX NAND flash controllers that keep
// a 4-symbol-correcting Reed-Solomon code over GF(2^9) in each 528-byte unit
// (ecc/NfcReedSolomon): the unit table page of UnitTablePage.h with the
// signature block and the parity of an empty table as the controller has them,
// the parity of the units holding the map, and the check of a page read back.
// Shared by every scheme that writes or reads this page.
#pragma once

#include "UnitTablePage.h"

namespace mpf::rs_unit_table {

/// Unit 0's spare bytes of a table without bad blocks: signature, version 0x01,
/// 0xFF 0xFF and the unit's parity, for the main ("Bbt0") and the mirror ("1tbB").
extern const u8 kEmptyMain[16];
extern const u8 kEmptyMirror[16];
/// Where unit 0's parity begins (unit u's at u x 528 + kParityAt).
constexpr u32 kParityAt = unit_table::kCodeAt;

/// Writes unit 0's spare bytes of an empty main or mirror table.
void Sign(u8* page, bool main);
/// The code's self-test on a signed page: the stored parity of unit 0 and the
/// parity computed over it; answers the 9 bytes compared.
u32 SelfTest(const u8* page, u8* stored, u8* computed);
/// Writes the parity of units 0 .. units - 1 of the page, each at its unit byte
/// kParityAt (the caller keeps units x 528 within the page).
void Code(u8* page, u32 units);
/// The read-back check (ReadBackForm::check): each unit that holds map bytes
/// corrected by its parity (up to two flipped bits), -1 when one fails.
int Check(const BadBlockMgr& mgr, u8* page, u32 bytes);
/// The steps of UnitTablePage's builder for this page: sign, self-test and the
/// code of `units` units; `added` is left to the scheme.
UnitTableSteps Steps(u32 units);

}  // namespace mpf::rs_unit_table
