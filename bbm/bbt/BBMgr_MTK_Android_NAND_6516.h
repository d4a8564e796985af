// "MTK Android Nand Writer 6516": the image skips each socket's bad blocks from
// block 0, and one logical block after the image (X = min(image, device - "BB:
// max allowed")) goes to the device's last block on every socket. That block
// carries mark pages (pages 0, 1, P - 4 and P - 2: "RE-MARK BAD BLOCK
// MECHANISM IS ENABLED!!" and a zero byte, a 0x00 at main byte M + 2 x "BB:
// mark position", 0xFF elsewhere; on 16-bit devices the first 42 bytes
// exchanged in pairs), the socket's bad blocks as 32-bit big-endian numbers in
// its last page, and 0xFF in every other page.
//
// Every page of the table block is the scheme's own (the host's image window
// is never written, and the block may lie past the image). The mark pages put
// a 0x00 at the factory mark position, so the target's scan passes the block
// over and a device programmed before lists it as bad: the table goes there
// all the same. A socket whose image reaches the last block, or whose list
// does not fit a page, fails and its table block is left out. Erase goes
// through the scheme's translation.
#pragma once

#include "SocketBuffers.h"
#include "skip/BBMgr_Skip.h"

class BBMgr_MTK6516 : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    static constexpr char MARK[] = "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!";

    void Initialize() override;
    void BlockNumTranslate(u32 log, u32* phys) override;
    /// The table block X goes to the last block; any other block the skip
    /// translation from `start` (error 40 past the device).
    void BlockNumTranslate(u32 log, u32* phys, u32 start) override;
    /// X + 1: the image and the table block.
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    /// The framework's checks; the lists are final from then on.
    int BadBlocksReadNotify() override;
    bool NeedBBMStyleErase() override { return true; }
    ~BBMgr_MTK6516() override;

    /// Exchanges the bytes of each pair (2i, 2i + 1) for 2i below `bytes`.
    virtual void SwapBuff(u8* buffer, u32 bytes);

    u32 TableBlock() const { return m_table_blk; }

private:
    bool IsMarkPage(u32 page) const;
    void BuildMarkPage();

    u32 m_table_blk = 0;
    u8 m_bSetBBTable = 0;
    u32 m_mark_pos = 0;
    bool m_ready = false;
    bool m_no_table[MAX_SOCKET_NUM] = {};
    bbm_pages::SocketBuffers m_bbt_page_p{bbm_pages::SocketBuffers::From::Host};
    u8* m_mark_page = nullptr;   ///< the mark page, the same for every socket
    u8* m_blank_page = nullptr;  ///< all 0xFF
};
