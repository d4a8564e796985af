#include "ftl/BBMgr_QualcommMPF_21_FX4.h"

#include <cstdio>

#include "BBMgrPlatform.h"
#include "ftl/FtlSupport.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_QualcommMPF_21_FlashFX_Pro_4";
const ftl::CompositeVariant kVariant{kFile,   "BBMgr_QualcommMPF_21_FX4", 115,   210, "QualcommMPF V2.1 not contructed",
                                     "FX41 not contructed", false, false};
}  // namespace

BBMGR_REGISTER_SCHEME(QualcommMPF_21_FX4, 279, "Qualcomm V2.1 FlashFXPro 4", kFile,
                      &BBMgr_QualcommMPF_21_FX4::Construct)

BBMgr_QualcommMPF_21_FX4::BBMgr_QualcommMPF_21_FX4(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk,
                                                   u32 blk_bad_max, u32 page_size, u32 spare_sz,
                                                   FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                                                   u32 die_image_start, u32 die_area_end, u32 die_image_end,
                                                   u32 dev_area_size, u32 bbmark_offset)
    : CompositeScheme(kVariant, dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p,
                      dev_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size,
                      bbmark_offset) {}

BadBlockMgr* BBMgr_QualcommMPF_21_FX4::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_QualcommMPF_21_FX4>(params);
}

BBMgr_QualcommMPF_21_FX4::~BBMgr_QualcommMPF_21_FX4() = default;

void BBMgr_QualcommMPF_21_FX4::ReadLayout() {
    m_rear_dev_blocks = 0;
    u32 partitions = 0;
    if (!SFValueGetPrivate("QMP Max Partitions", &partitions, __LINE__, kFile)) return;
    if (partitions == 0) {
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile, "Image Error: Number of Partitions set to 0.");
        return;
    }
    char name[48];
    std::snprintf(name, sizeof name, "QMP Partition %u Start", static_cast<unsigned>(partitions - 1));
    if (!SFValueGetPrivate(name, &m_FXstartBlock, __LINE__, kFile)) return;
    if (!SFValueGetPrivate("QMP Data Offset", &m_data_offset, __LINE__, kFile)) return;
    const u32 blockWords = (m_page_size + m_spare_sz) * m_pages_per_blk;
    m_data_offset_blocks = blockWords != 0 ? m_data_offset / blockWords : 0;
    ftl::Post(*this, "m_FXstartBlock= #%d \n", static_cast<int>(m_FXstartBlock));
    bbmgr_platform::DebugText("m_dev_blocks= %d\n", static_cast<int>(m_dev_blocks));
    // D - F would wrap the file system's record.
    const u64 fsData = u64{m_FXstartBlock} + m_data_offset_blocks;
    if (m_FXstartBlock >= m_dev_blocks || fsData >= m_dev_blocks || m_FXstartBlock >= m_img_blocks) {
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile,
                                 "The FlashFX partition (from the last QMP partition's start and the data offset) "
                                 "lies past the device");
        return;
    }
    m_base = m_FXstartBlock;
    m_shift = m_data_offset_blocks;
    m_rear_end = m_dev_blocks;
    m_rear_dev_blocks = m_dev_blocks - m_FXstartBlock;
    m_rear_img_blocks = m_img_blocks - m_FXstartBlock;
}
