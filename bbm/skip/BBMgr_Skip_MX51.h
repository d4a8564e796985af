// "Skip_MX51": for i.MX51 targets on devices with pages of 4096 + 224 bytes.
// Placement and workspace as WorkspaceSkip.h describes, with a workspace of
// four pages made of the i.MX51 unit of 538 bytes (512 data bytes, 12 further
// bytes, a 14-byte BCH code over the unit's first 524 bytes); only the first
// two units of the copy carry content the scheme touches, and get their codes
// again. Each copy also gets the fixed fields 40-43 (02 00 00 CB), 56-59 and
// 60-63 (1 each).
//
// The workspace names the block of the image's bad block table: where an
// entry with a block number is followed by one with block number 0, the
// former names it (the last such place wins); a workspace without one, or one
// naming a block outside the image's bottom-up part, has no table block. Page
// 0 of that logical block is rebuilt per socket from the image's page: from
// byte 4 the socket's number of listed bad blocks and the list (32-bit, least
// significant byte first), then the BCH code over bytes 0 to 523 at 524. The
// image's page must begin with "BADT" on a socket with bad blocks, else that
// socket fails. A socket without bad blocks gets the image's page unchanged.
//
// Bad blocks are found with a mark table of 200 codes: spare byte 0 (and 5 on
// small pages) and, with "Special BB Mark Valid", the byte of "Bad Block
// Marker Offset".
#pragma once

#include "WorkspaceSkip.h"
#include "mpf/MarkTable.h"

class BBMgr_Skip_MX51 : public WorkspaceSkip {
public:
    BBMgr_Skip_MX51(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
                    FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start,
                    u32 die_area_end, u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    /// The base initialisation; a page geometry other than 4096 + 224 bytes is
    /// refused (error 40) and nothing is selected. Then the workspace, the
    /// table block, the mark table and the page buffers.
    void Initialize() override;
    /// The workspace pages; page 0 of the table block per socket; else the image.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    /// True once the mark table is built.
    bool HasSpecialBBmark() override { return m_special_bbmark.built(); }
    u16* GetSpecialBBmark() override { return m_special_bbmark.codes(); }
    ~BBMgr_Skip_MX51() override;

    /// The logical block whose page 0 carries the table; kNoTable without one.
    u32 TableBlock() const { return m_table_block; }

    static constexpr u32 kNoTable = 0xFFFFFFFFu;
    static constexpr u32 kWorkspacePages = 4;
    static constexpr u32 kUnitBytes = 538;
    /// Bytes of a unit the code covers, and where the code lies in the unit.
    static constexpr u32 kCodedBytes = 524;
    static constexpr u32 kCodeBytes = 14;
    /// Codes in the mark table, the last one the end code.
    static constexpr u32 kMarkCodes = 200;
    /// Bad blocks the table page holds: the list from byte 8 up to the code.
    static constexpr u32 kTableCapacity = (kCodedBytes - 8) / 4;

private:
    void PatchCopy(u32 s, dps::DpsWorkspace& ws) override;
    void WrongSignature() override;
    void FindTableBlock();
    /// Socket s's table page in its buffer; false when the host stops the job.
    bool BuildTablePage(u32 s, const u8* image);

    mpf::MarkTable m_special_bbmark;
    u32 m_table_block = kNoTable;
    bbm_pages::SocketBuffers m_pages{bbm_pages::SocketBuffers::From::Host};  ///< one full page each
};
