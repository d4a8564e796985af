#include "ftl/BBMgrDatalight_v33.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Datalight_v33";
}  // namespace

BBMGR_REGISTER_SCHEME(Datalight_v33, 206, "Datalight FlashFX Pro 3.3", kFile, &BBMgrDatalight_v33::Construct)

BBMgrDatalight_v33::BBMgrDatalight_v33(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                                       u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width,
                                       u32 die_area_start, u32 die_image_start, u32 die_area_end, u32 die_image_end,
                                       u32 dev_area_size, u32 bbmark_offset)
    : BBMgrDatalight_v33(kFile, dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p,
                         dev_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size,
                         bbmark_offset) {}

BBMgrDatalight_v33::BBMgrDatalight_v33(const char* file, u32 dev_blocks, u32 img_blocks, u32 pages_per_blk,
                                       u32 blk_bad_max, u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p,
                                       u8 dev_width, u32 die_area_start, u32 die_image_start, u32 die_area_end,
                                       u32 die_image_end, u32 dev_area_size, u32 bbmark_offset)
    : FlashFX33Scheme(ftl::Fx33Variant{file, "BBMgrDatalight_v33: dtor\n", 24, 2, false}, dev_blocks, img_blocks,
                      pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width, die_area_start,
                      die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset) {}

BadBlockMgr* BBMgrDatalight_v33::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgrDatalight_v33>(params);
}

BBMgrDatalight_v33::~BBMgrDatalight_v33() = default;
