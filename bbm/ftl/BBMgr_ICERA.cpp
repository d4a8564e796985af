#include "ftl/BBMgr_ICERA.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_ICERA";
constexpr ftl::IceraVariant kVariant{kFile, "BBMgr_ICERA", false};
}  // namespace

BBMGR_REGISTER_SCHEME(ICERA, 152, "BBM ICERA", kFile, &BBMgr_ICERA::Construct)

BBMgr_ICERA::BBMgr_ICERA(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                         u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                         u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                         u32 bbmark_offset)
    : IceraScheme(kVariant, dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p,
                  dev_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size,
                  bbmark_offset) {}

BadBlockMgr* BBMgr_ICERA::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_ICERA>(params); }

BBMgr_ICERA::~BBMgr_ICERA() = default;
