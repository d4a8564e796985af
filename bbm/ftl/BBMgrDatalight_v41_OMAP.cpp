#include "ftl/BBMgrDatalight_v41_OMAP.h"

#include "BBMgrPlatform.h"
#include "ftl/FtlSupport.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Datalight_v41_OMAP";

ftl::Fx3Variant OmapVariant() {
    ftl::Fx3Variant v = BBMgrDatalight_v3::Variant(kFile);
    v.spare.on = true;
    v.spare.markAt = 3;
    v.spare.markValue = 0x00;
    v.spare.markInLayerOrder = true;
    return v;
}
}  // namespace

BBMGR_REGISTER_SCHEME(Datalight_v41_OMAP, 212, "FlashFX Pro 4.1 with OMAP", kFile, &BBMgrDatalight_v41_OMAP::Construct)

BBMgrDatalight_v41_OMAP::BBMgrDatalight_v41_OMAP(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                                                 u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width,
                                                 u32 die_area_start, u32 die_image_start, u32 die_area_end,
                                                 u32 die_image_end, u32 dev_area_size, u32 bbmark_offset)
    : BBMgrDatalight_v3(OmapVariant(), dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz,
                        prog_api_p, dev_width, die_area_start, die_image_start, die_area_end, die_image_end,
                        dev_area_size, bbmark_offset) {
    bbmgr_platform::DebugText("BBMgrDatalight_v41_OMAP construct\n");
}

BadBlockMgr* BBMgrDatalight_v41_OMAP::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgrDatalight_v41_OMAP>(params);
}

BBMgrDatalight_v41_OMAP::~BBMgrDatalight_v41_OMAP() {
    bbmgr_platform::DebugText("BBMgrDatalight_v41_OMAP Destruct()\n");
}

void BBMgrDatalight_v41_OMAP::Initialize() {
    bbmgr_platform::DebugText("BBMgrDatalight_v41_OMAP Initialize()\n");
    BBMgrDatalight_v3::Initialize();
    m_omap_ecc_blocks = 4;
    m_prog_api_p->SFValueGet("OMAP ECC Block Cnt", &m_omap_ecc_blocks);
    m_ecc_pos = 2;
    const long limit = static_cast<long>(m_spare_sz_bytes) - static_cast<long>(m_mainarea_sz_bytes / 512) * 3;
    ftl::ReadEccStoreFrom(*this, m_ecc_pos, limit);
    ftl::Post(*this, "OMAP ECC result store from #%d byte of spare area, 0 based.\n", static_cast<int>(m_ecc_pos));
}

BadBlockMgr::u8 BBMgrDatalight_v41_OMAP::QueryExpOnChipECCState(int blk) {
    return static_cast<u32>(blk) < m_omap_ecc_blocks ? u8{ONCHIP_ECC_NONE} : u8{ONCHIP_ECC_EXPECTED};
}
