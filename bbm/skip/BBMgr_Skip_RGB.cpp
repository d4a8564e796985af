#include "BBMgr_Skip_RGB.h"

#include "BBMgrPlatform.h"
#include "LargePageOnly.h"
#include "RequiredGoodBlocks.h"
#include "SkipTranslate.h"
#include "SpecialMarkTable.h"

namespace {
constexpr bbm_skip::RequiredGoodForm kForm{"BBMgr_Skip_RGB", "..\\BBMgr_Skip_RGB"};
}

BBMGR_REGISTER_SCHEME(SkipRGB, 94, "Skip with Required Good Blocks", kForm.file, &BBMgr_Skip_RGB::Construct)

BadBlockMgr* BBMgr_Skip_RGB::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Skip_RGB>(params);
}

void BBMgr_Skip_RGB::Initialize() {
    BadBlockMgr::Initialize();
    bbm_skip::RequireLargePage(*this, __LINE__, kForm.file);
    m_req_good_start = 0;
    m_req_good_size = 0;
    if (!m_prog_api_p->SFValueGet("Required good block area: Start block", &m_req_good_start)) {
        m_req_good_start = 0;
        m_prog_api_p->ErrorThrow(553, __LINE__, kForm.file,
                                 "Missed Special Feature 'Required good block area: Start block'");
    }
    if (!m_prog_api_p->SFValueGet("Required good block area: Number of blocks", &m_req_good_size)) {
        m_req_good_size = 0;
        m_prog_api_p->ErrorThrow(553, __LINE__, kForm.file,
                                 "Missed Special Feature 'Required good block area: Number of blocks'");
    }
    bbmgr_platform::DebugText("RequiredGood Block start=#%d, Number of Required good block=#%d\n",
                              static_cast<int>(m_req_good_start), static_cast<int>(m_req_good_size));
    bbm_skip::RequiredGoodMarkTable(*this, kForm, m_special_bbmark, SPBBMARK_LOW_AND, {5});
}

void BBMgr_Skip_RGB::BlockNumTranslate(u32 log, u32* phys) { BlockNumTranslate(log, phys, 0); }

BadBlockMgr::u32 BBMgr_Skip_RGB::NumBlocksProgGet() { return bbm_skip::SkipLogicalBlocks(*this); }

BadBlockMgr::u32 BBMgr_Skip_RGB::NumBlocksReadGet() { return NumBlocksProgGet(); }

int BBMgr_Skip_RGB::ReportBadBlock(u16 sktMask, u32 blk) {
    return bbm_skip::ReportRequiredGood(*this, kForm, m_req_good_start, m_req_good_size, sktMask, blk);
}

void BBMgr_Skip_RGB::BlockNumTranslate(u32 log, u32* phys, u32 start) {
    bbm_skip::SkipTranslate(*this, log, phys, start, kForm.file);
}

BBMgr_Skip_RGB::~BBMgr_Skip_RGB() {
    bbmgr_platform::DebugText("BBMgr_Skip_RGB: dtor\n");
    bbm_mark::FreeMarkTable(*this, m_special_bbmark);
}
