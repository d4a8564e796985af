// "1000 Logical Block Skip 2.0": zones of 1024 physical blocks holding exactly
// 1000 logical blocks each, bad blocks skipped inside a zone only. A zone with
// more bad blocks than its 24 spare blocks cannot hold its logical blocks (its
// last ones would land on the next zone's blocks, which that zone's own logical
// blocks use too), so such a socket is refused as "1000 Logical Block Skip"
// refuses one over its limit.
#pragma once

#include "BadBlockMgr.h"

class BBMgr_2_1000_LogBlock_Skip : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    /// The zone count; refuses a device without a whole zone (553); then the
    /// base initialisation.
    void Initialize() override;
    /// The zone translation.
    void BlockNumTranslate(u32 log, u32* phys) override;
    /// 1000 logical blocks per zone, at most the image.
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    /// The base checks, then no zone over its spare blocks.
    int BadBlocksReadNotify() override;
    ~BBMgr_2_1000_LogBlock_Skip() override;

    /// Bad blocks a zone may hold: its spare blocks.
    static constexpr u32 kZoneBadLimit = 24;
    u16 m_zone_count = 0;  ///< whole zones of 1024 blocks (set by Initialize)
};
