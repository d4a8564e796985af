#include "BBMgr_HyundaiTelecom.h"

namespace {

constexpr const char* kFile = "..\\BBMgr_HyundaiTelecom";

rtable::Layout Layout(rtable::u32 d, rtable::u32 /*mainBytes*/) {
    rtable::Layout l;
    l.rbaBlocks = static_cast<int>((d / 1024) * 20);
    l.rbaStart = d - (d / 1024) * 20 - 2;
    l.tableBlk[0] = d - 2;
    l.tableBlk[1] = d - 1;
    l.numBlocks = d;
    l.firstCandidate = d - 3;
    l.lowestCandidate = l.rbaStart + 1;
    l.replaceBelow = l.rbaStart + 1;
    l.entriesBelow = l.tableBlk[0];
    l.deselectFrom = l.rbaStart;
    return l;
}

constexpr rtable::Record kRecord = {"BBMgrHYUNDAI", kFile, rtable::Form::Le16, rtable::Count::MadeAndPassed, rtable::Copies::Fixed, rtable::Code::Hamming, false, false, false, true, &Layout};

}  // namespace

BBMGR_REGISTER_SCHEME(HYUNDAI, 218, "HYUNDAI", kFile, &BBMgrHYUNDAI::Construct)

BBMgrHYUNDAI::BBMgrHYUNDAI(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max, u32 page_size, u32 spare_sz,
                 FlashProgAPI* prog_api_p, u8 dev_width, u32 die_area_start, u32 die_image_start, u32 die_area_end,
                 u32 die_image_end, u32 dev_area_size, u32 bbmark_offset)
    : Scheme(kRecord, dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
             die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset) {}

BadBlockMgr* BBMgrHYUNDAI::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgrHYUNDAI>(params); }
