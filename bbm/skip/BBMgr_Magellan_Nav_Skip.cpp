/*
 * Combines skip placement from the shared bbm_skip helpers with a mark pattern that the scheme
 * allocates itself. Initialize builds the pattern in host memory according to the bus width, the
 * two mark queries answer from that one pointer, and the destructor gives the memory back.
 */
#include "BBMgr_Magellan_Nav_Skip.h"

#include "BBMgrPlatform.h"
#include "SkipTranslate.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Magellan_Nav_Skip";
}

BBMGR_REGISTER_SCHEME(MagellanNavSkip, 150, "Magellan Navigation large blocks", kFile,
                      &BBMgr_Magellan_Nav_Skip::Construct)

BadBlockMgr* BBMgr_Magellan_Nav_Skip::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Magellan_Nav_Skip>(params);
}

void BBMgr_Magellan_Nav_Skip::Initialize() {
    // Allocating again on a second call would lose the only pointer to the first table.
    if (m_special_bbmark == nullptr) {
        auto* table = static_cast<u16*>(m_prog_api_p->MemAlloc(kMarkCodes * sizeof(u16)));
        if (table == nullptr) {
            // Without a pattern the scheme answers no special mark and the
            // engine scans the default mark position.
            m_prog_api_p->ErrorThrow(553, __LINE__, kFile,
                                     "Not enough host memory for the special bad block mark table");
        } else {
            for (u32 i = 0; i < kMarkCodes; ++i) table[i] = SPBBMARK_SKIP;
            // The end code sits at index 63, so at most 63 spare words can be described.
            table[kMarkCodes - 1] = SPBBMARK_END;
            // Stored before the width check, so the destructor frees the table however that check
            // ends.
            m_special_bbmark = table;
            if (m_dev_width == 8) {
                table[5] = SPBBMARK_LOW_AND;  // spare byte 5
            } else if (m_dev_width == 16) {
                table[0] = SPBBMARK_WORD_AND;  // large-page 16-bit parts mark spare word 0
            } else {
                m_prog_api_p->ErrorThrow(553, __LINE__, kFile, "device data width specified niether 16 nor 8!?");
            }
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
    // The pointer is null when Initialize never ran or the allocation failed. The release goes
    // through m_prog_api_p, so the host services must outlive the scheme.
    if (m_special_bbmark != nullptr) {
        m_prog_api_p->MemFree(m_special_bbmark);
        m_special_bbmark = nullptr;
    }
    bbmgr_platform::DebugText("BBMgr_Magellan_Nav_Skip: dtor\n");
}
