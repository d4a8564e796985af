// "Datalight FlashFX Pro 4.1": the FlashFX Pro 3.0 layout (reserve area, map
// copies, replacements) with the spare area that the 4.1 layer checks on
// page 0 of both map blocks: a block status byte 0x0F at m_status_pos and the
// software ECC of each 512-byte sector of the map page (DclEccGenerate, three
// bytes) stored twice, at m_ecc1_pos + 3k and m_ecc2_pos + 3k, as far as the
// copies do not overlap. "Hardware ECC" 1 leaves the code to the device (the
// status then goes to byte 3), "FlashFX: Header ECC" 0 leaves the spare all FF.
// The composite schemes build it by unique ID for the rear of a device, so it
// keeps to its parameter record and the host's selection services.
#pragma once

#include "ftl/BBMgrDatalight_v3.h"

class BBMgrDatalight_v41 : public BBMgrDatalight_v3 {
public:
    BBMgrDatalight_v41(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                       u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start,
                       u32 die_area_end, u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    ~BBMgrDatalight_v41() override;

    u16 m_ecc1_pos = 12;    ///< spare byte of the first code copy
    u16 m_ecc2_pos = 8;     ///< spare byte of the second code copy
    u16 m_status_pos = 7;   ///< spare byte of the block status
    u8 m_hw_ecc = 0;        ///< 1: the code is left to the device
    u8 m_header_ecc = 1;    ///< 0: the map pages' spare areas stay all FF
};
