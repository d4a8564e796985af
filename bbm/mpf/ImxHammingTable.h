// The flash bad block table page of the i.MX NAND flash controllers that
// protect it with their Hamming-style codes (ecc/Imx31Ecc): with n = m_page_size
// / 4, the two-bit map from byte 0 (at most n bytes), the signature block at
// byte n ("Bbt0" or "1tbB", version 0x01, one 0xFF), the code of bytes 0..511
// at n + 6 .. n + 8 and the code of the signature's first three bytes at n + 9,
// n + 10; on 16-bit devices the page's bytes are exchanged word by word before
// the codes. The page form, its read-back form and the check of a page read
// back, shared by every scheme that writes or reads this page.
#pragma once

#include "TablePage.h"
#include "TableReadBack.h"

namespace mpf::imx_hamming_table {

/// Bytes the page needs beyond byte n (signature block and codes).
constexpr u32 kTail = 11;

/// The page's form on this device: the map area of n bytes from byte 0
/// blanked first (the rest keeps what the caller put there), the codes last.
TablePageForm PageForm(const BadBlockMgr& mgr);
/// Whether this device's pages hold the page (n at least 512, and room for its tail).
bool Fits(const BadBlockMgr& mgr);
/// The read-back check (ReadBackForm::check): each code corrects one flipped
/// bit of what it covers; -1 when either fails.
int Check(const BadBlockMgr& mgr, u8* page, u32 bytes);
/// The read-back of these tables: the signature at n, the map from byte 0, the
/// page's codes checked, the own-block rule by level; `mirror`: a mirror
/// serves a socket whose main tables failed.
ReadBackForm ReadBack(const char* file, bool mirror);

}  // namespace mpf::imx_hamming_table
