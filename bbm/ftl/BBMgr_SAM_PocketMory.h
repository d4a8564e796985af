// "Samsung PocketMory Filesystem": the image in up to four banks of seven
// partitions for the PocketMory flash file system, whose virtual flash layer
// keeps its bad block bookkeeping in a context page.
//
// Partitions (settings "PocketMory i Start/End/Length/Option", i = 1..7; blocks
// of a bank, End inclusive, Length = blocks of data): 2 the TOC (its first
// block on the first good block of the partition), 3 paired blocks (each pair
// of logical blocks on the next pair of good blocks, all of its data within the
// partition), 4 and 7 data whose bad blocks are replaced by blocks of the
// reserved area 6 (S_6 + n for the n-th recorded bad block), 5 the context
// block (four slots; the context goes to the first good one). Banks (1, 2 or
// 4) and planes come from the option bits of partition 1; bank b takes logical
// blocks b x (E_7 + 1) on and physical blocks b x (blocks / banks) on.
//
// Per socket and bank the 2012-byte VFL context (replacement table, group
// bitmap, slots) goes, little-endian, to page 0 of the context block, and the
// four slot bytes to page 126 of the bank's system block (its first block);
// both with the scheme's spare layout and its degree-53 BCH sector code. Image
// pages that are erased (main and spare) are left out.
//
// Refused at Initialize with 553, nothing selected: blocks of fewer than 127
// pages (page 126 does not exist), a page size the spare layout does not cover,
// partition ends past the device or the bank, partitions out of order or whose
// data overlap the next one, a context partition longer than 8 blocks, a
// reserved area longer than the context's 800 table entries. A socket fails at
// power-up when its system block is bad, when no context slot is good, when the
// paired-block partition or the reserved area runs out of good blocks.
#pragma once

#include <memory>

#include "BadBlockMgr.h"
#include "mpf/HostArray.h"

class BBMgr_SAMSUNG_Pocketmory : public BadBlockMgr {
public:
    static constexpr u32 kParts = 7;
    static constexpr u32 kMaxBanks = 4;
    static constexpr u32 kCxtBytes = 2012;
    static constexpr u32 kTableEntries = 800;
    static constexpr u32 kSlots = 4;
    static constexpr u32 kSlotPage = 126;

    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    using BadBlockMgr::BlockNumTranslate;
    void BlockNumTranslate(u32 log, u32* phys) override;
    u32 NumBlocksProgGet() override { return m_img_blocks; }
    u32 NumBlocksReadGet() override { return m_img_blocks; }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;
    ~BBMgr_SAMSUNG_Pocketmory() override;

    /// The context of socket s and bank b in its on-device form (null before a power-up).
    const u8* Context(unsigned s, u32 b) const;
    u32 Banks() const { return m_dwTotBankNum; }
    u32 Planes() const { return m_planes; }
    /// Spare bytes of a page of the scheme's own (flag 1: the context page).
    void MakeSpareData(const u8* main, u8* spare, int flag) const;
    /// 7 parity bytes of the degree-53 BCH code over `length` bytes.
    static void enc_reg(int length, const u8* data, u8* out);
    /// Whether the block is not in the socket's bad block list.
    bool CheckInitialBad(u32 block, unsigned s) const;

private:
    bool Refuse(u16 line, const char* text);
    void MakeVFLCxtLs(unsigned s, u32 b);
    /// The per-socket map; false when the socket fails.
    bool MapBlocks(unsigned s);
    bool FailSocket(unsigned s, const char* format, u32 value);
    u32 BankBlocks() const { return m_dev_blocks / m_dwTotBankNum; }
    /// The first block of context slot a (bank-relative).
    u32 SlotBlock(u32 a) const { return m_pm_start[4] + 2 * a; }

    u32 m_pm_start[kParts] = {}, m_pm_end[kParts] = {}, m_pm_length[kParts] = {}, m_pm_option[kParts] = {};
    u32 m_dwPad[kParts] = {};
    u32 m_dwTotBankNum = 1;
    u32 m_planes = 1;
    u32 m_bank_log_base[kMaxBanks] = {}, m_bank_phys_base[kMaxBanks] = {};
    bool m_ready = false;  ///< Initialize accepted the layout
    bool m_mapped = false;
    mpf::HostArray<u32> m_blk_map[MAX_SOCKET_NUM];
    mpf::HostArray<u8> m_vfl_cxt[MAX_SOCKET_NUM];  ///< kMaxBanks contexts each
    std::unique_ptr<u8[]> m_page_buf[MAX_SOCKET_NUM];
};
