// "Skip in Partitions with Table": the image in block pairs, each partition
// mapped two logical blocks at a time onto the next physical pair whose two
// blocks are good. Partition 0 (blocks 0 to T - 1) is not programmed;
// partition 1 runs from T to n - Fr - 1; the free area after it is mapped on
// as long as it stays inside the device. The eight blocks from T carry the
// target's block map: their pages are the image's with the socket's pair
// numbers, counts and the free-area map written into fixed byte positions, and
// the 13-byte BCH code of every changed 512-byte sector recomputed.
//
// Settings (optional): "SPWT:Table Partition Start Block" T (64), "SPWT:Table
// Partition Block Number" L (3776), "SPWT:Data Partition Start Block" D (112),
// "SPWT:Free Block Numer" Fr (208).
//
// The layout needs pages of at least 4096 main bytes with 16 spare bytes per
// 512-byte sector, and settings whose fields stay inside the device; others are
// refused at Initialize (553) with nothing programmed. A logical block the job
// programs whose pair lies past the device fails its socket and gets no block.
#pragma once

#include "BadBlockMgr.h"
#include "SocketBuffers.h"

class BBMgr_Skip_Partition_Table : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 log, u32* phys) override;
    /// min(m_img_blocks, n - Fr).
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    void PageDataGetRead(u32 blk, u32 page, u8*& dst, ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;
    ~BBMgr_Skip_Partition_Table() override;

    /// Socket s's map entry of logical block `log` as the table lists it (may lie past the device).
    u32 MapEntry(unsigned s, u32 log) const;
    u32 GoodCount(unsigned s) const { return m_good_cnt[s & 3u]; }
    u32 BadCount(unsigned s) const { return m_bad_cnt[s & 3u]; }
    u32 FreePairs(unsigned s) const { return m_free_pairs[s & 3u]; }
    /// Whether page `page` of logical block `blk` is a rewritten table page.
    bool IsTablePage(u32 blk, u32 page) const;

    void MapBlocks();
    static void UpdateInfo(u8* place, u32 value);
    static void Ecc_13B_BCH(const u8* data, u8* code, u32 length);

private:
    u32 Q(u32 b, u32 page) const { return page / 2 + (b / 2) * m_pages_per_blk / 2; }
    bool IsFreeAreaPage(u32 b, u32 page) const;
    void BuildPage(unsigned s, u32 b, u32 page, u8* buf) const;
    bool Refuse(const char* text);

    u32 m_dwDevPartitionSt[2] = {0, 0};
    u32 m_dwDevPartitionLen[2] = {0, 0};
    u32 m_data_start = 112;
    u32 m_free_blocks = 208;
    u32 m_good_cnt[MAX_SOCKET_NUM] = {};
    u32 m_bad_cnt[MAX_SOCKET_NUM] = {};
    u32 m_free_pairs[MAX_SOCKET_NUM] = {};
    bool m_ready = false;
    bool m_built = false;
    bbm_pages::SocketBuffers m_map_p{bbm_pages::SocketBuffers::From::Host};
    bbm_pages::SocketBuffers m_page_buf_p{bbm_pages::SocketBuffers::From::Host};
};
