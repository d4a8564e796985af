#include "ftl/BBMgrDatalight_v3.h"

#include "Hamming512.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Datalight_v3";
}  // namespace

BBMGR_REGISTER_SCHEME(Datalight_v3, 76, "Datalight FlashFX Pro 3.0", kFile, &BBMgrDatalight_v3::Construct)

ftl::Fx3Variant BBMgrDatalight_v3::Variant(const char* file) {
    return ftl::Fx3Variant{file, "BBMgrDatalight_v3", true, false, true, {}};
}

BBMgrDatalight_v3::BBMgrDatalight_v3(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                                     u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width,
                                     u32 die_area_start, u32 die_image_start, u32 die_area_end, u32 die_image_end,
                                     u32 dev_area_size, u32 bbmark_offset)
    : BBMgrDatalight_v3(Variant(kFile), dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz,
                        prog_api_p, dev_width, die_area_start, die_image_start, die_area_end, die_image_end,
                        dev_area_size, bbmark_offset) {}

BBMgrDatalight_v3::BBMgrDatalight_v3(const ftl::Fx3Variant& variant, u32 dev_blocks, u32 img_blocks,
                                     u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
                                     FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start,
                                     u32 die_area_end, u32 die_image_end, u32 dev_area_size, u32 bbmark_offset)
    : FlashFX3Scheme(variant, dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p,
                     dev_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size,
                     bbmark_offset) {}

BadBlockMgr* BBMgrDatalight_v3::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgrDatalight_v3>(params);
}

BBMgrDatalight_v3::~BBMgrDatalight_v3() = default;

BadBlockMgr::u32 BBMgrDatalight_v3::DclEccGenerate(const u8* data, u32 count) { return ::DclEccGenerate(data, count); }
