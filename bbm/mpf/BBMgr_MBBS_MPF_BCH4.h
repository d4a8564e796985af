// The second "Multi bad block scheme multi partition style": two runs of
// partitions and a flash bad block table. Partitions 0 to "ALG_MBBS: BBS 0
// partition" hold U-Boot copies in groups of "MBBS BCH4: Blocks Group for
// U-Boot" blocks kept in place (each group needs one good block; its bad
// blocks are left out); the later partitions skip their bad blocks. Logical
// blocks m_dev_blocks - 1 and - 2 carry the table (main "Bbt0", mirror "1tbB")
// on the first two good blocks walking down from "BB-Table location" over
// "BB-Table reserved block number" blocks.
//
// The table page: two bits per block from main byte 0 (00 bad), per 512 main
// bytes an 8-byte 4-bit BCH code in spare bytes 0 to 31, the signature in
// spare bytes 56 to 59 and the version in spare byte 60; on the device the
// four units are interleaved (512 data bytes, then their 8 code bytes) and
// spare bytes 32 to 63 follow. At power-up the scheme reads the table area
// back; when every active socket carries a table, those tables are the bad
// block lists and are written back as read with the version raised by one
// (or set to "MBBS BCH4: BB-Table Init Version" when that is given); else the
// engine scans the marks and each socket without a table gets a new one.
// "Good Block N number" names blocks that must be good: a socket on which one
// is bad fails.
#pragma once

#include "mpf/BBMgr_MBBS_MPF.h"

class BBMgr_MBBS_MPF_BCH4 : public BBMgr_MBBS_MPF {
public:
    using BBMgr_MBBS_MPF::BBMgr_MBBS_MPF;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;
    BB_MARK_STYLE_E BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int i, int& blk, int& page) override;
    int BB_TableAnalyzeResult(int i, u16** pages) override;
    int BB_TableGetNumPages() override { return static_cast<int>(m_reserved); }
    bool BB_GetBadBlockInfo(u8* info) override;
    ~BBMgr_MBBS_MPF_BCH4() override;

    /// Logical page (main, then spare) to the device's interleaved layout and back.
    void ConvertLogicPageToPhysicalPage(const u8* logic, u8* phys);
    void ConvertPhysicalPageToLogicPage(const u8* phys, u8* logic);
    /// The socket's logical table page (null before Initialize).
    const u8* LogicalTablePage(unsigned s) const { return m_logic[s].data(); }
    u32 TableLocation() const { return m_location; }
    u8 TablesFound() const { return m_BBTExist; }

    static constexpr u32 kCodeAt = 0;      ///< spare byte of unit 0's code
    static constexpr u32 kMagicAt = 56;    ///< spare byte of the signature
    static constexpr u32 kVersionAt = 60;  ///< spare byte of the version

private:
    bool ReadSettings();
    void ReadMustBeGood();
    void MapTableBlocks(unsigned s);
    void CreateBBT();
    /// Writes signature j (0 main, 1 mirror) and the codes into socket s's page
    /// and converts it into the device page of j (each its own buffer: the
    /// engine may hold both); null without pages.
    u8* TablePage(unsigned s, unsigned j);

    u32 m_location = 0;
    u32 m_reserved = 4;
    u32 m_group = 3;
    u32 m_initVersion = 0;
    bool m_resetVersion = false;
    mpf::HostArray<u8> m_logic[MAX_SOCKET_NUM];
    mpf::HostArray<u8> m_phys[MAX_SOCKET_NUM];  ///< the main's device page, then the mirror's
    mpf::HostArray<u8> m_mustBeGood;
    u8 m_BBTExist = 0;
};
