// "WSP NAND Training": a MediaTek target with a reserved block area at the
// device end: "Bad Block Table Size" replacement blocks, then two table blocks
// (the device's two highest good blocks).
//
// What every socket's device holds:
//  - Image blocks in their own places from block 0; a bad one replaced by the
//    RBA's next good block counted upward from its start.
//  - Both table blocks: the image's own last two blocks, with
//      page 0  main bytes 12-13: the next free replacement block (low byte first)
//      page 3  the bit mask (one bit per block, 1 good, 0 a replaced bad block)
//      page 4+ the bad block table (the replaced bad blocks, 16 bits each, low
//              byte first, 0xFF after them), half a main area per page
//    and on large pages the chunk code of each 256 bytes in the spare area of
//    those pages. On 16-bit devices the fields and codes stand in device words.
#pragma once

#include "BadBlockMgr.h"
#include "SocketBuffers.h"

class BBMgr_MTK_WSP : public BadBlockMgr {
public:
    BBMgr_MTK_WSP(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
                  FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start, u32 die_area_end,
                  u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    /// The two sizes (mandatory), the layout and size checks (553: nothing is
    /// programmed), the buffers, the replacement blocks out of the selection
    /// and the table blocks in it.
    void Initialize() override;
    void BlockNumTranslate(u32 log, u32* phys) override;
    /// The whole device (0 once refused).
    u32 NumBlocksProgGet() override { return m_refused ? 0 : m_dev_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    u32 NumWordsProgPerPageGet(u32 blk, u32 page) override;
    u32 NumWordsReadPerPageGet(u32 blk, u32 page) override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}
    ~BBMgr_MTK_WSP() override;
    /// Each socket's table blocks, replacements, bit mask and bad block table;
    /// 1 when a failure report answered false.
    virtual int CalculateReplacementBlks();

    u8 m_width;
    u32 m_usBBTSize = 0;       ///< replacement blocks, bad blocks allowed, bytes of the bad block table
    u32 m_usBitMaskSize = 0;   ///< bytes of the bit mask
    u32 m_usRBAStartNo = 0;
    u32 m_usRBABlkAmount = 0;
    u32 m_usUBAStartNo = 0;
    u32 m_usDataBlkAmount = 0;  ///< image blocks below the RBA
    u32 m_PageBufBytes = 0;
    u32 m_TableBlk[MAX_SOCKET_NUM][2] = {};
    u32 m_NextRepl[MAX_SOCKET_NUM] = {};

private:
    bool Refuse(u16 line, const char* format, ...) __attribute__((format(printf, 3, 4)));
    bool FailSocket(unsigned s, int& result, const char* format, ...) __attribute__((format(printf, 4, 5)));
    /// Table pages of the bad block table (half a main area each).
    u32 TablePages() const;

    bbm_pages::SocketBuffers m_BBT{bbm_pages::SocketBuffers::From::Heap};
    bbm_pages::SocketBuffers m_BitMask{bbm_pages::SocketBuffers::From::Heap};
    bbm_pages::SocketBuffers m_PageBuf{bbm_pages::SocketBuffers::From::Heap};
    bool m_refused = false;
    bool m_built[MAX_SOCKET_NUM] = {};
};
