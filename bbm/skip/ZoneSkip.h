// Skip placement in zones of 1024 physical blocks that hold 1000 logical blocks
// each, as targets that see the device in such zones expect: bad blocks are
// skipped inside a zone only, so a bad block in one zone never moves a block of
// the next. The two schemes of the family differ in whether logical block 0 is
// an extra block of zone 0 and in how many bad blocks a zone may hold.
#pragma once

#include <cstdint>

#include "PlainSkip.h"

namespace bbm_skip {

inline constexpr std::uint32_t kZoneBlocks = 1024;   ///< physical blocks of a zone
inline constexpr std::uint32_t kZoneLogical = 1000;  ///< logical blocks of a zone

/// One scheme of the family.
struct ZoneForm {
    bool extraBlock0;        ///< zone 0 holds logical 0 to 1000, zone z >= 1 holds 1000z + 1 to 1000z + 1000
    std::uint32_t badLimit;  ///< bad blocks a zone may hold
};

/// Logical blocks of `zones` whole zones (plus logical 0 with the extra block),
/// at most the image. A partial last zone of a device whose block count is not a
/// multiple of 1024 holds none; a device without a whole zone holds none.
std::uint32_t ZoneLogicalBlocks(const BadBlockMgr& mgr, std::uint32_t zones, const ZoneForm& form);

/// The zone translation: the logical block's zone and first candidate, then per
/// socket the skip loop from the zone's first block. A result at or past the
/// device raises error 40 (no text) for that socket.
void ZoneTranslate(BadBlockMgr& mgr, std::uint32_t log, std::uint32_t* phys, const ZoneForm& form,
                   const char* file);

/// Per socket (active or not), zone by zone: at the first zone with more than
/// `limit` listed bad blocks, posts "Too many bad blocks in DUT%d (Zone %d: %d
/// blks)" (socket index + 1, zone, count) and fails the socket with
/// SocketFailReport(READ, 1 << s, 0, 1). Answers 1 when a report was answered
/// false, else 0.
int ZoneCheck(BadBlockMgr& mgr, std::uint32_t zones, std::uint32_t limit);

template <class Derived, const SkipClass& Class, const ZoneForm& Form>
class ZoneSkipScheme : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<Derived>(params); }

    /// The zone count; a device without a whole zone raises 553; then the base
    /// initialisation.
    void Initialize() override {
        m_zone_count = static_cast<u16>(m_dev_blocks / kZoneBlocks);
        if (m_zone_count == 0) {
            m_prog_api_p->ErrorThrow(553, __LINE__, Class.file,
                                     "Device does not contain the correct number of blocks for this method");
        }
        BadBlockMgr::Initialize();
    }
    /// The zone translation.
    void BlockNumTranslate(u32 log, u32* phys) override { ZoneTranslate(*this, log, phys, Form, Class.file); }
    u32 NumBlocksProgGet() override { return ZoneLogicalBlocks(*this, m_zone_count, Form); }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    /// The base checks (a non-zero answer is answered at once), then the zone limit.
    int BadBlocksReadNotify() override {
        const int base = BadBlockMgr::BadBlocksReadNotify();
        return base != 0 ? base : ZoneCheck(*this, m_zone_count, Form.badLimit);
    }
    ~ZoneSkipScheme() override { bbmgr_platform::DebugText("%s", Class.dtorLine); }

    u16 m_zone_count = 0;  ///< whole zones of 1024 blocks
};

}  // namespace bbm_skip
