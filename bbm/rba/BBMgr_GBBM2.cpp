#include "rba/BBMgr_GBBM2.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_GBBM2";
}  // namespace

using namespace xsr;

const XsrRecord BBMgr_GBBM2::kRecord{
    .file = kFile,
    .className = "BBMgr_GBBM2",
    .ctorLine = false,
    .layout = Layout::ThreeBlock,
    .partitions = PartitionList::None,
    .partitionPage = PartitionPage::None,
    .convertStartSize = false,
    .osSettings = true,
    .readsControlBlocks = false,
    .spare16 = Spare16::AllFF,
    .plans = {&kPlanThreeSmall, &kPlanThreeSmall, &kPlanThreeWord1024, nullptr},
    .unservedCode = {0, 0, 0, 552},
    .unservedText = {nullptr, nullptr, nullptr, "Under development."},
};

BBMGR_REGISTER_SCHEME(GBBM2, 33, "Samsung GBBM2", kFile, &BBMgr_GBBM2::Construct)

BadBlockMgr* BBMgr_GBBM2::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_GBBM2>(params); }
