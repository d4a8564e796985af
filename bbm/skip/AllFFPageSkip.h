// The all-0xFF page skip: while the host programs, an image page whose every
// byte, main and spare area, is 0xFF is left out. Multi-level-cell targets tell
// an erased page from one programmed with 0xFF (the cells of a programmed page
// are disturbed, and a later program of it is a second program), so such a page
// must stay truly erased. Verify, blank check and read still see the page: the
// erased device page compares equal to it.
#pragma once

#include <cstdint>

class FlashProgAPI;

namespace bbm_skip {

/// To follow a PageDataGet that answered DATA_MODE_GANG: when the host's current
/// operation is a program (CurOpPtrGet answers HostOp::PROGRAM) and data[0] points at
/// `pageBytes` bytes that are all 0xFF, clears all four data pointers, writes
/// "Page Skip on Blk = %d, Page = %d\n" (logical block, page) to the debug text
/// service and answers true. Otherwise leaves the pointers and answers false.
bool SkipAllFFPage(FlashProgAPI& host, std::uint32_t blk, std::uint32_t page, std::uint32_t pageBytes,
                   std::uint8_t** data);

}  // namespace bbm_skip
