// The engine of the MediaTek file-transfer layouts ("MTK File Trans format"
// and "MTK NAND FDM 4.5"): a row of code partitions from block 0, then one FDM
// 4 file-system area cut into regions of 256 blocks (MtkFdm4.h).
//
// Partitions come from the settings "MTK Partition N Start", "... Size",
// "... CodeFlag" and the scheme's flag setting (N = 1 to 16, all mandatory);
// the first partition whose CodeFlag is 0 is the file-system partition, the
// ones before it the code partitions. The image holds, in logical blocks:
// the code partitions from block 0; the file-system blocks from the FS
// partition's start (L of them); one pattern block per region (R); then the
// table of the L logical numbers (little-endian 32-bit values), which is read,
// checked and never programmed.
//
// Per socket the scheme writes:
//  - page 0 of logical block 0: the block map of partition 1 (the physical
//    blocks of logical blocks 1 to 6 in every 64-byte piece);
//  - the partition list (last page of the block "MTK Partition 2 Start"), or,
//    under FDM 4.5 with feature bit 0 clear, the three FOTA pages (list
//    header, space page, list page) in pages 0 to 2 of that block;
//  - the block map of every flagged code partition in the pages of its first
//    block;
//  - page 0 of each region's pattern block: the region's bad blocks + 12.
// Every built page gets the spare layout 1 or, under FDM 4.5 with "Version"
// 2, layout 2 (MtkSpare.h).
//
// Checked before anything is programmed (error 553, every block taken out of
// the program selection): a missing setting, a partition that starts or runs
// past the device, a table without an FS partition, an FS area or image layout
// that does not fit the device, more FS blocks than the area holds, a logical
// number table that is past the image's end or not strictly ascending, a
// partition chain (FDM 4.5) through an unused partition, a page geometry the
// spare layouts do not fit.
//
// Per socket at power-up: more bad blocks in the FS area than it spares, code
// partitions that run into the FS area or into the next chained partition's
// reservation, or a logical number that has no place on the socket's FS area
// fail the socket (event-log line, failure report READ, address 0, data 1);
// a failed socket gets no map, so nothing is placed on it.
#pragma once

#include <vector>

#include "MtkSpare.h"
#include "SocketBuffers.h"
#include "mpf/HostArray.h"
#include "skip/BBMgr_Qualcomm.h"

namespace mtk {

/// What differs between the two file-transfer schemes.
struct FdmRecord {
    const char* file;        ///< the file name its errors carry
    const char* className;   ///< for the ctor and dtor lines
    const char* flagName;    ///< the fourth partition setting: "MFlag" or "MRFlag"
    bool fdm45;              ///< "Max blocks", "Version", "Feature set"; RESB tags, 32-bit list counts
    bool debugTexts;         ///< the placement's debug texts
};

class FdmScheme : public BBMgr_Qualcomm {
public:
    static constexpr u32 kPartitions = 16;
    static constexpr u32 kUnused = 0xFFFFFFFFu;

    FdmScheme(const FdmRecord& record, u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
              u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
              u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(u32 log, u32* phys) override;
    u32 NumBlocksProgGet() override { return m_dev_blocks - m_blk_bad_max; }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;
    ~FdmScheme() override;

    // --- the settings (index N - 1) -------------------------------------------------
    u32 m_part_start[kPartitions];
    u32 m_part_size[kPartitions];
    u32 m_part_code_flag[kPartitions];
    u32 m_part_m_flag[kPartitions];      ///< MFlag, or MRFlag under FDM 4.5
    u32 m_part_max_blocks[kPartitions];  ///< FDM 4.5
    u32 m_version = 0;                   ///< FDM 4.5: 2 = spare layout 2
    u32 m_feature_set = 0;               ///< FDM 4.5: bit 0 set = skip-mapped code area and the partition list

    // --- the layout -----------------------------------------------------------------------
    u32 m_Codepart_num = 0;      ///< index of the FS partition = code partitions in front of it
    u32 m_FS_Start = 0;          ///< first block of the FS area (logical = physical)
    u32 m_region_num = 0;        ///< R
    u32 m_logical_blk_num = 0;   ///< L
    bool m_fs_present = false;
    bool m_refused = false;      ///< Initialize refused the settings or the image
    std::vector<u32> m_table;    ///< the L logical numbers

    const u32* Map(unsigned s) const { return m_blk_map[s & 3u].data(); }
    const std::vector<u32>& BadBlksInRegion(unsigned s) const { return m_BadBlksInRegion[s & 3u]; }
    bool Chained() const { return m_rec.fdm45 && (m_feature_set & 1u) == 0; }
    bool Used(u32 k) const { return k < kPartitions && m_part_start[k] != kUnused && m_part_start[k] < m_dev_blocks; }

private:
    void ReadSettings();
    bool CheckLayout();
    void SelectBlocks();
    bool Refuse(u16 line, const char* text);
    int MapBlocks();
    /// Socket s's map; false when the socket fails (its text posted first).
    bool MapSocket(unsigned s, std::vector<u32>& map);
    bool MapCodeChained(unsigned s, std::vector<u32>& map);
    bool FailSocket(unsigned s, const char* text);
    /// Chain bounds (FDM 4.5, bit 0 clear): the first index from 2 whose
    /// CodeFlag is not 1, and the first from 2 below it with Max blocks.
    u32 ChainEnd() const;
    u32 ChainStart() const;

    // Pages.
    void FinishSpare(u8* buf, bool fs, u32 value) const;
    void BuildPartition1Map(unsigned s, u8* buf) const;
    void BuildPartitionList(unsigned s, u8* buf) const;
    void BuildFotaSpacePage(unsigned s, u8* buf) const;
    void BuildFotaListPage(unsigned s, u8* buf) const;
    /// The code partition whose block map lives in block blk, or kPartitions.
    u32 BlockMapPartition(u32 blk) const;
    u32 Phys(unsigned s, u32 log) const;

    FdmRecord m_rec;
    SpareForm m_spare;
    u32 m_code_end = 0;  ///< one past the last code partition's last block
    mpf::HostArray<u32> m_blk_map[MAX_SOCKET_NUM];
    std::vector<u32> m_BadBlksInRegion[MAX_SOCKET_NUM];
    bbm_pages::SocketBuffers m_page_buf{bbm_pages::SocketBuffers::From::Heap};
};

}  // namespace mtk
