#include "rba/BBMgr_Samsung_GBBM2_XSR.h"

#include <cstring>

#include "XsrHamming.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Samsung_GBBM2_XSR";
}  // namespace

using namespace xsr;

const XsrRecord BBMgr_Samsung_GBBM2_XSR::kRecord{
    .file = kFile,
    .className = "BBMgr_Samsung_GBBM2_XSR",
    .ctorLine = true,
    .layout = Layout::ThreeBlock,
    .partitions = PartitionList::UntilMissingCount,
    .partitionPage = PartitionPage::Parti,
    .partitionDebugLines = true,
    .convertStartSize = true,
    .readsControlBlocks = false,
    .lockedMapTag = 0x00,
    .plans = {&kPlanPartiSmall8, &kPlanPartiSmall16, &kPlanPartiWord1024, nullptr},
    .unservedCode = {0, 0, 0, 552},
    .unservedText = {nullptr, nullptr, nullptr, "Under development."},
};

bool BBMgr_Samsung_GBBM2_XSR::FinishesPages() const { return m_page_size == 1024; }

void BBMgr_Samsung_GBBM2_XSR::FinishPage(u8* page) {
    // Every control page of 1024 words, blank ones too: the target checks each
    // sector against the code in its spare field.
    u8* spare = page + m_mainarea_sz_bytes;
    for (u32 q = 0; q < 4; ++q) {
        u8 sector[kSector];
        const u8* in = page + kSector * q;
        for (u32 i = 0; i < kSector; i += 4) {
            sector[i] = in[i + 2];
            sector[i + 1] = in[i + 3];
            sector[i + 2] = in[i];
            sector[i + 3] = in[i + 1];
        }
        u8 e[3];
        ECC_GenM(e, sector, 0);
        u8* f = spare + kField * q + 8;
        f[0] = e[1];
        f[1] = e[0];
        f[2] = 0xFF;
        f[3] = e[2];
    }
}

BBMGR_REGISTER_SCHEME(Samsung_GBBM2_XSR, 262, "Samsung GBBM2 XSR", kFile, &BBMgr_Samsung_GBBM2_XSR::Construct)

BadBlockMgr* BBMgr_Samsung_GBBM2_XSR::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Samsung_GBBM2_XSR>(params);
}
