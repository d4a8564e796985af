#include "BBMgr_1000_Logical_Block_Skip_2.h"

#include "BBMgrPlatform.h"
#include "ZoneSkip.h"

namespace {
constexpr bbm_skip::ZoneForm kForm{false, "..\\BBMgr_1000_Logical_Block_Skip_2"};
}

BBMGR_REGISTER_SCHEME(LogicalBlockSkip1000v2, 54, "1000 Logical Block Skip 2.0", kForm.file,
                      &BBMgr_2_1000_LogBlock_Skip::Construct)

BadBlockMgr* BBMgr_2_1000_LogBlock_Skip::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_2_1000_LogBlock_Skip>(params);
}

void BBMgr_2_1000_LogBlock_Skip::Initialize() {
    m_zone_count = static_cast<u16>(m_dev_blocks / bbm_skip::kZoneBlocks);
    if (m_zone_count == 0) {
        m_prog_api_p->ErrorThrow(553, __LINE__, kForm.file,
                                 "Device does not contain the correct number of blocks for this method");
    }
    BadBlockMgr::Initialize();
}

void BBMgr_2_1000_LogBlock_Skip::BlockNumTranslate(u32 log, u32* phys) {
    bbm_skip::ZoneTranslate(*this, log, phys, kForm);
}

BadBlockMgr::u32 BBMgr_2_1000_LogBlock_Skip::NumBlocksProgGet() {
    return bbm_skip::ZoneLogicalBlocks(*this, m_zone_count, kForm);
}

BadBlockMgr::u32 BBMgr_2_1000_LogBlock_Skip::NumBlocksReadGet() { return NumBlocksProgGet(); }

int BBMgr_2_1000_LogBlock_Skip::BadBlocksReadNotify() {
    const int base = BadBlockMgr::BadBlocksReadNotify();
    if (base != 0) return base;
    return bbm_skip::ZoneCheck(*this, m_zone_count, kZoneBadLimit);
}

BBMgr_2_1000_LogBlock_Skip::~BBMgr_2_1000_LogBlock_Skip() {
    bbmgr_platform::DebugText("BBMgr_2_1000_LogBlock_Skip: dtor\n");
}
