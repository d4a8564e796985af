// "File System style": the target file system keeps a replacement area at the
// device end (the last "BB: max allowed" blocks) and reads, from page 0 of
// block 0, the list that sends each bad block to its replacement.
//
// What every socket's device holds:
//  - Every image block in its own place, the image ending below the
//    replacement area.
//  - Listed bad block m (ascending) replaced by the (m + 1)-th good block of the
//    replacement area counted upward from its start; bad blocks of the area
//    itself take a replacement too.
//  - Page 0 of block 0: the image's own first 8 bytes, then {bad, replacement}
//    pairs of 16-bit values (low byte first; high byte first on 16-bit devices
//    whose image is not in host byte order), then 0xFF to the end of the page,
//    spare area included.
#pragma once

#include "BadBlockMgr.h"
#include "SocketBuffers.h"

class BBMgrFS : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    /// The area checks, the buffers, block 0 as the one required good block,
    /// and the image size against the space below the replacement area. A
    /// refusal (553, 41) leaves nothing to program.
    void Initialize() override;
    void BlockNumTranslate(u32 log, u32* phys) override;
    /// The smaller of the image's blocks and the replacement area's start; 0 once refused.
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    /// The image page; page 0 of block 0 per socket with that socket's list.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;
    ~BBMgrFS() override;

    /// Each socket's replacements and map page; 1 when a failure report answered false.
    int BMPBufferGenerate();

    u32 m_usRBAStartNo = 0;    ///< first block of the replacement area
    u32 m_usRBABlkAmount = 0;  ///< blocks of the replacement area
    u32 m_PageBufBytes = 0;    ///< one page, main and spare

private:
    bool Refuse(u32 code, u16 line, const char* text);
    bool FailSocket(unsigned s, u16 data, int& result, const char* format, ...) __attribute__((format(printf, 5, 6)));

    bbm_pages::SocketBuffers m_FSMapPage{bbm_pages::SocketBuffers::From::Host};
    bbm_pages::SocketBuffers m_FSPage0{bbm_pages::SocketBuffers::From::Host};
    bool m_refused = false;
    bool m_built[MAX_SOCKET_NUM] = {};
};
