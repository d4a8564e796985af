// "ADI With HiFFS System": a HiFFS layout behind a boot area. Logical blocks 0
// to 7 are the boot area, skipping bad blocks from block 0 (only the first
// "BootCode SizeBlock" are programmed, the rest is padding); the user area
// follows block for block; the last B + N blocks (B = "BB: max allowed", N =
// "HiFFS Version", 0 meaning 2) are the reserve area RS .. D - 1. Its lowest N
// good blocks are the map blocks (logical U to U + N - 1, U = image blocks -
// (B + N)); page p of map block m carries a HiFFS map sector (sequence p + m x
// P, index p, entries 120p on; P = the pages the B + N entries need), the rest
// of the page FF, and in its spare area MakeECC of the sector at 8 to 10 and
// ECC_SpareGen of spare bytes 2 to 7 at 11, 12 and 14; the map blocks' other
// pages are FF. Each user-area bad block is replaced by the highest good
// reserve block still free; every bad reserve block has its own bad entry. On
// a 16-bit device whose image is not in the device's byte order the map pages
// are byte-pair exchanged.
#pragma once

#include <vector>

#include "BadBlockMgr.h"

class BBMgr_ADI_HiFFS : public BadBlockMgr {
public:
    BBMgr_ADI_HiFFS(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
                    FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start, u32 die_area_end,
                    u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 log, u32* phys) override;
    /// U + N (0 when refused).
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    u32 NumWordsProgPerPageGet(u32 blk, u32 page) override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}
    ~BBMgr_ADI_HiFFS() override;

    /// Every socket's reserve map and map blocks: 0, or 1 when the host answered
    /// false to a failure report.
    virtual int BMPBufferGenerate();

    /// Each socket's boot logical blocks on its good blocks from block 0.
    void BootLoaderBlockMapGenerate();
    /// The spare fields of a map page whose main area is complete.
    void SetSpareAreaValues(const u8* main, u8* spare) const;

    u32 m_rba_start = 0;         ///< RS
    u32 m_rba_size = 0;          ///< B + N
    u32 m_user_blocks = 0;       ///< U
    u32 m_page_buf_bytes = 0;
    u32 m_map_entries = 0;       ///< B + N
    u32 m_boot_map_entries = 8;
    u32 m_boot_blocks = 0;       ///< "BootCode SizeBlock"
    u32 m_map_blocks = 2;        ///< N
    std::vector<u32> m_rba_map[MAX_SOCKET_NUM];   ///< entry k for block RS + k
    std::vector<u32> m_boot_map[MAX_SOCKET_NUM];  ///< 8 entries
    std::vector<u32> m_map_blk[MAX_SOCKET_NUM];   ///< the N map blocks

private:
    /// Map pages per map block.
    u32 MapPages() const { return (m_map_entries + 119) / 120; }
    /// Builds socket s's map; false when the reserve cannot take its bad blocks.
    bool BuildSocket(u32 s);

    std::vector<u8> m_map_page[MAX_SOCKET_NUM];
    std::vector<u8> m_blank_page;
    bool m_refused = false;
    u8 m_built = 0;
    bool m_stop = false;
};
