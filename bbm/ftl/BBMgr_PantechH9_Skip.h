// "Pantech Bad Block Management" (unique ID 118): the flash as a Pantech H9
// target expects it. Three fixed areas, each skipping its own bad blocks from
// its first block: Boot and DMSS code (logical 0 .. B - 1 from block 0), Data 1
// (logical 384 .. 384 + D1 - 1 from block 384) and Data 2 with the file system
// (logical 1024 .. NumBlocksProgGet() - 1 from block 1024, of which only the
// first D2 are programmed). The logical blocks between the areas are padding:
// unmapped and left out of programming.
//
// Pages 0 to 7 of block 0 hold each socket's system block (16384 bytes): the
// version text "OKNFS_SYS_FAT_100S" at 0 and at 15872, three partition
// descriptors (blocks 1-383, 384-1023, 1024-2047 in sixteenths of a block) and
// per partition a bad block record ("OKNFS1S0", a count, one entry of block x
// 16 per bad block the area skipped, "OKNFS1S0"); all 32-bit fields little
// endian, the rest FF. Each page goes out as four 528-byte units: 512 system
// block bytes (pages 0 and 1 move the four bytes that would fall on the spare
// area's first bytes into the first unit's spare), each 32-bit word reversed,
// and eight Reed-Solomon check bytes (ecc/ReedSolomon520.h).
//
// The layout needs a device of at least 2048 blocks of at least 8 pages of
// 2048 + 64 bytes; anything else is refused at Initialize (553), with every
// block taken out of programming.
#pragma once

#include "BadBlockMgr.h"
#include "mpf/HostArray.h"

class BBMgr_PantechH9_Skip : public BadBlockMgr {
public:
    BBMgr_PantechH9_Skip(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                         u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                         u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                         u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    /// Socket s gets entry `log` of its map; a padding block raises 553 and
    /// hands out 0xFFFFFFFF.
    void BlockNumTranslate(u32 log, u32* phys) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    /// Pages 0 to 7 of block 0: each socket's system block page; the rest the image.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    /// The framework's checks, then every socket's system block, map and pages.
    int BadBlocksReadNotify() override;
    ~BBMgr_PantechH9_Skip() override;

    // Host settings (numbers, all required).
    static const char* const m_sBootDMSSSize;
    static const char* const m_sData1Size;
    static const char* const m_sData2Size;
    /// Record signature (8 bytes, no terminator) and version text.
    static const char m_nand_nfs_id[9];
    static const char m_OKNFS_SYS_VER[19];

    static constexpr u32 kMinDevBlocks = 2048;
    static constexpr u32 kSysBlockBytes = 16384;
    static constexpr u32 kSysPages = 8;
    static constexpr u32 kSysPageBytes = 2112;
    static constexpr u32 kRecordEntries = 507;
    static constexpr u32 kPadding = 0xFFFFFFFFu;

    /// 2 from Data 2 on, 1 from Data 1 on, else 0.
    u32 getLogicalPartion(u32 block) const;
    /// Encodes one unit: 520 bytes in, 528 out (the reversed bytes and the checks).
    static void shm_gen_ecc520(const u8* in, u8* out);

    u32 m_data1_start = 384;
    u32 m_data2_start = 1024;
    u32 m_fs_start = 2047;
    u32 m_boot_blocks = 0;   ///< B
    u32 m_data1_blocks = 0;  ///< D1
    u32 m_data2_blocks = 0;  ///< D2
    mpf::HostArray<u32> m_map_p[MAX_SOCKET_NUM];     ///< n entries; kPadding = not mapped
    mpf::HostArray<u8> m_sys_blk_p[MAX_SOCKET_NUM];  ///< the system block
    mpf::HostArray<u8> m_sys_img_p[MAX_SOCKET_NUM];  ///< its eight pages as written
    u8* m_cur_sys_blk = nullptr;                     ///< the system block being built

private:
    /// Takes every block out of programming, then raises 553 with the text
    /// and the caller's line; the caller stops its step.
    void Refuse(u16 line, const char* format, ...) __attribute__((format(printf, 3, 4)));
    /// For every socket: system block, map and page images; false after an error.
    bool BMPBufferGenerate();
    bool init_system_block(u32 s);
    void fill_h9_system_parameters(u32 s);
    bool MapBlocks(u32 s);
    /// Logical blocks first_log .. first_log + count - 1 onto the socket's good
    /// blocks from first_phys, each skipped listed block recorded; false (after
    /// the error) when the mapping would pass `limit`.
    bool MapArea(u32 s, u32 first_log, u32 count, u32 first_phys, u32 limit);
    bool add_bad_block(u32 p, u32 block);
    void gen_nand_system_block_image(u32 s);

    bool m_refused = false;
    u8 m_built = 0;  ///< bit s: socket s's map and pages stand
};
