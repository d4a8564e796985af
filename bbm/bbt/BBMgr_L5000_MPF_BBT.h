// "L5000 Multiple Partition style": the image partition by partition from the
// 16 "SMP Partition N Start/End/Length" settings (blocks), each partition
// skipping its socket's bad blocks inside itself, and the last logical block on
// each socket's highest good block among its last four, with two pages of its
// own: page 0 a signature page (the same for every socket) and page 1 the
// socket's bad block page (marker 0x3F at byte 2g + 1 + 7 (g / 256) for each bad
// block g the page can hold, g below 1024). Both pages are four units of 512
// bytes, each followed by its 7-byte BCH code (t = 4 over GF(2^13), bch::T4,
// most significant bit first), then 29 extra bytes and their code; on 16-bit
// devices the two bytes of every word are exchanged. The target reads no other
// structure and the scheme reads nothing back.
//
// A socket with four bad blocks in a row, a partition short of good blocks, or
// no good block among the last four fails. Set-ups that cannot be served are
// refused with 553, nothing selected: partitions out of order, overlapping,
// longer than their size or reaching the last four blocks, pages other than
// 2048 + 64 bytes, a bad block mark offset without room in the mark table.
#pragma once

#include <vector>

#include "mpf/QmpTemplate.h"
#include "skip/BBMgr_Qualcomm.h"

class BBMgr_L5000_MPF_BBT : public mpf::QmpTemplateScheme<BBMgr_Qualcomm> {
public:
    static constexpr u32 kUnits = 4;
    static constexpr u32 kUnitData = 512;
    static constexpr u32 kParity = 7;
    static constexpr u32 kExtraAt = kUnits * (kUnitData + kParity);  ///< 2076
    static constexpr u32 kExtraBytes = 29;
    static constexpr u32 kPageBytes = kExtraAt + kExtraBytes + kParity;  ///< 2112
    /// Bad blocks the mark page holds (256 two-byte entries per unit).
    static constexpr u32 kMarkedBlocks = kUnits * kUnitData / 2;

    BBMgr_L5000_MPF_BBT(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                        u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start,
                        u32 die_area_end, u32 die_image_end, u32 dev_area_size, u32 bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    int BadBlocksReadNotify() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    ~BBMgr_L5000_MPF_BBT() override;

    bool IsPartitionUsed(u32 j) const { return j < m_table.capacity() && m_table[j].used(); }
    /// The signature page and socket s's bad block page as they are programmed (empty before Initialize).
    const std::vector<u8>& SignaturePage() const { return m_sigPage; }
    const std::vector<u8>& BadBlockPage(unsigned s) const { return m_bbPage[s]; }

    /// Writes the codes of the four units and of the extra bytes of a page of kPageBytes.
    static void MakeSpare(u8* page);

private:
    void BuildBadBlockPage(unsigned s);
    void Finish(std::vector<u8>& page) const;

    bool m_usable = false;
    std::vector<u8> m_sigPage;
    std::vector<u8> m_bbPage[MAX_SOCKET_NUM];
};
