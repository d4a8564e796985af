// "Generic MPF NFC IMX28 BBT": targets that boot from NAND through the i.MX28
// boot ROM. The image already holds the boot control blocks; the scheme keeps
// the boot area block for block, checks the image's firmware configuration
// block (FCB, page 0 of block 0: checksum and byte codes), writes per socket a
// discovered-bad-block table into the DBBT blocks ("iMX FCB Copies" up to
// "iMX FW Starting Block #" - 1: the header in page 0, the list in page 4,
// with "iMX DBBT Create?"), optionally moves a 32-byte chip-ID signature into
// page 0 of "ChipID-Sector", and reads the DBBT back at power-up. The layout is
// the QMP partition table: partition 0 (and partition 1 while the DBBT is
// written) keeps every logical block on the physical block of its number, a
// bad one left unprogrammed (the boot ROM finds it in the DBBT); the other
// partitions skip their bad blocks (the family's QMP template, bbm/mpf/QmpTemplate,
// with this walk of its own). Pages in bbm/bbt/Imx28BootPages.h, codes in
// ecc/Imx28BootCodes.h.
#pragma once

#include "mpf/HostArray.h"
#include "SocketBuffers.h"
#include "mpf/QmpTemplate.h"
#include "skip/BBMgr_Qualcomm.h"

class BBMgr_GMPF_NFC_IMX28_BBT : public mpf::QmpTemplateScheme<BBMgr_Qualcomm> {
public:
    BBMgr_GMPF_NFC_IMX28_BBT(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                             u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                             u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                             u32 bbmark_offset);

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;
    int GetNumBlocksPreProg() override { return 0; }
    bool BBMDisturbBlankCheck() override { return true; }
    BB_MARK_STYLE_E BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int i, int& blk, int& page) override;
    int BB_TableAnalyzeResult(int i, u16** pages) override;
    int BB_TableGetNumPages() override;
    bool BB_GetBadBlockInfo(u8* info) override;
    ~BBMgr_GMPF_NFC_IMX28_BBT() override;

    /// Whether the image's FCB passed its checksum in this power-up (enables the chip-ID page).
    bool programming() const { return m_programming != 0; }

private:
    bool InPlace(u32 j) const { return j == 0 || (j == 1 && m_dbbt_create != 0); }
    bool ReadSettings();
    void LoadDbbtImage();
    void SelectExtras();
    void WalkPartition(unsigned s, u32 j, const mpf::Partition& p, u32* map);
    void MapChipIdBlock();
    void CreateDBBTPage();
    void CheckFcb(u32 blk, u32 page, DATA_MODE_E& mode, u8** data);
    void ChipIdPage(u32 blk, u32 page, DATA_MODE_E& mode, u8** data);
    void TakeHeader(unsigned s, int i, u8* p);
    void TakeList(unsigned s, int i, u8* p);

    u32 m_bbt_enabled = 1;
    u32 m_dbg_level = 1;
    u32 m_fw_start_blk = 8;
    u32 m_fcb_copies = 4;
    u32 m_dbbt_create = 0;
    u32 m_dbbt_copies = 4;
    u32 m_chipid_prog = 0;
    u32 m_chipid_blk = 4096;
    u8 m_chipid_sig[32];
    u32 m_chunks = 0;       ///< BCH chunks of a boot page of this device (0: the layout does not fit)
    bool m_usable = false;  ///< the settings and the device passed Initialize

    mpf::HostArray<u8> m_dbbt_image;  ///< the DBBT header page of the image
    bbm_pages::SocketBuffers m_page_buf{bbm_pages::SocketBuffers::From::Host};
    bbm_pages::SocketBuffers m_dbbt_page{bbm_pages::SocketBuffers::From::Host};
    bbm_pages::SocketBuffers m_dbbt_list_page{bbm_pages::SocketBuffers::From::Host};
    mpf::HostArray<u8> m_bb_info;

    // Read-back of this power-up.
    u32 m_dbbt_count[MAX_SOCKET_NUM] = {0, 0, 0, 0};
    bool m_dbbt_header[MAX_SOCKET_NUM] = {false, false, false, false};  ///< a header page was taken
    bool m_dbbt_listed[MAX_SOCKET_NUM] = {false, false, false, false};  ///< its list is known (or empty)
    int m_dbbt_found = -1;

    // Per power-up: set by the FCB check / counting the pages built.
    u32 m_programming = 0;
    u32 m_once = 0;
};
