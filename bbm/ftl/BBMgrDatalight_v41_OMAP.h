// "FlashFX Pro 4.1 with OMAP": the FlashFX Pro 3.0 layout for OMAP targets
// whose controller checks its own on-chip ECC from a given block on. Blocks
// below "OMAP ECC Block Cnt" (4) are programmed and verified with their spare
// areas, the later ones with the device's on-chip ECC expected (the engine
// then leaves their spare areas out of the verify and off the streaming path).
// Page 0 of each map block carries spare byte 3 = 0x00 in the flash layer's
// byte order; "ECC store from" (where the target's code starts) is only
// reported.
#pragma once

#include "ftl/BBMgrDatalight_v3.h"

class BBMgrDatalight_v41_OMAP : public BBMgrDatalight_v3 {
public:
    BBMgrDatalight_v41_OMAP(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                            u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                            u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                            u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    /// ONCHIP_ECC_NONE below m_omap_ecc_blocks, ONCHIP_ECC_EXPECTED from there on.
    u8 QueryExpOnChipECCState(int blk) override;
    ~BBMgrDatalight_v41_OMAP() override;

    u32 m_ecc_pos = 2;           ///< spare byte where the target's code starts (reported)
    u32 m_omap_ecc_blocks = 4;   ///< blocks from 0 programmed without the on-chip ECC
};
