#include "ftl/BBMgrDatalight_v3MVECC.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Datalight_v3_MVECC";
constexpr BadBlockMgr::u32 kCodeAt = 40;  // spare byte of sector 0's code
}  // namespace

BBMGR_REGISTER_SCHEME(Datalight_v3_MVECC, 142, "FlashFX Pro 3.0 with MarvelECC", kFile,
                      &BBMgrDatalight_v3MVECC::Construct)

ftl::Fx3Variant BBMgrDatalight_v3MVECC::Variant() {
    ftl::Fx3Spare spare;
    spare.on = true;
    spare.code = ftl::Fx3Spare::Code::Monahans;
    spare.code1 = kCodeAt;
    return ftl::Fx3Variant{kFile, "BBMgrDatalight_v3MVECC", true, true, true, spare};
}

BBMgrDatalight_v3MVECC::BBMgrDatalight_v3MVECC(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                                               u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width,
                                               u32 die_area_start, u32 die_image_start, u32 die_area_end,
                                               u32 die_image_end, u32 dev_area_size, u32 bbmark_offset)
    : FlashFX3Scheme(Variant(), dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p,
                     dev_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size,
                     bbmark_offset) {}

BadBlockMgr* BBMgrDatalight_v3MVECC::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgrDatalight_v3MVECC>(params);
}

BBMgrDatalight_v3MVECC::~BBMgrDatalight_v3MVECC() = default;
