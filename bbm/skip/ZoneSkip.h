// Skip placement in zones of 1024 physical blocks that hold 1000 logical blocks
// each, as targets that see the device in such zones expect: bad blocks are
// skipped inside a zone only, so a bad block in one zone never moves a block of
// the next. The two schemes of the family differ in whether logical block 0 is
// an extra block of zone 0 and in how many bad blocks a zone may hold.
#pragma once

#include <cstdint>

#include "BadBlockMgr.h"

namespace bbm_skip {

inline constexpr std::uint32_t kZoneBlocks = 1024;   ///< physical blocks of a zone
inline constexpr std::uint32_t kZoneLogical = 1000;  ///< logical blocks of a zone

/// One scheme of the family.
struct ZoneForm {
    bool extraBlock0;  ///< zone 0 holds logical 0 to 1000 (1001 blocks), zone z >= 1 holds 1000z + 1 to 1000z + 1000
    const char* file;  ///< the file its errors name
};

/// Logical blocks of `zones` whole zones (plus logical 0 with the extra block),
/// at most the image. A partial last zone of a device whose block count is not a
/// multiple of 1024 holds none; a device without a whole zone holds none.
std::uint32_t ZoneLogicalBlocks(const BadBlockMgr& mgr, std::uint32_t zones, const ZoneForm& form);

/// The zone translation: the logical block's zone and first candidate, then per
/// socket the skip loop from the zone's first block. A result at or past the
/// device raises error 40 (no text) for that socket.
void ZoneTranslate(BadBlockMgr& mgr, std::uint32_t log, std::uint32_t* phys, const ZoneForm& form);

/// Per socket (active or not), zone by zone: at the first zone with more than
/// `limit` listed bad blocks, posts "Too many bad blocks in DUT%d (Zone %d: %d
/// blks)" (socket index + 1, zone, count) and fails the socket with
/// SocketFailReport(READ, 1 << s, 0, 1). Answers 1 when a report was answered
/// false, else 0.
int ZoneCheck(BadBlockMgr& mgr, std::uint32_t zones, std::uint32_t limit);

}  // namespace bbm_skip
