#include "BBMgr_Magellan_Nav_Skip.h"

#include "BBMgrPlatform.h"
#include "SkipTranslate.h"
#include "SpecialMarkTable.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Magellan_Nav_Skip";
}

BBMGR_REGISTER_SCHEME(MagellanNavSkip, 150, "Magellan Navigation large blocks", kFile,
                      &BBMgr_Magellan_Nav_Skip::Construct)

BadBlockMgr* BBMgr_Magellan_Nav_Skip::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Magellan_Nav_Skip>(params);
}

void BBMgr_Magellan_Nav_Skip::Initialize() {
    if (m_special_bbmark == nullptr) {
        m_special_bbmark = bbm_mark::NewMarkTable(*this, kMarkCodes, __LINE__, kFile);
        if (m_special_bbmark != nullptr) {
            // 8-bit parts mark spare byte 5; large-page 16-bit parts spare word 0.
            static constexpr u32 kByte5[] = {5};
            static constexpr u32 kWord0[] = {0};
            bbm_mark::WriteMarkCodes(*this, m_special_bbmark, kMarkCodes, {SPBBMARK_LOW_AND, kByte5},
                                     {SPBBMARK_WORD_AND, kWord0}, __LINE__, kFile);
        }
    }
    BadBlockMgr::Initialize();
}

void BBMgr_Magellan_Nav_Skip::BlockNumTranslate(u32 log, u32* phys) {
    bbm_skip::SkipTranslate(*this, log, phys, 0, kFile);
}

BadBlockMgr::u32 BBMgr_Magellan_Nav_Skip::NumBlocksProgGet() { return bbm_skip::SkipLogicalBlocks(*this); }

BadBlockMgr::u32 BBMgr_Magellan_Nav_Skip::NumBlocksReadGet() { return NumBlocksProgGet(); }

bool BBMgr_Magellan_Nav_Skip::HasSpecialBBmark() { return m_special_bbmark != nullptr; }

BadBlockMgr::u16* BBMgr_Magellan_Nav_Skip::GetSpecialBBmark() { return m_special_bbmark; }

BBMgr_Magellan_Nav_Skip::~BBMgr_Magellan_Nav_Skip() {
    bbm_mark::FreeMarkTable(*this, m_special_bbmark);
    bbmgr_platform::DebugText("BBMgr_Magellan_Nav_Skip: dtor\n");
}
