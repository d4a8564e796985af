// "Samsung Windows CE style": the target's flash driver (16-bit devices) keeps
// in the device's highest good block a bad block information table (BBFI):
// one 16-bit word per device block, 0xFFFF for a good one, else the block that
// replaces it; replacements come from the top of the device downward, below the
// table block. The last "BB: max allowed" blocks stay out of the image.
//
// What every socket's device holds:
//  - Table block page 0: the image's first page. Pages 1 to P - 1: the table,
//    word 0 the count, then one entry per device block over the main areas
//    (little-endian words); a page the entries fill has the image's first
//    spare area with make_ecc_512 of its first 512 main bytes in spare bytes
//    8 to 10; the others an erased spare area.
//  - Every data block shifted by one page: device page p of block b holds image
//    page p + 1 of block b, its last page the image's page 0 of block b + 1.
#pragma once

#include "BadBlockMgr.h"
#include "SocketBuffers.h"

class BBMgr_SamMS : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    /// 16-bit devices only, the table within P - 1 pages, the buffers and the
    /// image's first page (553 otherwise: nothing is programmed).
    void Initialize() override;
    void BlockNumTranslate(u32 log, u32* phys) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;
    ~BBMgr_SamMS() override;

    /// Where block's entry lies in a table buffer of 16-bit words (the spare
    /// words of the pages before it skipped).
    std::uint16_t* GetPointerToBlockInBBFI(std::uint16_t* table, u32 block) const;
    u32 TableBlock() const { return m_dev_blocks - m_blk_bad_max - 1; }

    u32 m_BBFIBlk[MAX_SOCKET_NUM] = {};
    u32 m_BBFICount[MAX_SOCKET_NUM] = {};
    u32 m_BBFIBytes = 0;

private:
    bool Refuse(u16 line, const char* format, ...) __attribute__((format(printf, 3, 4)));
    bool FailSocket(unsigned s, int& result);
    void PutEntry(unsigned s, u32 word, std::uint16_t value);

    bbm_pages::SocketBuffers m_BBFI{bbm_pages::SocketBuffers::From::Host};
    u8* m_FirstPage = nullptr;
    u8* m_NextPage = nullptr;
    u8* m_FirstSpare = nullptr;
    bool m_refused = false;
    bool m_built[MAX_SOCKET_NUM] = {};
};
