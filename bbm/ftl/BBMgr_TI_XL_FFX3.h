// "TI X-Loader and FFX3.0": TI targets that boot an X-Loader image (image 1)
// and a second image (image 2) from the start of the device and keep a
// FlashFX 3.0 file system behind them. Each image lies in its own partition,
// skipping that socket's bad blocks, with padding blocks behind it to absorb
// them (the padding is not programmed); the FFX partition runs from "TI
// Partition: FS Image Start Block" to the end of the device and carries the
// FlashFX 3.0 reserve area, replacements and two map pages with
// partition-relative values: P = the partition's blocks, R = 3P / 128 its
// reserve (which must be the engine's "BB: max allowed"), P - R blocks below
// the reserve, the block size as page bytes x pages cut to 16 bits, and each
// replacement entry (bad block - partition start) with odd parity in bit 31.
// The map copies and replacements come from the walk from the top; bad blocks
// in front of the partition get no replacement (the images skip them).
#pragma once

#include "ftl/FlashFX3Scheme.h"
#include "mpf/HostArray.h"

class BBMgr_TI_XL_FFX3 : public ftl::FlashFX3Scheme {
public:
    BBMgr_TI_XL_FFX3(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
                     FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start,
                     u32 die_area_end, u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_TI_XL_FFX3() override;

    void Initialize() override;
    /// The framework's checks, each socket's padding checks (a socket that
    /// breaks one fails alone), MapBlocks, then the map pages.
    int BadBlocksReadNotify() override;

    /// Places every socket's images on its good blocks, region by region.
    void MapBlocks();

    u32 m_img1_start = 0;   ///< first block of image 1
    u32 m_img2_start = 53;  ///< first block of image 2
    u32 m_fs_start = 165;   ///< first block of the FFX partition
    u32 m_img1_size = 52;   ///< blocks of image 1
    u32 m_img2_size = 56;   ///< blocks of image 2
    u32 m_img1_pad = 0;     ///< padding blocks behind image 1
    u32 m_img2_pad = 0;     ///< padding blocks behind image 2

protected:
    ftl::Fx3Fields MapFields() const override;
    ftl::Fx3Area MapArea() const override;
    bool TranslateFront(u32 log, u32* phys) override;

private:
    bool Listed(u32 s, u32 blk) const;
    /// Listed bad blocks of socket s in [from, to).
    u32 BadIn(u32 s, u32 from, u32 to) const;
    /// The partition's reserve: 3P / 128 of its P blocks.
    u32 PartitionReserve() const { return (3u * (m_dev_blocks - m_fs_start)) / 128u; }

    mpf::HostArray<u32> m_img_map[MAX_SOCKET_NUM];  ///< per socket: the block of each logical block below m_fs_start
};
