// The engine of the MediaTek WCT layouts ("MTK WCT/SE2/CS5 Style" and its
// V306 generation): code partitions from the settings, placed by skipping bad
// blocks (some of them at fixed reservations), behind them one file-system
// area in FDM 4 regions (MtkFdm4.h) or FDM 5 regions (MtkFdm5.h).
//
// Settings (all mandatory): "FMD Version" (0x500: FDM 5), "ECC Version" (2:
// spare layout 2), "Feature set" (its low two bits F: 3, 2 or 1), "Map Table
// Offset"; F = 1: "Ex-Header Block" (two logical blocks, low and high 16
// bits) and "Ex-Header Addr"; other F: "FielSystem Start Block" (0xFFFFFFFF:
// no file system), then "FielSystem Start Physical Block" and "FileSystem
// Physical number of Blocks"; "Max Partitions" (1 to 16) and per partition i
// from 0 "MTK Partition i Start", "... Size", "... Attribute", "... Max Blks".
// F = 1 takes the first partition with attribute bit 2 as the first
// file-system partition (the disks of FDM 5 are it and the ones after it);
// other F: all partitions are code partitions.
//
// Image: FDM 4: at "Map Table Offset" the count L and the L FDM positions of
// the file-system blocks; the full page in front of it is the pattern page.
// FDM 5: from main-area address "Map Table Offset" + 4 the block list, the
// physical blocks in the order the code partitions after partition 0 take
// them; each region's header and table in page 0 of its first block.
//
// Per socket the scheme writes (page formats: MtkFotaPages.h, MtkTablePages.h):
// the boot header page (page 0 of partition 0: the blocks of the next six
// logical blocks; F = 1 folded with the ex-header record), the FOTA list
// header, space and list pages (F = 3: the list page alone, in the last page
// of partition 1's block), the block tables of flagged partitions, the
// ex-header pages (F = 1), the pattern pages of FDM 4 and the mapping-table
// pages of FDM 5 (rows of replaced data blocks). Every built page but the list
// header gets spare layout 1 or 2.
//
// Checked before anything is programmed (error 553, every block taken out of
// the program selection): missing settings, partitions past the device, out
// of order or overlapping code partitions, a file-system area, map table,
// block list, region header or table that does not fit the device or the
// image. Per socket at power-up (event-log line, failure report READ, no map
// for the socket): too many bad blocks, code that runs into the file-system
// area or a partition into the next one's reservation, a block list or
// reserve group that runs out.
#pragma once

#include <vector>

#include "MtkFdm5.h"
#include "MtkFotaPages.h"
#include "MtkSpare.h"
#include "SocketBuffers.h"
#include "mpf/HostArray.h"
#include "skip/BBMgr_Qualcomm.h"

namespace mtk {

/// What differs between the WCT generations.
struct WctRecord {
    const char* file;       ///< the file name its errors carry
    const char* className;  ///< for the ctor and dtor lines
    bool v306;              ///< B-image, rotated partitions, the V306 page forms
    bool debugTexts;
};

class WctScheme : public BBMgr_Qualcomm {
public:
    static constexpr u32 kPartitions = kWctPartitions;
    static constexpr u32 kUnused = 0xFFFFFFFFu;

