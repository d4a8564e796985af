#include "rba/BBMgr_ADI_XSR.h"

#include "BBMgrPlatform.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_ADI_XSR";
constexpr BadBlockMgr::u32 kBootBlocks = 8;
}  // namespace

using namespace xsr;
using bbmgr_platform::DebugText;

const XsrRecord BBMgr_ADI_XSR::kRecord{
    .file = kFile,
    .className = "BBMgr_ADI_XSR",
    .ctorLine = false,
    .layout = Layout::SixBlock,
    .partitions = PartitionList::UntilMissing,
    .partitionPage = PartitionPage::XsrParti,
    .convertStartSize = true,
    .bootArea = true,
    .readsControlBlocks = true,
    .lpcbNamesSecond = true,
    .emptyMapPage = true,
    .largeCode = LargeCode::Adi,
    .selection = Selection::BootArea,
    .plans = {&kPlanSixSmall8, &kPlanSixSmall16, &kPlanSixEmptyMapLarge, &kPlanSixEmptyMapLarge},
};

int BBMgr_ADI_XSR::BadBlocksReadNotify() {
    DebugText("BBMgr_ADI_XSR::Initialize\n");
    return XsrScheme::BadBlocksReadNotify();
}

int BBMgr_ADI_XSR::ScreenSockets() {
    int fail = 0;
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_bad_blk_list[s] == nullptr) continue;
        const u32 n = BadBlockNum[s];
        const int socketNum = static_cast<int>(SocketNumChange(s + 1));
        bool failed = false;
        if (n > m_blk_bad_max) {
            Post("Found too many bad blocks: %d, on DUT%d, max allowed is %d \n", static_cast<int>(n), socketNum,
                 static_cast<int>(m_blk_bad_max));
            failed = true;
        } else {
            u32 inBoot = 0;
            for (u32 i = 0; i < n; ++i) inBoot += m_bad_blk_list[s][i].bad_blk < kBootBlocks ? 1u : 0u;
            // The boot code skips its bad blocks into the padding; more bad blocks
            // than padding would push it into the XSR area. The line names the
            // padding blocks that the boot area's bad blocks need.
            if (inBoot > kBootBlocks - m_dwBootLoaderBlks) {
                Post("There are too many bad blocks in BootLoader Area on the device need:%d blocks of padding on "
                     "DUT%d \n",
                     static_cast<int>(inBoot), socketNum);
                failed = true;
            }
        }
        if (!failed) continue;
        // A failed socket gets no block and no page.
        m_refused[s] = true;
        if (!m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 1)) fail = 1;
    }
    return fail;
}

void BBMgr_ADI_XSR::TranslateImageBlock(u32 log, u32* phys) {
    if (log >= kBootBlocks) {
        XsrScheme::TranslateImageBlock(log, phys);
        return;
    }
    // The boot area: the (log + 1)-th good block from block 0.
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        phys[s] = kNoBlock;
        if (!m_built[s]) continue;
        const BadBlkTable* list = m_bad_blk_list[s];
        const u32 n = BadBlockNum[s];
        u32 p = log, from = 0;
        for (;;) {
            u32 count = 0;
            for (u32 i = 0; i < n; ++i)
                if (list[i].bad_blk != 0 && list[i].bad_blk >= from && list[i].bad_blk <= p) ++count;
            if (count == 0) break;
            from = p + 1;
            p += count;
        }
        // A padding block pushed past the boot area is left unmapped rather than
        // laid on a block of the XSR area.
        phys[s] = p < kBootBlocks ? p : kNoBlock;
    }
}

BBMGR_REGISTER_SCHEME(ADI_XSR, 172, "XSR with ADI solution", kFile, &BBMgr_ADI_XSR::Construct)

BadBlockMgr* BBMgr_ADI_XSR::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_ADI_XSR>(params); }
