// The ICERA modem boot chain's layout, one engine for "BBM ICERA" and its
// 4-bit ECC variant. Per socket:
//   blocks 0 .. H - 1       header blocks ("ICERA: Header Copies"): page 0 the
//                           socket's header page, page 1 its bad block bitmap,
//                           the other pages the image's; a bad header block is
//                           left out on that socket
//   H .. H + B x C - 1      C boot code copies of B blocks, skipping from H
//   H + B x C .. F - 1      room for the boot area's bad blocks (not programmed)
//   partitions 1 to 5       each skipping from its start S_p for D_p blocks;
//                           the rest from F on is not programmed
// Header page (natural view: 16-bit pages with each word's bytes exchanged):
// 0..3 the checksum (CalculateChecksumI4 over 4..59), 16..19 the device's
// blocks, 20..23 the copy number, 24..39 the blocks of the first block of boot
// copies 0..3 on this socket (with the 4-bit code also 56..59: the last block
// of copy 3), everything else the image's. Bitmap page: bit b mod 8 of byte
// b / 8 set for each bad block b, spare FF. Codes: the 14-bit Hamming code of
// each 528-byte fragment at spare 8 + 16j (LE16, natural view), or the 4-bit
// BCH code at spare 16i + 8 .. 16i + 15 (the page as stored).
//
// Read-back at power-up: the bitmap pages of the header blocks are read (page
// 1 of block i), each page is taken only when its codes check as the writer
// computed them, and the table counts only when every header page passed,
// except on a socket whose other copies list that header block as bad (it
// holds no table there).
#pragma once

#include <vector>

#include "BadBlockMgr.h"
#include "mpf/HostArray.h"

namespace ftl {

struct IceraVariant {
    const char* file;
    const char* className;
    bool bch4;  ///< the 4-bit BCH code and the last boot block field; else the 14-bit fragment code
};

class IceraScheme : public BadBlockMgr {
public:
    IceraScheme(const IceraVariant& variant, u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);

    void Initialize() override;
    void BlockNumTranslate(u32 log, u32* phys) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;
    bool BBMDisturbBlankCheck() override { return m_dwMaxBBallowedWithinHeaderArea != 0; }
    BB_MARK_STYLE_E BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int i, int& blk, int& page) override;
    int BB_TableAnalyzeResult(int i, u16** pages) override;
    int BB_TableGetNumPages() override { return static_cast<int>(m_dwNumHeaderCpy); }
    bool BB_GetBadBlockInfo(u8* bbInfo) override;
    ~IceraScheme() override;

    /// The partition index (0..4) in use whose used blocks hold blk, else -1.
    int FindFSPartition(u32 blk) const;

    /// The header checksum over `length` bytes (Checksums.h).
    static u32 CalculateChecksumI4(const u8* bytes, int length);
    /// The 14-bit code of a fragment (IceraEcc.h).
    static u16 mphalnand_ECCCalculate(const u8* data, u32 length);
    /// The 4-bit BCH code of each 528-byte piece of a full page into its spare (BchIcera.h); answers 0.
    int Calculate4bitECC(u8* page) const;

    /// Adds the page code to a full page (as the device stores it).
    void AddPageCode(u8* page) const;
    /// Whether a page read back (as stored) carries the codes the writer put there.
    bool PageCodeHolds(u8* page, int i, unsigned s);

    u32 m_dwNumHeaderCpy = 4;                 ///< H
    u32 m_dwMaxBBallowedWithinHeaderArea = 0;
    u32 m_dwBootCodeBlocks = 1;               ///< B
    u32 m_dwBootCodeCopies = 4;               ///< C
    u32 m_dwImageFSStartBlock = 16;           ///< F
    u32 m_fs_part_start[5] = {0, 0, 0, 0, 0};
    u32 m_fs_part_blocks[5] = {0, 0, 0, 0, 0};
    std::int32_t m_fs_part_bb_max[5] = {0, 0, 0, 0, 0};
    u32 m_boot_spare_blocks = 0;
    std::int32_t m_table_page_done = -1;

private:
    bool InUse(u32 p) const { return !m_refused && m_fs_part_start[p] < ProgBlocks() && m_fs_part_blocks[p] != 0; }
    /// NumBlocksProgGet of a layout that was not refused.
    u32 ProgBlocks() const;
    /// Natural view <-> the page as stored (a no-op on 8-bit devices).
    void Exchange(u8* page) const;
    void BuildHeader(u32 s, u32 blk, const u8* image);
    void BuildBitmap(u32 s);
    bool Listed(u32 s, u32 blk) const;

    const IceraVariant m_variant;
    bool m_refused = false;
    mpf::HostArray<u8> m_BadBlockInfo_p;
    mpf::HostArray<u8> m_hdr_page_buf[MAX_SOCKET_NUM];
    mpf::HostArray<u8> m_bitmap_page_buf[MAX_SOCKET_NUM];
    mpf::HostArray<u8> m_ecc_page_buf[MAX_SOCKET_NUM];
    std::vector<u8> m_page_failed;  ///< per header page: bit s = its codes failed on socket s
};

}  // namespace ftl
