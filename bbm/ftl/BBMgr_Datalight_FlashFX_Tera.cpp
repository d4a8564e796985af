#include "ftl/BBMgr_Datalight_FlashFX_Tera.h"

#include "BBMgrPlatform.h"
#include "ftl/FtlSupport.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Datalight_FlashFX_Tera";
}  // namespace

BBMGR_REGISTER_SCHEME(Datalight_FlashFX_Tera, 263, "Datalight FlashFX Tera", kFile,
                      &BBMgr_Datalight_FlashFX_Tera::Construct)

BBMgr_Datalight_FlashFX_Tera::BBMgr_Datalight_FlashFX_Tera(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk,
                                                           u32 blk_bad_max, u32 page_size, u32 spare_sz,
                                                           FlashProgAPI* prog_api_p, u8 dev_width,
                                                           u32 die_area_start, u32 die_image_start, u32 die_area_end,
                                                           u32 die_image_end, u32 dev_area_size, u32 bbmark_offset)
    : FlashFX33Scheme(ftl::Fx33Variant{kFile, "BBMgr_Datalight_FlashFX_Tera: dtor\n", 20, 1, true}, dev_blocks,
                      img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                      die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset) {}

BadBlockMgr* BBMgr_Datalight_FlashFX_Tera::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Datalight_FlashFX_Tera>(params);
}

BBMgr_Datalight_FlashFX_Tera::~BBMgr_Datalight_FlashFX_Tera() = default;

void BBMgr_Datalight_FlashFX_Tera::Initialize() {
    FlashFX33Scheme::Initialize();
    const u32 main = m_mainarea_sz_bytes;
    m_ECCStoreFrom_Byte = main == 512 ? 8u : 32u;
    m_spare = {};
    if (main != 512 && main != 2048) {
        Refuse(545, __LINE__, "The header pages' spare fields need 512- or 2048-byte pages");
        return;
    }
    const u8 status = 0x0F, c2 = 0xC2;
    m_spare.on = true;
    if (main == 2048)
        m_spare.fixed = {{0, 0xFF}, {1, status}, {2, 0x42}, {3, 0x64}, {4, 0xD9}, {5, 0x12}, {44, c2}, {45, c2}};
    else
        m_spare.fixed = {{0, 0x42}, {1, 0x64}, {2, 0xD9}, {3, 0x12}, {4, status}, {5, 0xFF}, {11, c2}, {12, c2}};
    m_spare.eccPos = m_ECCStoreFrom_Byte;
    // The codes must end inside the spare area: a position past that is refused
    // as for the BCM5892 target and the default stays.
    const long limit = static_cast<long>(m_spare_sz_bytes) - static_cast<long>(main / 512) * 3;
    const bool given = ftl::ReadEccStoreFrom(*this, m_ECCStoreFrom_Byte, limit);
    m_spare.eccPos = m_ECCStoreFrom_Byte;
    bbmgr_platform::DebugText("m_ECCStoreFrom_Byte = %x\n", static_cast<unsigned>(m_ECCStoreFrom_Byte));
    if (!given) m_prog_api_p->ErrorThrow(545, __LINE__, kFile, "<<ECC store from>> missed, check Database !!!");
}
