#include "ftl/BBMgr_Monahans_FX41_MIX.h"

#include "ftl/FtlSupport.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Monahans_FX41_MIX";
const ftl::CompositeVariant kVariant{kFile,   "BBMgr_Monahans_FX41_MIX", 108,  210, "Monahans not contructed",
                                     "FX41 not contructed", true, true};
}  // namespace

BBMGR_REGISTER_SCHEME(Monahans_FX41_MIX, 236, "Monahans_FX41_MIX", kFile, &BBMgr_Monahans_FX41_MIX::Construct)

BBMgr_Monahans_FX41_MIX::BBMgr_Monahans_FX41_MIX(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                                                 u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p,
                                                 u8 dev_width, u32 die_area_start, u32 die_image_start,
                                                 u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                                                 u32 bbmark_offset)
    : CompositeScheme(kVariant, dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p,
                      dev_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size,
                      bbmark_offset) {}

BadBlockMgr* BBMgr_Monahans_FX41_MIX::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Monahans_FX41_MIX>(params);
}

BBMgr_Monahans_FX41_MIX::~BBMgr_Monahans_FX41_MIX() = default;

void BBMgr_Monahans_FX41_MIX::ReadLayout() {
    m_front_blocks = 6;
    m_prog_api_p->SFValueGet("MONFX41_MIX: Monahans blocks", &m_front_blocks);
    m_front_reserved = m_front_blocks > 0 ? m_front_blocks - 1 : 0;
    m_prog_api_p->SFValueGet("MON: Number of Reserved blocks", &m_front_reserved);
    ftl::Post(*this,
              "Monahans Managed Area takes #%d blocks(in the front of the chip) and reserved #%d blocks for BB(at the "
              "end of the chip)\n",
              static_cast<int>(m_front_blocks), static_cast<int>(m_front_reserved));
    const u64 front = u64{m_front_blocks} + m_front_reserved;
    // The file system needs a part of the device and of the image of its own
    // (else its block counts would wrap round).
    if (m_front_blocks == 0 || front >= m_dev_blocks || front >= m_img_blocks) {
        m_rear_dev_blocks = 0;
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile,
                                 "MONFX41_MIX: Monahans blocks and MON: Number of Reserved blocks leave no blocks for "
                                 "the file system");
        return;
    }
    m_base = m_front_blocks;
    m_shift = 0;
    m_rear_end = m_dev_blocks - m_front_reserved;
    m_rear_dev_blocks = m_dev_blocks - static_cast<u32>(front);
    m_rear_img_blocks = m_img_blocks - static_cast<u32>(front);
}

BadBlockMgr::u8 BBMgr_Monahans_FX41_MIX::QueryExpOnChipECCState(int blk) {
    return blk >= 0 && static_cast<u32>(blk) < m_front_blocks ? ONCHIP_ECC_NONE : ONCHIP_ECC_EXPECTED;
}
