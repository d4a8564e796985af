#include "ftl/BBMgrDatalight_v41.h"

#include "BBMgrPlatform.h"
#include "ftl/FtlSupport.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Datalight_v41";
}  // namespace

BBMGR_REGISTER_SCHEME(Datalight_v41, 210, "Datalight FlashFX Pro 4.1", kFile, &BBMgrDatalight_v41::Construct)

BBMgrDatalight_v41::BBMgrDatalight_v41(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                                       u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width,
                                       u32 die_area_start, u32 die_image_start, u32 die_area_end, u32 die_image_end,
                                       u32 dev_area_size, u32 bbmark_offset)
    : BBMgrDatalight_v3(Variant(kFile), dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz,
                        prog_api_p, dev_width, die_area_start, die_image_start, die_area_end, die_image_end,
                        dev_area_size, bbmark_offset) {
    bbmgr_platform::DebugText("BBMgrDatalight_v41 construct\n");
}

BadBlockMgr* BBMgrDatalight_v41::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgrDatalight_v41>(params);
}

BBMgrDatalight_v41::~BBMgrDatalight_v41() { bbmgr_platform::DebugText("BBMgrDatalight_v41 Destruct()\n"); }

void BBMgrDatalight_v41::Initialize() {
    bbmgr_platform::DebugText("BBMgrDatalight_v41 Initialize()\n");
    BBMgrDatalight_v3::Initialize();

    // A code position is taken only where its three bytes fit in the spare area.
    const auto position = [&](const char* name, u16& pos) {
        u32 v = 0;
        if (m_prog_api_p->SFValueGet(name, &v) && std::uint64_t{v} + 3 <= m_spare_sz_bytes) pos = static_cast<u16>(v);
    };
    m_ecc1_pos = 12;
    m_ecc2_pos = 8;
    position("ECC1 store from", m_ecc1_pos);
    position("ECC2 store from", m_ecc2_pos);
    m_status_pos = static_cast<u16>(m_ecc2_pos - 1);
    u32 v = 0;
    if (m_prog_api_p->SFValueGet("Hardware ECC", &v) && v == 1) {
        m_hw_ecc = 1;
        m_status_pos = 3;
    }
    if (m_prog_api_p->SFValueGet("Block Status Position", &v)) m_status_pos = static_cast<u16>(v);
    if (m_hw_ecc == 1)
        ftl::Post(*this, "HW ECC will be used for the header.");
    else
        ftl::Post(*this, "Two copies of ECC result stored from #%d and #%d of spare area, 0 based.", m_ecc1_pos,
                  m_ecc2_pos);
    if (m_status_pos < m_spare_sz_bytes)
        ftl::Post(*this, "Block Status is stored at #%dth byte of spare area, 0 based. will be updated", m_status_pos);
    if (m_prog_api_p->SFValueGet("FlashFX: Header ECC", &v) && v == 0) m_header_ecc = 0;

    m_spare.on = m_header_ecc == 1;
    m_spare.markAt = m_status_pos;
    m_spare.markValue = 0x0F;
    m_spare.markInLayerOrder = false;
    m_spare.code = m_hw_ecc == 1 ? ftl::Fx3Spare::Code::None : ftl::Fx3Spare::Code::DclTwice;
    m_spare.code1 = m_ecc1_pos;
    m_spare.code2 = m_ecc2_pos;
}
