#include "ftl/BBMgr_Voicemate2_1_27.h"

#include "BBMgrPlatform.h"

namespace {
using namespace voicemate2;
constexpr const char* kFile = "..\\BBMgr_Voicemate2_1_27";

constexpr Voicemate2Form kForm = {
    kFile,
    10, {1, 2, 2, 2, 2, 2, 2, 2, 4, 4},  // X, R_1 .. R_7, Q_1, Q_2
    128,
    3, {129, 385, 449},
    0,
    2, {{80, 8, 2, 0}, {84, 9, 2, 10}},
    20,
    27,
    {
        {EntryKind::FirstGood, 1}, {EntryKind::Block, 65}, {EntryKind::RunStart, 0},
        {EntryKind::RunStart, 1}, {EntryKind::RunEnd, 1}, {EntryKind::RunStart, 2}, {EntryKind::RunEnd, 2},
        {EntryKind::RunStart, 3}, {EntryKind::RunEnd, 3}, {EntryKind::RunStart, 4}, {EntryKind::RunEnd, 4},
        {EntryKind::RunStart, 5}, {EntryKind::RunEnd, 5}, {EntryKind::RunStart, 6}, {EntryKind::RunEnd, 6},
        {EntryKind::RunStart, 7}, {EntryKind::RunEnd, 7},
        {EntryKind::RunStart, 8}, {EntryKind::RunEnd, 8},
        {EntryKind::RunStart, 9}, {EntryKind::RunEnd, 9}, {EntryKind::RunEnd, 9},
        {EntryKind::Block, 129}, {EntryKind::FirstGood, 129}, {EntryKind::Block, 385}, {EntryKind::FirstGood, 385},
        {EntryKind::Block, 449},
    },
    0, "Voicemate2 - language cnt", 4, 5, "Parameter out of range: Voicemate2 - language cnt ",
};
}  // namespace

BBMGR_REGISTER_SCHEME(Voicemate2_1_27, 65, "Voicemate2", kFile, &BBMgr_Voicemate2_1::Construct)

BBMgr_Voicemate2_1::BBMgr_Voicemate2_1(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                                       u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width,
                                       u32 die_area_start, u32 die_image_start, u32 die_area_end,
                                       u32 die_image_end, u32 dev_area_size, u32 bbmark_offset)
    : Voicemate2Layout(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                       die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset,
                       kForm) {}

BadBlockMgr* BBMgr_Voicemate2_1::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Voicemate2_1>(params);
}

BBMgr_Voicemate2_1::~BBMgr_Voicemate2_1() { bbmgr_platform::DebugText("BBMgr_Voicemate2_1: dtor\n"); }
