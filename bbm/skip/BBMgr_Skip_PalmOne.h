// "Skip PalmOne": the image is skipped over each socket's bad blocks from block
// 0, and page 15 of logical block 0 (on the first good block) is replaced, per
// socket, by the page the target's boot code reads its bad blocks from:
//
//   bytes 0-3          CE FA AD BA (the head magic, most significant byte first)
//   bytes 4-7          n, the socket's listed bad blocks, least significant byte first
//   bytes 8 + 4k ...   bad block k (ascending), 32 bits, least significant byte first
//   bytes 8 + 4n ...   AF DE FE CA (the tail magic)
//   rest of the main area 0xFF
//   spare area         0xFF but the CRC (calc_crc over the main area), least
//                      significant byte first, in spare bytes 1-4 on 2048-byte
//                      pages (byte 0 is the bad block mark), else in bytes 0-3
//
// The target also refuses a device with more than two bad blocks among blocks
// 0 to 3: each further one fails the socket. Those texts name the socket by its
// index (0 to 3), and the host's answer to those reports is not used.
#pragma once

#include "BadBlockMgr.h"
#include "SocketBuffers.h"

class BBMgr_Skip_PalmOne : public BadBlockMgr {
public:
    /// The base constructor; the mark offset is set here (0 on 2048-word pages,
    /// else 5), since the engine asks for it before Initialize.
    BBMgr_Skip_PalmOne(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                       u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                       u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                       u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    /// Magic words, the four sets of buffers from host memory (553 when "BB: max
    /// allowed" is more than the page holds, or when the host has no memory),
    /// then the base initialisation.
    void Initialize() override;
    /// Skip from block 0, errors naming this scheme's file.
    void BlockNumTranslate(u32 log, u32* phys) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    /// Logical block 0, page 15: the four bad block pages, built afresh; else the image.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    /// The base checks, then MapBlocks whatever they answered; the base's answer.
    int BadBlocksReadNotify() override;
    ~BBMgr_Skip_PalmOne() override;

    /// Copies each socket's listed bad blocks and fails sockets with too many early ones.
    virtual void MapBlocks();
    /// Points crctab at the most-significant-bit-first CRC-32 table of 0x04C11DB7.
    static void crc32_init();
    /// The target's CRC over `len` bytes (at least 4): the first four bytes,
    /// complemented, start the register; each further byte is shifted in and
    /// the table entry of the byte shifted out is XORed in; the result
    /// complemented. No zero bytes are appended.
    static u32 calc_crc(const u8* data, u32 len);
    static const u32* crctab;

    static constexpr u32 kPage = 15;  ///< page of logical block 0 that carries the list

    u32 m_magic_head = 0;
    u32 m_magic_tail = 0;
    u32 m_bb_count[MAX_SOCKET_NUM] = {0, 0, 0, 0};
    /// The page of socket index s (null before Initialize).
    const u8* Page(u32 s) const { return m_bb_page[s]; }

private:
    void BuildPage(u32 s);
    bbm_pages::SocketBuffers m_bb_hi_bytes{bbm_pages::SocketBuffers::From::Host};
    bbm_pages::SocketBuffers m_bb_lo_bytes{bbm_pages::SocketBuffers::From::Host};
    bbm_pages::SocketBuffers m_bb_copy{bbm_pages::SocketBuffers::From::Host};
    bbm_pages::SocketBuffers m_bb_page{bbm_pages::SocketBuffers::From::Host};
};
