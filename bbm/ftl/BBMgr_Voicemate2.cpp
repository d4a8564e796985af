#include "ftl/BBMgr_Voicemate2.h"

#include "BBMgrPlatform.h"

namespace {
using namespace voicemate2;
constexpr const char* kFile = "..\\BBMgr_Voicemate2";

constexpr Voicemate2Form kForm = {
    kFile,
    8, {2, 2, 2, 2, 2, 2, 2, 3},  // R_0 .. R_6, T
    192,
    3, {193, 449, 513},
    330,
    1, {{79, 7, 2, 90}},
    0,
    26,
    {
        {EntryKind::FirstGood, 1}, {EntryKind::Block, 65},
        {EntryKind::RunStart, 0}, {EntryKind::RunEnd, 0}, {EntryKind::RunStart, 1}, {EntryKind::RunEnd, 1},
        {EntryKind::RunStart, 2}, {EntryKind::RunEnd, 2}, {EntryKind::RunStart, 3}, {EntryKind::RunEnd, 3},
        {EntryKind::RunStart, 4}, {EntryKind::RunEnd, 4}, {EntryKind::RunStart, 5}, {EntryKind::RunEnd, 5},
        {EntryKind::RunStart, 6}, {EntryKind::RunEnd, 6},
        {EntryKind::RunStart, 7}, {EntryKind::RunEnd, 7}, {EntryKind::RunEnd, 7},
        {EntryKind::Block, 193}, {EntryKind::FirstGood, 193}, {EntryKind::Block, 449}, {EntryKind::FirstGood, 449},
        {EntryKind::Block, 513}, {EntryKind::DevMinus, 330}, {EntryKind::DevMinus, 0},
    },
    3, nullptr, 3, 3, nullptr,
};
}  // namespace

BBMGR_REGISTER_SCHEME(Voicemate2, 51, "Voicemate2", kFile, &BBMgr_Voicemate2::Construct)

BBMgr_Voicemate2::BBMgr_Voicemate2(u32 dev_blocks, u32 img_blocks, u32 pages_per_blk, u32 blk_bad_max,
                                   u32 page_size, u32 spare_sz, FlashProgAPI* prog_api_p, u8 dev_width,
                                   u32 die_area_start, u32 die_image_start, u32 die_area_end, u32 die_image_end,
                                   u32 dev_area_size, u32 bbmark_offset)
    : Voicemate2Layout(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_sz, prog_api_p, dev_width,
                       die_area_start, die_image_start, die_area_end, die_image_end, dev_area_size, bbmark_offset,
                       kForm) {}

BadBlockMgr* BBMgr_Voicemate2::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Voicemate2>(params);
}

BBMgr_Voicemate2::~BBMgr_Voicemate2() { bbmgr_platform::DebugText("BBMgr_Voicemate2: dtor\n"); }
