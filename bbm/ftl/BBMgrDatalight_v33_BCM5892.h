// "FlashFX Pro 3.3 with BCM5892": the FlashFX Pro 3.3 layout for a Broadcom
// BCM5892 target whose boot code checks the spare area of the header pages:
// a block status 0x0F and the marker 42 64 D9 12 (2048-byte pages: byte 1 and
// bytes 2 to 5; 512-byte pages: byte 4 and bytes 0 to 3), the complemented
// NANDCalcSwEcc of each 512-byte sector from "ECC store from" (32, or 8 on
// 512-byte pages) on, and two bytes of the same code over the spare bytes
// before them (0 to 31, or 0 to 7). Other spare bytes are the image's.
#pragma once

#include "ftl/BBMgrDatalight_v33.h"

class BBMgrDatalight_v33_BCM5892 : public BBMgrDatalight_v33 {
public:
    BBMgrDatalight_v33_BCM5892(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                               u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                               u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                               u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    ~BBMgrDatalight_v33_BCM5892() override;

    u32 m_ecc_pos = 32;  ///< spare byte where the sector codes start
};
