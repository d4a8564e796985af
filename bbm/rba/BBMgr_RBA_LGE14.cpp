#include "BBMgr_RBA_LGE14.h"

namespace {

constexpr const char* kFile = "..\\BBMgr_RBA_LGE14";

rtable::Layout Layout(rtable::u32 d, rtable::u32 /*mainBytes*/) {
    rtable::Layout l;
    l.rbaStart = 960;
    l.rbaBlocks = static_cast<int>(d) - 960;
    l.ubaStart = 1;
    l.tableBlk[0] = 959;
    l.tableBlk[1] = 959;
    l.copies = 1;
    l.numBlocks = 960;
    l.firstCandidate = d - 1;
    l.lowestCandidate = 960;
    l.replaceBelow = 960;
    l.entriesBelow = 960;
    l.countBelow = 960;
    l.deselectFrom = 960;
    l.userStart = 1;
    return l;
}

constexpr rtable::Record kRecord = {"BBMgrRBALGE14", kFile, rtable::Form::Le32Sectors, rtable::Count::BelowAndPassed, rtable::Copies::PhysicalZero, rtable::Code::SectorRs, true, true, true, true, &Layout};

}  // namespace

BBMGR_REGISTER_SCHEME(RBALGE14, 277, "RBALGE14", kFile, &BBMgrRBALGE14::Construct)

BBMgrRBALGE14::BBMgrRBALGE14(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
                 FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start, u32 die_area_end,
                 u32 die_image_end, u32 dev_area_size, u32 bbmark_offset)
    : Scheme(kRecord, dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
             die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset) {}

BadBlockMgr* BBMgrRBALGE14::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgrRBALGE14>(params); }
