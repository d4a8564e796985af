#include "BBMgr_Skip_Inventec.h"

#include "BBMgrPlatform.h"
#include "LargePageOnly.h"
#include "RequiredGoodBlocks.h"
#include "SkipTranslate.h"
#include "SpecialMarkTable.h"

namespace {
constexpr bbm_skip::RequiredGoodForm kForm{"BBMgr_Skip_Inventec", "..\\BBMgr_Skip_Inventec"};
}

BBMGR_REGISTER_SCHEME(SkipInventec, 88, "Skip_Inventec", kForm.file, &BBMgr_Skip_Inventec::Construct)

BadBlockMgr* BBMgr_Skip_Inventec::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Skip_Inventec>(params);
}

void BBMgr_Skip_Inventec::Initialize() {
    BadBlockMgr::Initialize();
    bbm_skip::RequireLargePage(*this, __LINE__, kForm.file);
    m_req_good_start = 0;
    m_req_good_size = 10;
    bbm_skip::RequiredGoodMarkTable(*this, kForm, m_special_bbmark, SPBBMARK_LOW_OR, {5, 21, 37, 53});
}

void BBMgr_Skip_Inventec::BlockNumTranslate(u32 log, u32* phys) { BlockNumTranslate(log, phys, 0); }

BadBlockMgr::u32 BBMgr_Skip_Inventec::NumBlocksProgGet() { return bbm_skip::SkipLogicalBlocks(*this); }

BadBlockMgr::u32 BBMgr_Skip_Inventec::NumBlocksReadGet() { return NumBlocksProgGet(); }

int BBMgr_Skip_Inventec::ReportBadBlock(u16 sktMask, u32 blk) {
    return bbm_skip::ReportRequiredGood(*this, kForm, m_req_good_start, m_req_good_size, sktMask, blk);
}

void BBMgr_Skip_Inventec::BlockNumTranslate(u32 log, u32* phys, u32 start) {
    bbm_skip::SkipTranslate(*this, log, phys, start, kForm.file);
}

BBMgr_Skip_Inventec::~BBMgr_Skip_Inventec() {
    bbmgr_platform::DebugText("BBMgr_Skip_Inventec: dtor\n");
    bbm_mark::FreeMarkTable(*this, m_special_bbmark);
}
