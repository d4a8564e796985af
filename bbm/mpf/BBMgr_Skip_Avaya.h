// "Skip Avaya": the image is laid down with the whole-device skip of "Skip Bad
// Blocks"; the blocks outside the partitions' data ("QMP Partition N
// Start/End/Length") leave the program selection, and page 0 of logical block 0
// carries, per socket, the partition head of the target's file system: where
// each of its nine partitions starts on that socket's device, how much data it
// holds and how much room it has, with a BCH code (t = 8) over each 512-byte
// quarter of the page in the spare area.
//
// Head (428 bytes, 32-bit fields little-endian): magic 0xB005F1AD, count 9,
// then nine 28-byte entries {start, data length, room (bytes), 16-byte name}.
// The partitions must follow one another (each starts right after the previous
// one's end), and the head needs partitions 1 to 9.
#pragma once

#include <vector>

#include "SocketBuffers.h"
#include "mpf/HostArray.h"
#include "mpf/PartitionTable.h"
#include "skip/BBMgr_Skip.h"

class BBMgr_Skip_Avaya : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;
    ~BBMgr_Skip_Avaya() override;

    static constexpr u32 kHeadBytes = 428;
    static constexpr u32 kEntries = 9;
    static constexpr u32 kMagic = 0xB005F1ADu;

    /// Builds the four heads from this power-up's bad block lists. False when a
    /// partition the head needs is missing or lies beyond the device (error 40
    /// raised; no head is then written).
    bool GenerateHead();
    /// Socket index i's head (kHeadBytes bytes); null before Initialize.
    const u8* Head(unsigned i) const { return m_head ? m_head.data() + kHeadBytes * i : nullptr; }
    const mpf::PartitionTable& table() const { return m_table; }
    const std::vector<u32>& DeselectedCounts() const { return m_deselected; }

    u32 m_blocksize = 0;  ///< main-area bytes per block

private:
    mpf::PartitionTable m_table;
    std::vector<u32> m_deselected;
    mpf::HostArray<u8> m_head;
    bbm_pages::SocketBuffers m_pages{bbm_pages::SocketBuffers::From::Host};
    bool m_headReady = false;
};
