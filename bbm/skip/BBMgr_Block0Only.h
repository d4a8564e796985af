// "Block 0 Only": programs the image's first block and leaves the rest of the
// device alone. Initialize selects block 0 for programming and takes blocks 1
// to m_dev_blocks - 2 out of the job's program selection; what stays selected
// is placed with the plain skip from block 0.
//
// The logical bound covers the whole device (no reserve for bad blocks) and the
// last block keeps the host's selection: when the host has it selected and a
// socket has a bad block below it, its translation runs off the device and
// raises error 40 during the job. Targets of this scheme rely on that bound, so
// it stays as it is.
#pragma once

#include "BBMgr_Skip.h"

class BBMgr_Block0OnlyType : public BBMgr_Skip {
public:
    BBMgr_Block0OnlyType(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                         u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                         u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                         u32 bbmark_offset);

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    /// min(m_dev_blocks, m_img_blocks): no blocks kept in reserve.
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    ~BBMgr_Block0OnlyType() override;
};
