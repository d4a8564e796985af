#include "rba/BBMgr_GBBM2_PIA_RFS121.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_GBBM2_PIA_RFS121";
}  // namespace

using namespace xsr;

const XsrRecord BBMgr_GBBM2_PIA_RFS121::kRecord{
    .file = kFile,
    .className = "BBMgr_GBBM2_PIA_RFS121",
    .ctorLine = true,
    .layout = Layout::SixBlock,
    .partitions = PartitionList::UntilMissingCount,
    .partitionPage = PartitionPage::XsrParti,
    .convertStartSize = true,
    .readsControlBlocks = true,
    .largeCode = LargeCode::Pia,
    .plans = {&kPlanSixSmall8, &kPlanSixSmall16, &kPlanSixHeadLarge, &kPlanSixHeadLarge},
};

BBMGR_REGISTER_SCHEME(GBBM2_PIA_RFS121, 77, "Samsung GBBM2.2 For PIA File", kFile, &BBMgr_GBBM2_PIA_RFS121::Construct)

BadBlockMgr* BBMgr_GBBM2_PIA_RFS121::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_GBBM2_PIA_RFS121>(params);
}
