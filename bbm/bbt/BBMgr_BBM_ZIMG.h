// "BBM ZIMG": the image partition by partition from the 16 "QMP Partition N
// Start/End/Length" settings, each partition skipping its socket's bad blocks
// inside itself; the two-bit flash bad block table in page 0 of the last two
// logical blocks (main "Bbt0" in the last, mirror "1tbB" below it), each socket's
// on the two highest good blocks among its last four; and two block heads, KFS0
// and KFS1, each written into the first three blocks of partition N
// ("ZIMG: BlockHeadStartPartition", default 2) and N + 1.
//
// Pages of 2048 + 64 bytes (the only layout the target reads): every 512-byte
// sector k has in spare bytes 16k .. 16k + 6 its Hamming code (ecc/Hamming512,
// not complemented), "AFM" and a byte with the parities of its two halves
// (bit 0 the first 256 bytes, bit 1 the last; the other bits 0). The table
// page's codes are computed over each sector with the bytes of every 4-byte
// group reversed (the target checks the table as 32-bit words); the head pages'
// codes over their bytes as programmed. The signature lies at spare byte 8.
//
// A block head (131,072 bytes, the 64 pages of a block): 32-bit words, least
// significant byte first: the "ZIMG: SwVersion", then for j below
// "ZIMG: TotalBlocks" the distance of logical block start + 3 + j's physical
// block from the partition's first (0xFFFFFFFF for a block without one), zeros,
// and in the last word the word CRC (Crc32Words) of the others.
//
// At power-up the tables that earlier jobs left are read back (TableReadBack,
// all four blocks the tables may lie on, top down; each page only when its
// sector codes check). Set-ups that cannot be served are refused with 553 and
// nothing selected: partitions out of order, overlapping, longer than their
// size or reaching the last four blocks (the tables' room), a head partition
// that is unused, shorter than three blocks or without a used partition after
// it, more than 32,766 head entries or entries past the device, and other page
// geometries.
#pragma once

#include <vector>

#include "mpf/HostArray.h"
#include "mpf/QmpTemplate.h"
#include "mpf/TableReadBack.h"
#include "skip/BBMgr_Qualcomm.h"

class BBMgr_BBM_ZIMG : public mpf::ReadBackScheme<mpf::QmpTemplateScheme<BBMgr_Qualcomm>> {
public:
    static constexpr u32 kHeadBytes = 131072;
    static constexpr u32 kHeadWords = kHeadBytes / 4;
    static constexpr u32 kHeadBlocks = 3;
    static constexpr u32 kMaxHeadEntries = kHeadWords - 2;

    BBMgr_BBM_ZIMG(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
                   FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start, u32 die_area_end,
                   u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    int BadBlocksReadNotify() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    int GetNumBlocksPreProg() override { return m_usable ? 2 : 0; }
    u32 GetPreProgBlock(u32 index, u32* phys) override;
    ~BBMgr_BBM_ZIMG() override;

    /// Socket s's block head h (0: KFS0, 1: KFS1) as built at the last power-up; null before.
    const u8* Head(unsigned s, unsigned h) const { return m_heads[h][s].data(); }
    /// Blocks each partition index had taken out of the program selection below it.
    const std::vector<u32>& Pads() const { return m_qmp.pads(); }

    /// Spare slot of one 512-byte sector: its Hamming code over the bytes with
    /// every 4-byte group reversed (`reversed`) or as they are, "AFM", and the
    /// parities of its halves, into slot[0..6].
    static void SectorSlot(const u8* sector, bool reversed, u8* slot);

private:
    bool CheckSetUp();
    void CheckTables(unsigned s);
    void BuildHeads(unsigned s);
    /// 0 or 1 when logical block blk is one of head h's blocks; -1 otherwise.
    int HeadOf(u32 blk) const;
    void TablePage(unsigned s, bool main, u8* buf) const;
    void HeadPage(unsigned s, unsigned h, u32 page, u8* buf) const;

    bool m_usable = false;
    u32 m_swVersion = 0;
    u32 m_totalBlocks = 0;
    u32 m_headPartition = 2;  ///< N: partition number (from 1) of KFS0; N + 1 holds KFS1
    mpf::HostArray<u8> m_heads[2][MAX_SOCKET_NUM];
};
