#include "rba/BBMgr_GBBM22_SMDImageFormat.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_GBBM22_SMDImageFormat";
}  // namespace

using namespace xsr;

const XsrRecord BBMgr_GBBM22_SMDImageFormat::kRecord{
    .file = kFile,
    .className = "BBMgr_GBBM22_SMDImageFormat",
    .ctorLine = true,
    .layout = Layout::SixBlock,
    .partitions = PartitionList::Counted,
    .partitionPage = PartitionPage::XsrParti,
    .convertStartSize = false,
    .epia = true,
    .workSpace = true,
    .readsControlBlocks = false,
    .upcb2Page = true,
    .lpcbNamesSecond = true,
    .mapParts = 4,
    .mapLimit = 2 * kMapEntriesPerPart,
    .plans = {&kPlanSixSmall8, &kPlanSixSmall16, &kPlanSixWord1024, &kPlanSixWord2048},
};

BBMGR_REGISTER_SCHEME(GBBM22_SMDImageFormat, 95, "GBBM v2.2 for SMD Image Format", kFile,
                      &BBMgr_GBBM22_SMDImageFormat::Construct)

BadBlockMgr* BBMgr_GBBM22_SMDImageFormat::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_GBBM22_SMDImageFormat>(params);
}
