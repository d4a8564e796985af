#include "BBMgr_RBA_LGE25.h"

namespace {

constexpr const char* kFile = "..\\BBMgr_RBA_LGE25";

rtable::Layout Layout(rtable::u32 d, rtable::u32 /*mainBytes*/) {
    return rtable::LgeWindowLayout(d, 1976, 1984);
}

constexpr rtable::Record kRecord = {"BBMgrRBALGE25", kFile, rtable::Form::Be32, rtable::Count::BelowAndPassed, rtable::Copies::Window, rtable::Code::BrcmBch, true, false, true, false, &Layout};

}  // namespace

BBMGR_REGISTER_SCHEME(RBALGE25, 275, "RBALGE25", kFile, &BBMgrRBALGE25::Construct)

BBMgrRBALGE25::BBMgrRBALGE25(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
                 FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start, u32 die_area_end,
                 u32 die_image_end, u32 dev_area_size, u32 bbmark_offset)
    : Scheme(kRecord, dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
             die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset) {}

BBMgrRBALGE25::BBMgrRBALGE25(const rtable::Record& record, u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
                 FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start, u32 die_area_end,
                 u32 die_image_end, u32 dev_area_size, u32 bbmark_offset)
    : Scheme(record, dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
             die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset) {}

BadBlockMgr* BBMgrRBALGE25::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgrRBALGE25>(params); }
