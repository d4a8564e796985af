#include "BBMgr_RBA_LGE22.h"

namespace {

constexpr const char* kFile = "..\\BBMgr_RBA_LGE22";

rtable::Layout Layout(rtable::u32 d, rtable::u32 /*mainBytes*/) { return rtable::LgeWindowLayout(d, 3952, 3968); }

constexpr rtable::Record kRecord = {"BBMgrRBALGE22", kFile, rtable::Form::Be32, rtable::Count::BelowAndPassed,
                                    rtable::Copies::Window, rtable::Code::BrcmBch, true, false, true, false, &Layout};

}  // namespace

BBMGR_REGISTER_SCHEME(RBALGE22, 280, "RBALGE22", kFile, &BBMgrRBALGE22::Construct)

BBMgrRBALGE22::BBMgrRBALGE22(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size,
                             u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start,
                             u32 die_image_start, u32 die_area_end, u32 die_image_end, u32 dev_area_size,
                             u32 bbmark_offset)
    : BBMgrRBALGE25(kRecord, dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p,
                    dev_width, die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size,
                    bbmark_offset) {}

BadBlockMgr* BBMgrRBALGE22::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgrRBALGE22>(params); }
