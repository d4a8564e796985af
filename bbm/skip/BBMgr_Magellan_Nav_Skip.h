// "Magellan Navigation large blocks": navigation-system images placed with the
// plain skip from block 0, plus a special bad-block-mark pattern for the
// engine's bad block scan (on 8-bit devices the mark is spare byte 5 alone).
#pragma once

#include "BadBlockMgr.h"

class BBMgr_Magellan_Nav_Skip : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    /// Builds the mark pattern (once: a second call keeps the first table), then
    /// the base initialisation.
    void Initialize() override;
    /// Skip translation from block 0, errors naming this scheme's file.
    void BlockNumTranslate(u32 log, u32* phys) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    /// True once the pattern is built (the engine then scans with it).
    bool HasSpecialBBmark() override;
    /// The pattern; null before Initialize.
    u16* GetSpecialBBmark() override;
    ~BBMgr_Magellan_Nav_Skip() override;

    /// Codes in the pattern, the last of them the end code.
    static constexpr u32 kMarkCodes = 64;

private:
    u16* m_special_bbmark = nullptr;  ///< host memory, owned by the scheme
};
