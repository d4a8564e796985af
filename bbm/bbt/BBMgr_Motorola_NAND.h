// "Motorola NAND": the image's data blocks stay at their own numbers; each bad
// data block is replaced by a good block of a reserve at the top of the device
// (counted up from n - m - 5), and five table blocks go top-down onto each
// socket's five highest good blocks: three copies of a bad block table (two
// bits per block, 11 good, 00 bad) and two copies of a bad block map (one
// 16-bit entry per block: a replaced block's offset in the reserve, else
// 0xFFFF). Each table page carries the 3-byte word Hamming code of every
// 512-byte chunk from spare byte 40; page 0 of each table block a 0x00 at spare
// byte 1 and the block's four-character marker at the end of the spare area.
// The engine's factory mark scan uses the scheme's special mark pattern.
//
// Served devices: an image of the whole device (the tables follow the last
// image block), at most 8192 blocks, a spare area of at least 64 bytes with
// room for the codes and the marker. Others are refused at Initialize, with
// nothing programmed.
#pragma once

#include "BadBlockMgr.h"
#include "SocketBuffers.h"

class BBMgr_Motorola_NAND : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    static constexpr char NFI_MARKER[] = "fN0i";
    static constexpr char BBT0_MARKER[] = "bB0t";
    static constexpr char BBT1_MARKER[] = "t1Bb";
    static constexpr char BBM0_MARKER[] = "bB0m";
    static constexpr char BBM1_MARKER[] = "m1Bb";
    static constexpr u32 kMaxBlocks = 8192;

    void Initialize() override;
    void BlockNumTranslate(u32 log, u32* phys) override;
    /// min(m_img_blocks, m_dev_blocks - m_blk_bad_max).
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;
    bool HasSpecialBBmark() override { return true; }
    u16* GetSpecialBBmark() override { return m_special_bbmark; }
    ~BBMgr_Motorola_NAND() override;

    virtual void MapTableGenerate();
    virtual u32 FindReplacement(u32 block, u16 index, int socket);
    virtual void UPDATE_BBT(u32 block, u8* table);
    virtual void UPDATE_BBM(u32 block, u8* map, u32 replacement);
    virtual void InsertTableMarker(u32 block, u8* page);

    /// Pages of one bad block table and of one bad block map.
    u32 TablePages() const { return m_bbt_page_cnt; }
    u32 MapPages() const { return m_bbm_page_cnt; }
    /// Table block k (0..4) of socket s: its physical block (0xFFFFFFFF: none).
    u32 TableBlock(unsigned s, u32 k) const;
    /// The first logical table block (x - 5).
    u32 FirstTableBlock() { return NumBlocksProgGet() - 5; }

private:
    bool Good(unsigned s, u32 b) const;
    void BuildMarkPattern();
    void AddCodes(u8* page, u32 pageIndex);

    u32 m_bbt_page_cnt = 0;
    u32 m_bbm_page_cnt = 0;
    u16 m_marker_len = 4;
    bool m_ready = false;
    bool m_built = false;
    bool m_failed[MAX_SOCKET_NUM] = {};
    u8* m_blank_page = nullptr;
    bbm_pages::SocketBuffers m_bbt_p{bbm_pages::SocketBuffers::From::Heap};
    bbm_pages::SocketBuffers m_bbm_p{bbm_pages::SocketBuffers::From::Heap};
    bbm_pages::SocketBuffers m_page_p{bbm_pages::SocketBuffers::From::Heap};  ///< the page handed out
    u16* m_special_bbmark = nullptr;
};
