#include "BBMgr_Skip_MX31.h"

#include "BBMgrHelpers.h"
#include "BBMgrPlatform.h"
#include "Imx31Ecc.h"
#include "MarkOffsetSetting.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_MX31";
constexpr dps::WorkspaceForm kForm{BBMgr_Skip_MX31::kWorkspacePages, BBMgr_Skip_MX31::kUnitBytes};
/// Unit bytes of the controller's codes: main code over the 512 data bytes,
/// spare code over spare bytes 0 to 2.
constexpr BadBlockMgr::u32 kMainCodeAt = 518;
constexpr BadBlockMgr::u32 kSpareCodeAt = 521;
constexpr BadBlockMgr::u32 kSpareCodedAt = 512;
}  // namespace

BBMGR_REGISTER_SCHEME(SkipMX31, 134, "Skip_MX31", kFile, &BBMgr_Skip_MX31::Construct)

BBMgr_Skip_MX31::BBMgr_Skip_MX31(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                                 u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                                 u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                                 u32 bbmark_offset)
    : WorkspaceSkip(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                    die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset, kForm,
                    kFile) {
    // 1: mark offset 48, on 2048-word pages only.
    MarkOffsetFromSetting(*this, 48, __LINE__, kFile);
}

BadBlockMgr* BBMgr_Skip_MX31::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_MX31>(params); }

void BBMgr_Skip_MX31::PatchCopy(u32 /*s*/, dps::DpsWorkspace& ws) {
    const u32 units = kCodedPages * m_page_bytes / kUnitBytes;
    for (u32 u = 0; u < units && u < ws.Units(); ++u) {
        u8* unit = ws.Unit(u);
        StoreLE24(unit + kMainCodeAt, make_ecc_512byte(unit));
        StoreLE16(unit + kSpareCodeAt, static_cast<std::uint16_t>(make_ecc_3byte(unit + kSpareCodedAt)));
    }
}

// The maps go back to the host with their member.
BBMgr_Skip_MX31::~BBMgr_Skip_MX31() { bbmgr_platform::DebugText("BBMgr_Skip_MX31: dtor\n"); }
