// "MPF - Davinci": "MPF IECC" with a boot area at the start of the device for a
// boot loader that cannot skip bad blocks. The first two partitions are mapped
// block for block: a bad block there is not skipped but left unprogrammed on
// its socket (it translates to no block there, and below "Kernel Block #", 50
// when absent, its pages are left out of the socket's data), and such a partition
// fails a socket only when it holds no good block. Page 0 of block 1, where the
// image carries its boot loader, must show the loader's signature. No on-chip
// error correction is expected anywhere and no table is looked for.
#pragma once

#include "BBMgr_MPF_IECC.h"

class BBMgr_MPF_DaVinci : public BBMgr_MPF_IECC {
public:
    BBMgr_MPF_DaVinci(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                      u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                      u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                      u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    int GetNumBlocksPreProg() override { return 0; }
    bool BBMDisturbBlankCheck() override { return true; }
    int BB_TableQueryPage(int, int&, int&) override { return 0; }
    u8 QueryExpOnChipECCState(int) override { return ONCHIP_ECC_NONE; }
    ~BBMgr_MPF_DaVinci() override;

    /// "Kernel Block #": the boot area ends below it.
    u32 kernelBlock() const { return m_ieccStart; }
    /// The boot loader's signature test on bytes 1 to 3 of an image page: it
    /// fails only when all three are non-zero and none is its signature byte.
    static bool SignatureOk(const u8* page);

protected:
    void PrintMappedBlocks(unsigned s) override;

private:
    /// Lays the boot partitions (j 0 and 1) block for block, testing that they hold a good block.
    void WalkBoot(unsigned s, u32 j, const mpf::Partition& p, u32* map);
};
