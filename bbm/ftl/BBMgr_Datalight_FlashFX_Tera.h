// "Datalight FlashFX Tera": the dBBM header of FlashFX Pro 3.3 (DbbmHeader.h)
// in the main area of the first page(s) of the image's last logical block, on
// the socket's highest good block, offset 36 naming the good block below it.
// B defaults to (D x 20) / 1024. The header pages' spare areas carry the
// marker 42 64 D9 12 and the block status 0x0F (2048-byte pages: FF at 0,
// status at 1, marker at 2 to 5, C2 C2 at 44; 512-byte pages: marker at 0 to
// 3, status at 4, FF at 5, C2 C2 at 11) and then the complemented NANDCalcSwEcc
// of each 512-byte sector from "ECC store from" (required) on.
#pragma once

#include "ftl/FlashFX33Scheme.h"

class BBMgr_Datalight_FlashFX_Tera : public ftl::FlashFX33Scheme {
public:
    BBMgr_Datalight_FlashFX_Tera(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                                 u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                                 u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                                 u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    ~BBMgr_Datalight_FlashFX_Tera() override;

    u32 m_ECCStoreFrom_Byte = 32;  ///< spare byte where the sector codes start
};
