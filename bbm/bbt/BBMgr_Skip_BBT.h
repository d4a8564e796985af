// "Skip BBT": the image skips each socket's bad blocks from block 0 (the skip
// translation of "Skip Bad Blocks"), and logical block 0 carries the socket's
// own block map for the target: one 16-bit big-endian physical block number
// per logical block, E = m_dev_blocks - m_blk_bad_max entries, M / 2 to a
// page from page 0 on, 0xFF elsewhere. The last c entries (c = the socket's
// bad blocks) are left out of the table, as the target expects. Logical blocks
// from "Special partition end block" on are not programmed; block 0 always is.
//
// The table pages are built in the scheme's own buffers (the host's image
// window is never written) and handed to every socket as its own page.
#pragma once

#include "SocketBuffers.h"
#include "skip/BBMgr_Skip.h"

class BBMgr_Skip_BBT : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    /// The framework's checks, then every socket's map (whatever they answered).
    int BadBlocksReadNotify() override;
    /// Block 0: the socket's table pages; pages past the table 0xFF. Every
    /// other block the image's.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    ~BBMgr_Skip_BBT() override;

    /// Map entries (E) and the index of the last table page (g).
    u32 MapEntries() const { return m_map_entries; }
    u32 LastTablePage() const;
    /// Map entry i of socket s (the low 16 bits of its physical block).
    u16 MapEntry(unsigned s, u32 i) const;

private:
    void mapblock();
    u32 EntriesPerPage() const { return m_mainarea_sz_bytes / 2; }

    u32 m_special_end = 0;
    u32 m_map_entries = 0;
    bool m_ready = false;
    bbm_pages::SocketBuffers m_map_p{bbm_pages::SocketBuffers::From::Host};
    bbm_pages::SocketBuffers m_page_buf_p{bbm_pages::SocketBuffers::From::Host};
    u8* m_blank = nullptr;  ///< one all-0xFF page for the pages past the table
};
