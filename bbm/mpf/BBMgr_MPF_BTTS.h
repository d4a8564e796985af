// "Skip MPF BTSS": the image partition by partition from the 16 "QMP Partition
// N Start/End/Length/Attribute" settings, every used partition skipping its
// own bad blocks inside its reserve; only the partitions' data blocks and
// block 0 are selected for programming. Pages 0 to 2 of logical block 0 carry
// each socket's bad block list (three copies), page 3 its status page; pages 4
// and up carry the image.
//
// Bad block list page (main area, n = the socket's listed bad blocks):
//   0   BA DD B1 0C
//   4   n, big-endian
//   6   the listed bad blocks, two bytes each, big-endian
//   6 + 2n  CRC-16 of the bytes before it, low byte first; 0xFF after
// Status page (main area):
//   0 "STAT", 4 n (big-endian), 6 00 01 00 01, 10 six 0x00, 16 0xFF up to
//   1266 four 0x00, 1270 0xFF up to 2020 the CRC-16 of bytes 0 to 2019 (low
//   byte first), 0xFF after.
// Spare area of both: the 13-byte T8 BCH parity of main bytes 512q..512q + 511
// at spare byte 4 + 14q (q = 0..3); every other spare byte 0xFF.
// The CRC-16: polynomial 0x8005 most significant bit first, initial value
// 0x4F4E, no reflection, no final complement.
//
// The pages are built per socket in the host's work space (two full pages per
// socket index) at every power-up from that power-up's bad block lists. When no
// partition holds block 0, logical block 0 keeps physical block 0 (a socket
// whose block 0 is bad fails the framework's power-up checks in any case).
#pragma once

#include "mpf/PartitionScheme.h"
#include "skip/BBMgr_Qualcomm.h"

class BBMgr_MPF_BTTS : public mpf::PartitionScheme<BBMgr_Qualcomm> {
public:
    using PartitionScheme::PartitionScheme;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    /// Table, program selection (data blocks and block 0), work space, maps.
    void Initialize() override;
    /// Pages 0 to 3 of logical block 0: each socket's own pages; else the image.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    /// The framework's checks, the maps when they pass, then the pages (whatever the checks answered).
    int BadBlocksReadNotify() override;
    ~BBMgr_MPF_BTTS() override;

    bool IsPartitionUsed(u32 j) const { return j < m_table.capacity() && m_table[j].used(); }
    /// The page CRC-16 of `length` bytes with its two bytes exchanged, so that
    /// PutWordIntoWorkspace stores it low byte first.
    static u16 CalcCRC(const u8* data, u32 length);
    /// Writes `value` big-endian at work space offset `offset` (nothing outside the work space).
    void PutWordIntoWorkspace(u16 value, u32 offset);
    /// Fills the whole work space with 0xFF.
    void SetWorkSpace_FF();

    /// Socket index s's bad block list page and status page (full pages); null
    /// without a work space.
    const u8* ListPage(unsigned s) const { return SocketPage(s, 0); }
    const u8* StatusPage(unsigned s) const { return SocketPage(s, 1); }

    /// Work space the four sockets' pages need on this device (4 x 2 x 2112 bytes).
    static constexpr u32 kWorkSpaceMin = 0x4200;
    /// Pages of block 0 that carry the list page; the status page follows them.
    static constexpr u32 kListCopies = 3;
    /// Main-area bytes the pages are laid out on; the last spare byte a code reaches, + 1.
    static constexpr u32 kMainBytes = 2048;
    static constexpr u32 kSpareBytes = 4 + 14 * 3 + 13;

private:
    /// Page `which` (0 the list, 1 the status page) of socket index s in the work space.
    u8* SocketPage(unsigned s, u32 which) const;
    /// Logical block 0 onto physical block 0 when no partition holds it.
    void MapBlockZero();
    void BuildPages(unsigned s);
    /// The BCH parity of the page's four 512-byte units into its spare area.
    void PutCodes(u32 offset);

    u8* m_workSpace = nullptr;  ///< the host's; not freed
    u32 m_workSpaceSize = 0;
};
