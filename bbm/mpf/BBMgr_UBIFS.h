// "UBIFS Multiple Partition Style": the partition table comes from the image's
// first block (UbiHeader.h). Each record's data are laid onto its physical range
// skipping each socket's bad blocks and never past the range; the good blocks
// of a UBI partition beyond its data (its reserve) each receive the record's
// template page as page 0 and nothing else, so that the flash file system finds
// them formatted. The header block itself is not programmed. A header that
// fails its checks is refused with 553: nothing is mapped, selected or written.
//
// The class is the engine of the UBI partition schemes: a scheme whose template
// page comes from elsewhere (built rather than read from the header block), or
// whose pages differ, overrides the protected hooks.
#pragma once

#include "mpf/HostArray.h"
#include "mpf/PartitionMap.h"
#include "mpf/UbiHeader.h"
#include "skip/BBMgr_Qualcomm.h"

class BBMgr_UBIFSMPF : public BBMgr_Qualcomm {
public:
    using BBMgr_Qualcomm::BBMgr_Qualcomm;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    /// Header, program selection, maps, template pages.
    void Initialize() override;
    using BadBlockMgr::BlockNumTranslate;
    void BlockNumTranslate(u32 log, u32* phys) override { m_maps.translate(log, phys); }
    u32 NumBlocksProgGet() override { return m_img_blocks; }
    u32 NumBlocksReadGet() override { return m_img_blocks; }
    int BadBlocksReadNotify() override;
    /// The image page; for a reserve block, the template as page 0 (per socket,
    /// none where the socket has no block) and no other page.
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) override;
    ~BBMgr_UBIFSMPF() override;

    const mpf::UbiLayout& layout() const { return m_layout; }
    const mpf::PartitionMaps& maps() const { return m_maps; }

protected:
    /// The file name of the scheme's errors and the class name of its debug texts.
    virtual const char* File() const;
    virtual const char* ClassName() const { return "BBMgr_UBIFSMPF"; }
    /// Fills `page` (one full page) with the template of UBI record k of
    /// `layout` (not yet the scheme's own); false after a refusal.
    virtual bool FillTemplate(const mpf::UbiLayout& layout, u32 k, u8* page);
    /// The template page of record k (null when it has none).
    const u8* Template(u32 k) const { return k < mpf::kUbiRecords ? m_template[k].data() : nullptr; }
    /// Refuses the header: every block out of the program selection, then 553.
    void Refuse(u16 line, const std::string& text);
    /// Reads `bytes` image bytes at `offset`; false after a refusal when the image holds fewer.
    bool ReadImage(u32 offset, u8* to, u32 bytes);

private:
    void MapBlocks();

    mpf::UbiLayout m_layout;
    mpf::PartitionMaps m_maps;
    mpf::HostArray<u8> m_template[mpf::kUbiRecords];
};
