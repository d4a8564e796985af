// "MTK WCT/SE2/CS5 Style V310": the MediaTek layout that the image describes
// itself. A 48-byte header at image offset 0 (pageSize, blockSize, ioWidth,
// FeatureSet 0, FDMVer 0x500, ECCVer 3, IMEXVer 1) points to the boot-region
// table, the image table (code images, then file-system images from the first
// with flag 0x04) and the control-info list of physical blocks.
//
// Per socket:
//  - logical block 0, the dummy block, on the highest good block, with the
//    remark page ("MTK: Rmark pattern", default "REMARKED BLOCK", and the
//    remark BI, "MTK: Rmark pattern BI", default 0x1234, at device byte 512);
//    at power-up the BI of the highest blocks tells a fresh device (0xFFFF)
//    from one programmed before, whose bad block marks are then taken from the
//    scan instead of the engine's own;
//  - boot region 0 on the good blocks from block 0, the other boot regions and
//    the code images on the control-info list's blocks in order (bad ones
//    passed over), each within its reserve; the first code image (CBR) has a
//    primary area and a backup area behind it that takes over a bad primary
//    block; flag 0x40 rotates an image's blocks;
//  - the file-system images as FDM 5 regions (MtkFdm5.h) with several map
//    blocks, bad data blocks replaced by reserve blocks of their group and the
//    mapping table patched to match;
//  - the BRLYT, CBR, list and space pages, block-index tables and patched
//    mapping-table pages, all in 528-byte sectors with their 4-bit BCH parity
//    (MtkSectorPages.h); every other page converted to sectors as the image
//    holds it.
//
// Checked before anything is programmed (error 553, every block taken out of
// the program selection): the header against the device, every table count,
// offset, block and region against the device and the image.
#pragma once

#include <vector>

#include "ftl/MtkFdm5.h"
#include "SocketBuffers.h"
#include "mpf/HostArray.h"
#include "skip/BBMgr_Qualcomm.h"

class BBMgr_MTK_WCT_V310 : public BBMgr_Qualcomm {
public:
    using u64 = std::uint64_t;
    static constexpr const char* REMARK_PATTERN = "REMARKED BLOCK";
    static constexpr u32 BI_OFFSET[2] = {0x200, 0x200};

    BBMgr_MTK_WCT_V310(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                       u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                       u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                       u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(u32 log, u32* phys) override;
    u32 NumBlocksProgGet() override { return m_dev_blocks - m_blk_bad_max; }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    void NewDevicesNotify() override;
    int BadBlocksReadNotify() override;
    BB_MARK_STYLE_E BB_QueryStyle() override { return BBMARK_PAGECHECK; }
    int BB_MarkQueryPage(int i, int blk, int& page, u16* expect, u16* mask) override;
    u32 BB_MarkAnalyzePageResult(int i, int blk, u16* result) override;
    int BB_MarkGetNumPages(int blk) override { return 2; }
    bool BB_GetBadBlockInfo(u8* info) override;
    ~BBMgr_MTK_WCT_V310() override;

    struct tImage {
        u32 start, count, flags, reserve;
    };
    struct Record {
        u32 start, reserveEnd, last;  ///< pages of the control-info list
    };
    struct Region {
        u32 start;  ///< logical block
        mtk::Fdm5Header h;
        std::vector<u32> table;
        u32 T;      ///< map blocks
        u32 mapBlock() const { return start + h.W; }
    };
    struct SocketRecords {
        std::vector<Record> boot, code;
        u32 B1 = 0, BE = 0, X = 0, CE = 0;
    };

    // --- what the image says -------------------------------------------------------------
    std::vector<tImage> m_boot_image, mImage;
    u32 m_codeImageCnt = 0, m_fsImageCnt = 0;
    int m_u_image_idx = -1;
    std::vector<u32> m_ctrlInfo;  ///< phyBlkIdx
    u32 m_normalCBRBlockCount = 0;
    std::vector<Region> m_fs_regions;
    u16 m_good_bi[2] = {0xFFFF, 0x1234};  ///< the remark BI is this job's setting

    const u32* Map(unsigned s) const { return m_dwBlockMap[s & 3u].data(); }
    const u32* RemapIdx(unsigned s) const { return m_dwRemapIdxMap[s & 3u].data(); }
    const SocketRecords& Records(unsigned s) const { return m_rec[s & 3u]; }

private:
    bool Refuse(u16 line, const char* text);
    bool GetImageData(u64 offset, u8* buf, u32 len, bool pageAware);
    bool ReadWords(u64 offset, u32 count, bool pageAware, std::vector<u32>& out);
    bool ReadHeader();
    bool InitCodeData();
    bool InitFSData();
    void EnableBlocks(u32 first, u32 end);
    bool FailSocket(unsigned s, const char* text);
    bool MapSocket(unsigned s);
    bool MakeLastGoodBlockTable(unsigned s);
    bool MakeBootRemapTable(unsigned s);
    bool MakeCodeRemapTable(unsigned s);
    bool MakeFSRemapTable(unsigned s);
    bool NotEnough(unsigned s);
    u32 Phys(unsigned s, u32 log) const;
    /// Builds socket s's page (blk, page) from the image page into `work`;
    /// false when the socket's page is the image's.
    bool BuildPage(unsigned s, u32 blk, u32 page, u8* work);
    void Put32(u8* page, u32 at, u32 v) const;
    void Put16Table(u8* copy, u32 q, u16 v) const;

    bool m_refused = false;
    mpf::HostArray<u32> m_dwBlockMap[MAX_SOCKET_NUM];
    mpf::HostArray<u32> m_dwRemapIdxMap[MAX_SOCKET_NUM];
    mpf::HostArray<u8> m_blk_used[MAX_SOCKET_NUM];
    mpf::HostArray<u8> m_mark_result[2];
    SocketRecords m_rec[MAX_SOCKET_NUM];
    std::vector<std::vector<u8>> m_fs_map_copy[MAX_SOCKET_NUM];  ///< per region
    std::vector<u32> m_fs_changed_bytes[MAX_SOCKET_NUM];
    bbm_pages::SocketBuffers m_page_buf{bbm_pages::SocketBuffers::From::Host};
    mpf::HostArray<u8> m_work_page;
    mpf::HostArray<u8> m_converted;  ///< the image page in sectors
    char* m_rmark_pattern = nullptr;  ///< host memory
    u32 m_rmark_len = 0;
};
