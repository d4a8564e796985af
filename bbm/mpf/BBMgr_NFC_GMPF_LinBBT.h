// "Multi-Partition w NFC an BBT": "NFC MPF" (the partitions of "Generic
// Multiple Partition", the controller's fixed mark pattern, initial bad blocks
// filled with zeros) whose last used partition is the table partition: page 0
// of every one of its blocks that is programmed receives, instead of the
// image's page, the socket's flash bad block table: the two-bit map from byte
// 0, "Bbt0", the version and 0xFF bytes from byte 512 and the Reed-Solomon
// parity of the first 528-byte unit at 519. Its other pages carry the image.
// A socket with more bad blocks than allowed fails and gets no new table page.
#pragma once

#include "BBMgr_NFC_ECC_Multiple_Partition.h"
#include "mpf/HostArray.h"

class BBMgr_NFC_GMPF_LinBBT : public BBMgr_NFC_ECC_Multiple_Parition {
public:
    using BBMgr_NFC_ECC_Multiple_Parition::BBMgr_NFC_ECC_Multiple_Parition;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    void PageDataGetRead(u32 blk, u32 page, u8*& dst, ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;
    ~BBMgr_NFC_GMPF_LinBBT() override;

    /// The first block of the table partition (the last used one); kUnused when none.
    u32 tableStart() const { return m_tableStart; }

private:
    void BuildTablePage(unsigned s);

    u32 m_tableStart = mpf::kUnused;
    mpf::HostArray<u8> m_pages[MAX_SOCKET_NUM];
};
