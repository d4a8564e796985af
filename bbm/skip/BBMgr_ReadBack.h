// "BBM_ReadBack": reads a master device into an image (the host's load-master
// and read jobs). It skips nothing: it reads a window of chip blocks, either
// into the same block positions of the image or moved down to image block 0,
// and can leave the pages of bad blocks out of the read (a block bad on any
// socket is then read on none). Six host settings set the window and the
// treatment of bad blocks; the scheme explains the result in the event log. It
// accepts every device and writes nothing of its own.
//
// The bad block lists hold chip block numbers, so with a moved window the
// chip block (image block + first chip block) is what is looked up in them.
// A bad block is left unmapped on its socket (the engine then addresses
// nothing there), never sent to another block.
#pragma once

#include "BadBlockMgr.h"

class BBMgr_ReadBack : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    /// The notice, the settings, the summary of the resulting window.
    void Initialize() override;
    /// log (+ first chip block when moved) on every socket; a bad block, unless
    /// bad blocks are read, gets no block on its socket.
    void BlockNumTranslate(u32 log, u32* phys) override;
    /// The block count when moved, else min(m_dev_blocks, m_img_blocks).
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    /// All four sockets get the page PageDataGetRead gives (none: the page is left out).
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    /// The page's place in the window; null outside the read window or for a bad
    /// block; error 40 for a page that does not lie whole in the window.
    void PageDataGetRead(u32 blk, u32 page, u8*& dst, ImagePageInfo& info) override;
    /// 0: every device is accepted.
    int BadBlocksReadNotify() override { return 0; }
    /// True when a mark table was set up ("BBM RB: BB Mark Style" not 0).
    bool HasSpecialBBmark() override { return !m_default_mark_style && m_special_bbmark != nullptr; }
    u16* GetSpecialBBmark() override { return m_special_bbmark; }
    ~BBMgr_ReadBack() override;

    bool m_read_bad_blocks = false;
    bool m_move_read_blocks = false;
    u32 m_first_chip_block = 0;
    u32 m_block_count = 0;
    bool m_default_mark_style = true;

private:
    void ReadSettings();
    void MarkTable(u32 style);
    bool IsBad(u32 s, u32 chipBlock) const;
    void Post(const char* format, ...) __attribute__((format(printf, 2, 3)));
    u16* m_special_bbmark = nullptr;  ///< host memory, owned by the scheme
};
