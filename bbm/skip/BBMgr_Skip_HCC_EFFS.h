// "Skip HCC EFFS": the image is skipped over each socket's bad blocks from
// block 0, and the last page of logical block 0 (on the first good block)
// carries, per socket, the page in which the target's flash file system (HCC
// EFFS) finds that device's bad blocks. Little-endian values:
//
//   bytes 0-3        42 23 1A BB (signature)
//   bytes 4-7        checksum over bytes 8-2047 (Checksum)
//   bytes 8-9        n, the socket's listed bad blocks
//   bytes 10 + 2k    bad block k (ascending), low 16 bits
//   up to 2051       0xFF
//   bytes 2052-2055  code over bytes 0-2047, checksum included (PageCode)
//   bytes 2056-2059  53 74 98 78
//   the rest         0xFF
//
// The layout needs pages of 2048 main bytes with at least 12 spare bytes; the
// scheme refuses other devices (553) and then writes no page of its own.
#pragma once

#include "BBMgr_Skip.h"
#include "SocketBuffers.h"

class BBMgr_Skip_HCC_EFFS : public BBMgr_Skip {
public:
    BBMgr_Skip_HCC_EFFS(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                        u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                        u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                        u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    /// The base initialisation, then the four page buffers from host memory (553
    /// for a device the layout does not fit, for "BB: max allowed" beyond what
    /// the page lists, or when the host has no memory).
    void Initialize() override;
    /// Logical block 0, its last page: the four bad block pages; else the image.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    /// The base checks, then every socket's page whatever they answered.
    int BadBlocksReadNotify() override;
    ~BBMgr_Skip_HCC_EFFS() override;

    /// The checksum of the list: a 32-bit register starting at 1 takes each
    /// byte's bits from the least significant up, shifting right and XORing
    /// 0x84088000 whenever the register's bit 0 differs from the bit. No final
    /// complement ("abc" gives 0x03794644).
    static u32 Checksum(const u8* data, u32 len);
    /// The page code over `len` bytes: the XOR, over every set bit n of the area
    /// (n = 8 x byte + bit, bit 0 the least significant), of (n << 16) | (0xFFFF - n).
    static u32 PageCode(const u8* data, u32 len);

    /// Bytes of one full page (the buffers' size).
    u32 m_page_bytes;
    /// The page of socket index s (null before Initialize).
    const u8* Page(u32 s) const { return m_pages[s]; }

private:
    void BuildPage(u32 s);
    bbm_pages::SocketBuffers m_pages{bbm_pages::SocketBuffers::From::Host};
};
