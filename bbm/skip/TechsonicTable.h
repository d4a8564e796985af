// The Techsonic table schemes ("Techsonic Mode4 style", "Techsonic Mode5
// style"): the image is skipped over each socket's bad blocks as "Skip Bad
// Blocks" does, but the first good block of every device holds a one-page bad
// block table of that device, written into every page of the block; the image
// starts at the second good block. The target reads the table page:
//
//   bytes 0-12   the signature (13 characters), byte 13 0x00, bytes 14-15 0xFF
//   byte 16 on   count = listed bad blocks + 1, little-endian, in the count
//                field's width, then 0x00 bytes up to the first entry
//   entries      each listed bad block (ascending), low 16 bits, low byte first
//   the rest     0xFF
//
// The table block is the scheme's highest logical block, N - 1; it is
// programmed and verified with per-socket data like any block of the job.
// The setting "device blocks offset" k moves the image up: the first k + 1 good
// blocks are left out and no table is written.
//
// The count field of the 1-byte format counts at most 254 bad blocks: a socket
// with more (possible only with "BB: max allowed" above 254) is failed rather
// than given a table whose count has wrapped.
//
// A socket with exactly the allowed number of bad blocks below the top cannot
// hold the highest image block: its skip runs off the device and raises error
// 40 during the job. Targets rely on the bound, so it stays as it is.
#pragma once

#include <cstdint>

#include "BBMgr_Skip.h"
#include "SocketBuffers.h"

/// What tells the two table formats apart.
struct TechsonicTableFormat {
    const char* signature;   ///< 13 characters at bytes 0-12
    std::uint32_t countBytes; ///< width of the count field at byte 16 (1 or 2)
    std::uint32_t firstEntry; ///< byte of the first entry
    bool selectsTableBlock;  ///< Initialize puts the table block in both job selections
    const char* file;        ///< file name of the registration, for the errors
};

class BBMgr_TechsonicTable : public BBMgr_Skip {
public:
    BBMgr_TechsonicTable(const TechsonicTableFormat& format, u32 dev_blocks, u32 img_blocks, u32 pages_per_blk,
                         u32 blk_bad_max, u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width,
                         u32 die_area_start, u32 die_image_start, u32 die_area_end, u32 die_image_end,
                         u32 dev_area_size, u32 bbmark_offset);
    using BBMgr_Skip::BlockNumTranslate;

    /// The base initialisation, the table pages, "device blocks offset", and (when
    /// the format says so) the table block in both job selections.
    void Initialize() override;
    /// k = 0, log = N - 1: the first good block (the table); otherwise the skip of
    /// log + k + 1.
    void BlockNumTranslate(u32 log, u32* phys) override;
    /// min(m_img_blocks, U) + 1 with k = 0, else min(m_img_blocks, U); U =
    /// m_dev_blocks - k - m_blk_bad_max (0 when the offset leaves no room).
    u32 NumBlocksProgGet() override;
    /// min(m_img_blocks, U): the table block is never read.
    u32 NumBlocksReadGet() override;
    /// The table pages on the table block (every page), else the image. Error 40
    /// for a block or page beyond the scheme's.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    /// The base checks; when they pass, every socket's table page (a socket whose
    /// count does not fit the count field is failed).
    int BadBlocksReadNotify() override;
    /// Skip from `start`, errors naming the scheme's file.
    void BlockNumTranslate(u32 log, u32* phys, u32 start) override;

    /// Table page of socket index s (null before Initialize).
    const u8* TablePage(u32 s) const { return m_table_page[s]; }
    u32 m_dev_blocks_offset = 0;  ///< value of the setting m_spec_func_offset
    /// Names the setting that moves the image up: "device blocks offset".
    static const char* const m_spec_func_offset;

private:
    /// Blocks above the offset and the reserve for bad blocks (0 when none).
    u32 Room() const;
    void BuildTable(u32 s);
    const TechsonicTableFormat& m_format;
    bbm_pages::SocketBuffers m_table_page{bbm_pages::SocketBuffers::From::Heap};
};

/// A Techsonic table scheme of one format: the constructor every registration
/// needs, once.
template <const TechsonicTableFormat& Format>
class BBMgr_TechsonicTableOf : public BBMgr_TechsonicTable {
public:
    BBMgr_TechsonicTableOf(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                           u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                           u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                           u32 bbmark_offset)
        : BBMgr_TechsonicTable(Format, dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz,
                               prog_api_p, dev_width, die_area_start, die_image_start, die_area_end, die_image_end,
                               dev_area_size, bbmark_offset) {}
};
