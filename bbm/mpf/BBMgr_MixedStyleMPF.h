// "Mixed style Multiple Partition": up to 16 partitions ("QMP Partition N
// Start/End/Length", N = 1 to 16, all optional), each with its own bad block
// style ("QMP Partition N Style", or the low byte of "QMP Partition N
// Attribute"): 0 none (blocks in place, a bad block's pages left out on its
// socket), 1 skip upward from the partition's start, 2 the flash bad block
// table placed from the partition's last block down over good blocks, 3 the
// table in place. Bit 7 of the attribute's low byte (no padding) means the
// image leaves out the partition's reserve: the image blocks of every later
// partition stand lower by that many blocks (its data-file start). The bad
// block limit is "QMP Partition N maxBB", the attribute's upper 16 bits, or
// follows from the style.
//
// Table pages: page 0 of every block of a style 2 or 3 partition carries the
// socket's table in the four 528-byte units of the page: two bits per block
// (00 bad) in unit 0's data bytes, "Bbt0" (the device's last block) or "1tbB"
// in unit 0's spare bytes 2 to 5, the version 0x01 in unit 1's spare byte 0,
// and per unit ten check bytes of the Reed-Solomon code over GF(2^10) in its
// spare bytes 6 to 15; the other bytes are the image's. The table block (the
// last logical block of the table partition) is programmed first: in the
// program and verify operations logical block 0 and the table block change
// places in the engine's walk (not on the device). At power-up the scheme
// reads the tables back and hands their bad blocks to the engine when every
// active socket has an intact one.
//
// Contract (what the scheme makes sure of, beyond the plain rules above):
//  - A partition is used when its start is not 0xFFFFFFFF and its length is
//    neither 0 nor 0xFFFFFFFF. A used partition without an end, an end at or
//    past the device, a start after its end, a length above its size, a style
//    above 3, partitions that overlap (on the device or in the image) are
//    refused at Initialize with 553 naming the setting; nothing is then
//    selected for programming and no block is translated.
//  - Image block b belongs to the first used partition whose image blocks hold
//    it: data-file start .. + length - 1, or for style 2 the image blocks of
//    the partition's last `length` blocks. It lands on candidate e = b + start
//    - data-file start, which always lies inside the partition; the skips never
//    leave the partition (a block that would is unmapped on that socket, and
//    a socket whose bad blocks in a skipping partition exceed its reserve fails
//    at power-up like one above the limit).
//  - The swap happens only when the table block and block 0 are both in the
//    image, block 0 is in a partition and selected for programming; otherwise
//    the blocks keep their order. The swapped pages are handed per socket.
//  - The blank-check disturbance answer belongs to the object: decided at its
//    first call after Initialize.
//  - Table pages read back are decoded inside the page and below the device's
//    blocks; a page whose signature or code is broken adds nothing.
#pragma once

#include "BadBlockMgr.h"
#include "ReedSolomonGf1024.h"
#include "mpf/HostArray.h"
#include "mpf/PartitionTable.h"

class BBMgr_MixedStyleMPF : public BadBlockMgr {
public:
    BBMgr_MixedStyleMPF(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                        u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                        u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                        u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    using BadBlockMgr::BlockNumTranslate;
    void BlockNumTranslate(u32 blk, u32* phys) override;
    u32 NumBlocksProgGet() override { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;
    u32 GetBadBlockMarkOffset() override { return 0; }
    bool BBMDisturbBlankCheck() override;
    BB_MARK_STYLE_E BB_QueryStyle() override;
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int i, int& blk, int& page) override;
    int BB_TableAnalyzeResult(int i, u16** pages) override;
    /// Corrects a read table unit (data and check bytes) by its code: the bits corrected, -1 when it fails.
    int CorrectUnit(u8* unit) const;
    int BB_TableGetNumPages() override { return static_cast<int>(m_BBTablepages); }
    bool BB_GetBadBlockInfo(u8* info) override;
    ~BBMgr_MixedStyleMPF() override;
    /// Top-down skip: per socket, logical block `log` onto the good blocks
    /// counted down from `top` (unmapped, and error 40 on an active socket,
    /// when that runs below block 0).
    virtual void Skip_Rev(u32 log, u32* phys, u32 top);

    static constexpr u32 kPartitions = 16;
    static constexpr u32 kNoPartition = 16;
    static constexpr u32 kNoTableBlock = 0xFFFFFFFFu;

    bool IsPartitionUsed(u32 j) const;
    /// The partition of image block `blk` (0 .. 15), kNoPartition when none.
    u32 FindPartition(u32 blk) const;
    u32 TableBlock() const { return m_tableBlock; }
    bool Swaps() const { return m_swap; }
    u32 TablePagesPerBlock() const { return m_BBTablepagesPerBlock; }
    /// Socket s's highest intact table page at the last read-back (-1: none).
    int ValidTablePage(unsigned s) const { return m_validPage[s]; }

    /// The partition table, one entry per partition number - 1.
    struct Partitions {
        u32 datafile[kPartitions];  ///< first image block of the partition's data
        u32 start[kPartitions];
        u32 end[kPartitions];
        u32 length[kPartitions];
        u32 style[kPartitions];
        u32 maxBB[kPartitions];
        bool noPadding[kPartitions];
    };
    const Partitions& partitions() const { return m_parts; }

    /// The partition settings: the QMP names, all optional, in any order, with
    /// the Style, Attribute and maxBB settings as the form's extras.
    static mpf::PartitionForm Form();

private:
    enum Extra : u32 { kStyle = 0, kAttribute = 1, kMaxBB = 2 };
    /// Reads and checks the table (the toolkit's checks); false when refused.
    bool ReadPartitions();
    /// The scheme's own checks after the toolkit's: styles, image blocks.
    bool CheckPartitions();
    void Refuse();
    void SelectBlocks();
    void DecideSwap();
    /// Whether the host runs the program or the verify operation.
    bool SwapOperation() const;
    /// Candidate block of image block `blk` in partition j.
    u32 Candidate(u32 j, u32 blk) const { return blk + m_parts.start[j] - m_parts.datafile[j]; }
    void BuildTablePage(u32 page, u32 e, DATA_MODE_E& mode, u8** data);

    Partitions m_parts;
    const rs1024::Code& m_code;  ///< the table pages' code
    mpf::HostArray<u8> m_pages[MAX_SOCKET_NUM];
    u32 m_BBTablepages = 0;
    u32 m_BBTablepagesPerBlock = 1;
    int m_validPage[MAX_SOCKET_NUM] = {-1, -1, -1, -1};
    mpf::HostArray<u8> m_BadBlockInfo_p;
    u32 m_bbmarkLocation = 0;
    u16 m_bbmarkmask = 0xFF00;
    u32 m_tableBlock = kNoTableBlock;
    mpf::HostArray<u8> m_swapBuf;
    bool m_swap = false;
    bool m_disturbDecided = false;
    bool m_disturb = false;
};
