// "Lexmark RBA style": the target keeps a reserved block area at the device
// end ("Lex: Number of Reserved blocks") and a replacement table in block 0.
//
// What every socket's device holds:
//  - Image blocks in their own places from block 0; listed bad block i
//    (ascending) gets the number "Lex: Next Block of Reserved Area" - 1 - i,
//    and a number that is itself listed is followed to its own number.
//  - Block 0 page 0: six header words (IDs, geometry, the table's offset) over
//    the image's page; the table page (page 30 of 512-byte pages, page 63 from
//    byte 1024 of 2048-byte pages): one word (bad << 16 | replacement) per
//    listed block, 0xFF in the other slots of the 64 the target reads. Words in the order "Lex: Data Swap Mode" selects. Each of
//    the two sectors gets a check field in the spare area (0x00, the CRC byte
//    three times, the ECC word three times: ecc/LexmarkSectorCode).
// At power-up the table page is read back: a page whose check field verifies
// hands the engine the bad blocks it lists; an erased or foreign page means
// no table, and the engine scans the marks.
#pragma once

#include "BadBlockMgr.h"
#include "SocketBuffers.h"

class BBMgrLexmarkRBA : public BadBlockMgr {
public:
    BBMgrLexmarkRBA(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
                    FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start,
                    u32 die_area_end, u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    /// Settings (553 for the mandatory ones, the over-range and the pool
    /// checks: nothing is programmed then), the reserved area out of the
    /// selection, the buffers.
    void Initialize() override;
    void BlockNumTranslate(u32 log, u32* phys) override { BlockNumTranslate(log, phys, 0); }
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    void PageDataGetRead(u32 blk, u32 page, u8*& dst, ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;
    BB_MARK_STYLE_E BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int i, int& blk, int& page) override;
    int BB_TableAnalyzeResult(int i, u16** pages) override;
    int BB_TableGetNumPages() override { return 1; }
    bool BB_GetBadBlockInfo(u8* info) override;
    u32 ErrorBitsAllowedPerSector(int blk) override;
    u32 TotallyErrorBitsAllowedInBlock(int blk) override { return m_MaxErrBitsPerBlock; }
    ~BBMgrLexmarkRBA() override;
    /// Per socket: the block, its replacement chain followed to an unlisted
    /// block; no block for a socket without a table. `start` is not used.
    virtual void BlockNumTranslate(u32 log, u32* phys, u32 start);

    /// The table page of this geometry (-1: none) and the main byte where the table starts.
    int TablePage() const;
    u32 TableAt() const { return m_mainarea_sz_bytes == 2048 ? 1024 : 0; }
    /// A 32-bit word at `at` in the swap-mode order, and back.
    void PutWord(u8* at, u32 value) const;
    u32 GetWord(const u8* at) const;

    static constexpr u32 kSlots = 64;  ///< entries the target (and the read-back) sees

    u32 m_ReservedBlocks = 0;
    u32 m_NextReservedBlock = 0;
    u32 m_DataSwapMode = 2;
    u32 m_ManufactoryID = 0xFF;
    u32 m_DeviceID = 0xFF;
    u32 m_TableOffset = 0;
    std::int32_t m_TableState[MAX_SOCKET_NUM] = {-1, -1, -1, -1};
    u32 m_MaxErrBitsPerBlock = 0xFFFFFFFFu;
    std::int32_t m_NoErrBitsStart = 0;
    std::int32_t m_NoErrBitsNum = 0;

private:
    bool Refuse(u16 line, const char* format, ...) __attribute__((format(printf, 3, 4)));
    bool FailSocket(unsigned s, int& result, const char* text);
    /// The replacement chain of `log` on socket s: the block it ends on, or no
    /// block when it does not end within the list's length + 1 steps.
    u32 Follow(unsigned s, u32 log) const;
    void PutCheckField(u8* page, u32 sectorAt, u32 groupAt) const;
    u32* Repl(unsigned s) const { return reinterpret_cast<u32*>(m_ReplBlk[s]); }

    bbm_pages::SocketBuffers m_TablePage{bbm_pages::SocketBuffers::From::Host};
    bbm_pages::SocketBuffers m_ReplBlk{bbm_pages::SocketBuffers::From::Host};
    bbm_pages::SocketBuffers m_OutPage{bbm_pages::SocketBuffers::From::Host};
    u8* m_BadBlockInfo_p = nullptr;
    bool m_refused = false;
    bool m_built[MAX_SOCKET_NUM] = {};
};
