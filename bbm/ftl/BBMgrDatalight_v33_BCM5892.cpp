#include "ftl/BBMgrDatalight_v33_BCM5892.h"

#include "BBMgrPlatform.h"
#include "ftl/FtlSupport.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Datalight_v33_BCM5892";
}  // namespace

BBMGR_REGISTER_SCHEME(Datalight_v33_BCM5892, 208, "FlashFX Pro 3.3 with BCM5892", kFile,
                      &BBMgrDatalight_v33_BCM5892::Construct)

BBMgrDatalight_v33_BCM5892::BBMgrDatalight_v33_BCM5892(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk,
                                                       u32 blk_bad_max, u32 page_size, u32 spare_sz,
                                                       FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                                                       u32 die_image_start, u32 die_area_end, u32 die_image_end,
                                                       u32 dev_area_size, u32 bbmark_offset)
    : BBMgrDatalight_v33(kFile, dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p,
                         dev_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size,
                         bbmark_offset) {
    bbmgr_platform::DebugText("BBMgrDatalight_v33_BCM5892 construct\n");
}

BadBlockMgr* BBMgrDatalight_v33_BCM5892::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgrDatalight_v33_BCM5892>(params);
}

BBMgrDatalight_v33_BCM5892::~BBMgrDatalight_v33_BCM5892() {
    bbmgr_platform::DebugText("BBMgrDatalight_v33_BCM5892 Destruct()\n");
}

void BBMgrDatalight_v33_BCM5892::Initialize() {
    bbmgr_platform::DebugText("BBMgrDatalight_v33_BCM5892 Initialize()\n");
    BBMgrDatalight_v33::Initialize();
    const u32 main = m_mainarea_sz_bytes;
    m_ecc_pos = main == 512 ? 8u : 32u;
    const long limit = static_cast<long>(m_spare_sz_bytes) - static_cast<long>(main / 512) * 3;
    ftl::ReadEccStoreFrom(*this, m_ecc_pos, limit);
    ftl::Post(*this, "ECC result store from #%d byte of spare area, 0 based.\n", static_cast<int>(m_ecc_pos));
    m_spare = {};
    if (main != 512 && main != 2048) {
        Refuse(553, __LINE__, "Page size note supported yet!\n");
        return;
    }
    const bool small = main == 512;
    const u8 status = small ? 4 : 1, marker = small ? 0 : 2;
    m_spare.on = true;
    m_spare.fixed = {{status, 0x0F},
                     {marker, 0x42},
                     {static_cast<u8>(marker + 1), 0x64},
                     {static_cast<u8>(marker + 2), 0xD9},
                     {static_cast<u8>(marker + 3), 0x12}};
    m_spare.eccPos = m_ecc_pos;
    m_spare.spareEcc = true;
    m_spare.covers = small ? 8 : 32;
}
