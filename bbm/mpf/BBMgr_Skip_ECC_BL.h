// "Skip ECC BL": the image partition by partition from the 16 "QMP Partition N
// Start/End/Length" settings, as "Qualcomm Multiple Partition style" places it,
// with the first page of the image rewritten per socket for the target's boot
// loader: page 0 of logical block 0 carries in main bytes 8 to 39 the physical
// blocks (low byte) on which logical blocks 1 to 32 landed on that socket's
// device (0xFF for a logical block without a block), and in its spare area a
// SmartMedia Hamming code per 256 main bytes, computed over the page with the
// table in place: spare bytes 4j, 4j + 1, 4j + 2 = second, first and third
// code byte of unit j, 4j + 3 and the rest of the spare 0xFF. Every other page
// is the image's, the same for all sockets.
//
// Spare byte 0 of that page, the device's factory mark position, thus holds a
// code byte, and the engine's mark checks would take it for a bad block mark:
// the image's mark check would refuse the page (553) and the power-down re-scan
// would find block 0 newly bad on every socket. The page stays as the target
// reads it; instead the scheme answers the engine's mark questions for that
// page, and only for it, with a mark pattern of its own: a block is marked
// only when spare word 0 and the first spare word after the codes (0xFF in the
// layout) both differ from all ones. That is
//  - the image's mark check of the page just handed out (the engine asks
//    right after PageDataGet), and
//  - block 0 in every scan (power-up and the re-scan at power-down): a scan
//    asks about the blocks in order from block 0, announced by
//    BB_InitialHandleBBMark. The device guarantees block 0 good, and a device
//    that already holds the page from an earlier job carries a code byte at
//    block 0's mark position, so block 0 is marked only by the page's pattern
//    (spare bytes 0 and 32 both not 0xFF): a reprogrammed device passes, a
//    fresh one is still checked. Block 0 is good on every socket that the
//    framework accepts, so the page always lies on block 0.
// Every other question gets the engine's own mark check.
#pragma once

#include <vector>

#include "SocketBuffers.h"
#include "mpf/PartitionScheme.h"
#include "skip/BBMgr_Qualcomm.h"

class BBMgr_Skip_ECC_BL : public mpf::PartitionScheme<BBMgr_Qualcomm> {
public:
    using PartitionScheme::PartitionScheme;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    /// Logical blocks 1 to 33 in the block table (byte 33 stays 0xFF); the page carries bytes 0 to 31.
    static constexpr u32 kTableBytes = 34;
    static constexpr u32 kTableAt = 8;      ///< main byte of the table's first entry
    static constexpr u32 kTableOnPage = 32; ///< entries on the page

    void Initialize() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;
    bool HasSpecialBBmark() override;
    u16* GetSpecialBBmark() override { return m_pageMark.codes(); }
    int BB_InitialHandleBBMark() override;
    void CleanUpGetBlocksToMarkBad(int* markCnt, u32** markLists) override;
    ~BBMgr_Skip_ECC_BL() override;

    bool IsPartitionUsed(u32 j) const { return j < m_table.capacity() && m_table[j].used(); }
    const std::vector<u32>& DeselectedCounts() const { return m_deselected; }
    /// Socket index s's block table (kTableBytes); null before Initialize.
    const u8* BlockTable(unsigned s) const { return m_blockTable[s]; }

    /// Code units of 256 main bytes on the page (as many as the spare area holds).
    u32 CodeUnits() const;
    /// The mark pattern for the page (built when the spare area has a word after the codes).
    const mpf::MarkTable& PageMark() const { return m_pageMark; }

private:
    void FillBlockTables();
    void BuildPageMark();

    std::vector<u32> m_deselected;
    bbm_pages::SocketBuffers m_blockTable{bbm_pages::SocketBuffers::From::Host};
    bbm_pages::SocketBuffers m_pages{bbm_pages::SocketBuffers::From::Host};
    mpf::MarkTable m_pageMark;
    bool m_pageAsked = false;    ///< the last PageDataGet handed out the page
    bool m_scanStart = false;    ///< a scan began and has not yet asked about its first block
};
