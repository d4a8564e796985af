#include "BBMgr_EMP_SDKR2A.h"

#include <cstdio>

#include "BBMgrPlatform.h"
#include "SkipTranslate.h"
#include "SpecialMarkTable.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_EMP_SDKR2A";
}

BBMGR_REGISTER_SCHEME(EmpSdkr2a, 146, "EMP File System for SDKR2A", kFile, &BBMgr_EMP_SDKR2A::Construct)

BadBlockMgr* BBMgr_EMP_SDKR2A::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_EMP_SDKR2A>(params); }

void BBMgr_EMP_SDKR2A::Initialize() {
    BadBlockMgr::Initialize();
    if (m_special_bbmark != nullptr) return;
    if (m_dev_width != 8 && m_dev_width != 16) {
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile, "device\tdata width specified niether 16\tnor\t8!?");
        return;
    }
    m_special_bbmark = bbm_mark::NewMarkTable(*this, kMarkCodes, __LINE__, kFile);
    if (m_special_bbmark == nullptr) return;
    // The same codes for both widths: the low byte of spare words 0, 1 and 5,
    // the pattern ending at entry 6.
    for (const u32 word : {0u, 1u, 5u}) m_special_bbmark[word] = SPBBMARK_LOW_AND;
    m_special_bbmark[kPatternEnd] = SPBBMARK_END;
}

void BBMgr_EMP_SDKR2A::BlockNumTranslate(u32 log, u32* phys) { bbm_skip::SkipTranslate(*this, log, phys, 0, kFile); }

BadBlockMgr::u32 BBMgr_EMP_SDKR2A::NumBlocksProgGet() { return bbm_skip::SkipLogicalBlocks(*this); }

BadBlockMgr::u32 BBMgr_EMP_SDKR2A::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_EMP_SDKR2A::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, u8** data, ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    mode = DATA_MODE_GANG;
}

int BBMgr_EMP_SDKR2A::BadBlocksReadNotify() {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    for (u32 s = 0; s < MAX_SOCKET_NUM; ++s) {
        for (u32 k = 0; k < BadBlockNum[s]; ++k) {
            const u32 blk = m_bad_blk_list[s][k].bad_blk;
            if (blk > 1) continue;
            char text[60];
            std::snprintf(text, sizeof text, blk == 0 ? "\tMBBS block of DUT%d\tis bad\n" : "\tIFBS block of DUT%d\tis bad\n",
                          static_cast<int>(s + 1));
            m_prog_api_p->EvtLogPost(text);
            if (!m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<u8>(1u << s), 0, 0)) result = 1;
        }
    }
    return result;
}

BBMgr_EMP_SDKR2A::~BBMgr_EMP_SDKR2A() {
    bbmgr_platform::DebugText("BBMgr_EMP_SDKR2A:\tdtor\n");
    bbm_mark::FreeMarkTable(*this, m_special_bbmark);
}
