#include "BBMgr_Skip_MixedECC.h"

#include "BBMgrPlatform.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_MixedECC";
}

BBMGR_REGISTER_SCHEME(SkipMixedECC, 259, "Skip with mixed ECC", kFile, &BBMgr_Skip_MixedECC::Construct)

BadBlockMgr* BBMgr_Skip_MixedECC::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Skip_MixedECC>(params);
}

void BBMgr_Skip_MixedECC::Initialize() {
    BadBlockMgr::Initialize();
    m_deselected = SetUpQmp(kFile);
}

void BBMgr_Skip_MixedECC::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    BBMgr_Qualcomm::PageDataGet(blk, page, mode, data, info);
    mode = DATA_MODE_GANG;
}

BadBlockMgr::u8 BBMgr_Skip_MixedECC::QueryExpOnChipECCState(int blk) {
    // Unsigned: an unused (or refused) partition 2 starts at 0xFFFFFFFF.
    const u32 second = m_table.capacity() > 1 ? m_table[1].start : mpf::kUnused;
    return second <= static_cast<u32>(blk) ? u8{ONCHIP_ECC_EXPECTED} : u8{ONCHIP_ECC_NONE};
}

BBMgr_Skip_MixedECC::~BBMgr_Skip_MixedECC() { bbmgr_platform::DebugText("BBMgr_Skip_MixedECC: dtor\n"); }
