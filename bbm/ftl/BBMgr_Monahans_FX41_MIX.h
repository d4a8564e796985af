// "Monahans_FX41_MIX": a device shared by the PXA3xx boot ROM's relocation
// table ("Monahans BBM", built by ID) and a FlashFX Pro 4.1 file system
// ("Datalight FlashFX Pro 4.1", built by ID). Blocks 0 to M - 1 ("MONFX41_MIX:
// Monahans blocks", 6) and the pool at the end (Rm = "MON: Number of Reserved
// blocks", M - 1) are the relocation scheme's, which gets the whole device and
// every bad block (so its pool limits the whole device); blocks M to D - Rm - 1
// are the file system's device, its block b the composite's b + M. The map
// pages carry FF FF 8A 0C 13 0F BB BB in spare bytes 0 to 7; blocks from M on
// are programmed with the device's on-chip ECC.
#pragma once

#include "ftl/CompositeScheme.h"

class BBMgr_Monahans_FX41_MIX : public ftl::CompositeScheme {
public:
    BBMgr_Monahans_FX41_MIX(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                            u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                            u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                            u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_Monahans_FX41_MIX() override;

    /// ONCHIP_ECC_NONE below M, ONCHIP_ECC_EXPECTED from M on.
    u8 QueryExpOnChipECCState(int blk) override;

    u32 m_front_blocks = 6;    ///< M
    u32 m_front_reserved = 5;  ///< Rm

protected:
    void ReadLayout() override;
};
