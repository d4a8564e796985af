// "1000 Logical Block Skip": zones of 1024 physical blocks holding 1000 logical
// blocks each, bad blocks skipped inside a zone only; zone 0 holds one logical
// block more (logical 0 to 1000). A socket with more than 22 bad blocks in a
// zone is refused, so every logical block finds a good block in its own zone.
#pragma once

#include "BadBlockMgr.h"

class BBMgr_1000_Logical_Block_Skip : public BadBlockMgr {
public:
    /// The base constructor, the zone count, then "Bad Block Marker Offset"
    /// (value 1 on 2048-word pages: mark offset 53).
    BBMgr_1000_Logical_Block_Skip(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                                  u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                                  u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                                  u32 bbmark_offset);

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    /// Refuses a device without a whole zone (553), then the base initialisation.
    void Initialize() override;
    /// The zone translation.
    void BlockNumTranslate(u32 log, u32* phys) override;
    /// 1000 logical blocks per zone plus one, at most the image.
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    /// The base checks, then the per-zone limit.
    int BadBlocksReadNotify() override;
    ~BBMgr_1000_Logical_Block_Skip() override;

    /// Bad blocks a zone may hold.
    static constexpr u32 kZoneBadLimit = 22;
    u16 m_zone_count;  ///< whole zones of 1024 blocks
};
