// "PAN No Map style": the target's boot code reads a fixed boot area of N
// blocks at the start of the device; its last R blocks are a reserve. The image
// fills the first N - R blocks, each on its own block, except that a bad block
// of that data part is replaced by a reserve block taken from the top of the
// boot area downward (the first bad data block gets the highest good reserve
// block, the next one the next lower good one). Nothing outside the boot area
// is programmed and no map is written: the target repeats the same rule.
//
// N and R follow from the page size and pages per block (findNumBootBlocks);
// this device (2048-byte pages, 64 pages per block) has N = 512, R = 32.
// For a geometry that the table lacks the scheme has no boot area: it programs
// nothing and its translation answers no block.
#pragma once

#include <vector>

#include "BadBlockMgr.h"

class BBMgrPAN_No_Map : public BadBlockMgr {
public:
    /// One row of findNumBootBlocks.
    struct BootArea {
        u32 mainWords, pagesPerBlock, blocks, reserve;
    };
    static const BootArea findNumBootBlocks[3];
    /// What the translation answers for a block it has no place for.
    static constexpr u32 kNoBlock = 0xFFFFFFFFu;

    /// The base constructor, then N and R from the table (error 40 when the
    /// geometry is not in it) and identity maps of N entries.
    BBMgrPAN_No_Map(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                    u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start,
                    u32 die_area_end, u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    /// The base initialisation; the reserve and every block above the boot area
    /// leave the program selection (no commit).
    void Initialize() override;
    /// phys[s] = map[s][log] (kNoBlock beyond the maps).
    void BlockNumTranslate(u32 log, u32* phys) override;
    /// min(m_img_blocks, N - R).
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    /// The base checks, a failure for a socket with more bad blocks than R, and
    /// the replacement maps (built whatever the checks answered).
    int BadBlocksReadNotify() override;
    ~BBMgrPAN_No_Map() override;

    u32 N = 0;  ///< blocks of the boot area
    u32 R = 0;  ///< reserve blocks at its top

private:
    void BuildMap(u32 s);
    std::vector<u32> m_map[MAX_SOCKET_NUM];
};