    WctScheme(const WctRecord& record, u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
              u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
              u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(u32 log, u32* phys) override;
    u32 NumBlocksProgGet() override { return m_dev_blocks - m_blk_bad_max; }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    void NewDevicesNotify() override;
    int BadBlocksReadNotify() override;
    ~WctScheme() override;

    // --- the settings -------------------------------------------------------------------
    u32 m_fmd_version = 0, m_ecc_version = 0, m_Feature = 0, m_map_table_offset = 0;
    u32 m_ex_header0 = 0, m_ex_header1 = 0, m_ex_addr = 0;
    u32 m_FS_Start_L = 0, m_FS_Start_P = 0, m_FS_num_blocks = 0;
    u32 m_max_partitions = 0;
    u32 m_dwPartitionStartBlock[kPartitions];
    u32 m_dwPartitionSize[kPartitions];
    u32 m_dwPartitionAttribute[kPartitions];
    u32 m_dwPartitionMaxblocks[kPartitions];

    // --- the layout -------------------------------------------------------------------------
    u32 m_num_code_partitions = 0;  ///< NC
    u32 m_header_blks = 0;          ///< logical blocks below it are never programmed
    u32 m_logical_blk_num = 0;      ///< L
    u32 m_region_num = 0;           ///< R
    bool m_fs_present = false;
    bool m_fs_start_p_read = false;
    bool m_refused = false;
    int m_u_image_part = -1;

    struct Region {
        u32 disk, start;  ///< the disk it belongs to, its first logical block
        Fdm5Header h;
        std::vector<u32> table;
        u32 mapBlock() const { return start + h.W; }
    };
    const std::vector<Region>& Regions() const { return m_regions; }
    const u32* Map(unsigned s) const { return m_dwBlockMap[s & 3u].data(); }
    const u32* RemapIdx(unsigned s) const { return m_dwRemapIdxMap[s & 3u].data(); }
    const std::vector<u32>& BadBlksInRegion(unsigned s) const { return m_BadBlksInRegion[s & 3u]; }
    /// Socket s's remap records of region q.
    const std::vector<Fdm5Remap>& Remaps(unsigned s, u32 q) const;
    u32 F() const { return m_Feature & 3u; }
    bool Fmd5() const { return m_fmd_version == 0x500; }

private:
    bool Refuse(u16 line, const char* text);
    bool Setting(const char* name, u32* into);
    bool ReadSettings();
    bool CheckLayout();
    bool ReadFdm5Regions();
    void SelectBlocks();
    bool FailSocket(unsigned s, const char* text);
    bool MapSocket(unsigned s, std::vector<u32>& map, std::vector<u32>& idx);
    bool MapCodeFdm4(unsigned s, const GoodBlocks& good, std::vector<u32>& map);
    bool MapCodeFdm5(unsigned s, const GoodBlocks& good, std::vector<u32>& map, std::vector<u32>& idx);
    bool MapFs(unsigned s, const GoodBlocks& good, std::vector<u32>& map);
    bool Used(u32 k) const {
        return k < kPartitions && m_dwPartitionStartBlock[k] != kUnused && m_dwPartitionStartBlock[k] < m_dev_blocks;
    }
    u32 PartLast(u32 k) const { return m_dwPartitionStartBlock[k] + m_dwPartitionSize[k] - 1; }

    // Pages.
    WctPartitionView View(unsigned s) const;
    u32 Block(unsigned s, u32 log) const;  ///< what the pages record: physical or list index
    u32 Phys(unsigned s, u32 log) const;
    void FinishSpare(u8* buf, bool table, u32 value) const;
    /// The 128 ex-header bytes of logical block `blk` as the image holds them.
    bool ReadExRecord(u32 blk, u8* out);
    /// The code partition whose block table lives in blk, or kPartitions.
    u32 TablePartition(u32 blk) const;
    /// The page rules: calls build(source page, fields) for a page of the scheme's own.
    template <class Build>
    void BuildRules(u32 blk, u32 page, const u8* image, Build&& build);

    WctRecord m_rec;
    SpareForm m_spare;
    u32 m_code_end = 0;
    std::vector<u32> m_fdm4_table;
    std::vector<u8> m_pattern_data;
    std::vector<u32> m_block_list;
    std::vector<Region> m_regions;
    std::vector<u8> m_ex_image;  ///< the ex-header record of "Ex-Header Block"'s first block
    mpf::HostArray<u32> m_dwBlockMap[MAX_SOCKET_NUM];
    mpf::HostArray<u32> m_dwRemapIdxMap[MAX_SOCKET_NUM];
    std::vector<u32> m_BadBlksInRegion[MAX_SOCKET_NUM];
    std::vector<std::vector<Fdm5Remap>> m_remaps[MAX_SOCKET_NUM];
    bbm_pages::SocketBuffers m_page_buf{bbm_pages::SocketBuffers::From::Heap};
};

}  // namespace mtk
