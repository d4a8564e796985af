// "Qualcomm V2.1 FlashFXPro 4": a Qualcomm multi-partition device ("Qualcomm
// Multiple Partition v2.1", built by ID for the whole device) whose last
// partition, from F = "QMP Partition <N - 1> Start", holds a FlashFX Pro 4.1
// file system ("Datalight FlashFX Pro 4.1", built by ID for blocks F to D - 1,
// its block b the composite's b + F). With a data offset of Od blocks ("QMP
// Data Offset") the file system's user data stand Od image blocks further on:
// logical F + Od is its block 0; its two map blocks are logical N210 + F - 2
// and N210 + F - 1. Bad blocks below F go to the partition scheme alone, the
// others to the file system alone. The map pages carry FF FF 8A 0C 13 0F BB BB
// in spare bytes 0 to 7.
#pragma once

#include "ftl/CompositeScheme.h"

class BBMgr_QualcommMPF_21_FX4 : public ftl::CompositeScheme {
public:
    BBMgr_QualcommMPF_21_FX4(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                             u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                             u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                             u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_QualcommMPF_21_FX4() override;

    u32 m_FXstartBlock = 0;        ///< F
    u32 m_data_offset = 0;         ///< "QMP Data Offset" in bytes
    u32 m_data_offset_blocks = 0;  ///< Od

protected:
    void ReadLayout() override;
};
