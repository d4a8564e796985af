// The skip placement that the skip family shares: logical block n of the image
// goes to a socket's (n+1)-th good block, counted from a start block.
//
// Several scheme classes of the family do not derive from BBMgr_Skip but place
// the image the same way; they all call these helpers, naming their own source
// file for the errors they raise.
#pragma once

#include <cstdint>

#include "BadBlockMgr.h"

namespace bbm_skip {

/// Logical blocks of a plain skip scheme: the image, but never more than the
/// device holds when the worst allowed number of bad blocks is kept free at the
/// top (unsigned arithmetic, as every skip scheme has always computed it).
inline std::uint32_t SkipLogicalBlocks(const BadBlockMgr& mgr) {
    const std::uint32_t room = mgr.m_dev_blocks - mgr.m_blk_bad_max;
    return mgr.m_img_blocks < room ? mgr.m_img_blocks : room;
}

/// The skip translation: fills all four entries of `phys`. Per socket index, p
/// starts at `log` and the lower bound b at `start`; the listed bad blocks in
/// [b, p] are counted, b moves to p + 1 and p grows by the count, until a window
/// holds no listed bad block. Bad blocks below `start` are never skipped, so
/// logical blocks below `start` keep their number. A result at or beyond the
/// device raises error 40 (no text) with `file` for that socket, whether the
/// socket is active or not; the entry keeps the result and the next socket
/// follows.
void SkipTranslate(BadBlockMgr& mgr, std::uint32_t log, std::uint32_t* phys, std::uint32_t start,
                   const char* file);

/// The translation of the schemes whose targets boot from block 0: logical
/// block 0 is physical block 0 on every socket (no bad block looked at, no range
/// check); every other block is SkipTranslate from `start`.
void SkipTranslateBlock0Fixed(BadBlockMgr& mgr, std::uint32_t log, std::uint32_t* phys, std::uint32_t start,
                              const char* file);

}  // namespace bbm_skip
