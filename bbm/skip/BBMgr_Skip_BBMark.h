// "Skip with Specail Bad Block Mark": the image placed with the plain skip from
// block 0 on devices whose factory marks stand elsewhere than the engine's
// default: the scheme hands the engine's bad block scans a pattern of 32 spare
// words in which spare words 0, 5 and the one that "Bad Block Marker Offset"
// names are compared (on 16-bit buses under the byte mask "Bad Block Mark
// Masks" chooses) and combined by AND, so a block is bad on a socket only when
// all of them show a mark.
#pragma once

#include "PlainSkip.h"

inline constexpr bbm_skip::SkipClass kBBMgr_Skip_BBMarkClass{"..\\BBMgr_Skip_BBMark", "BBMgr_Skip_BBMark: dtor\n"};

class BBMgr_Skip_BBMark : public bbm_skip::PlainSkip<BBMgr_Skip_BBMark, kBBMgr_Skip_BBMarkClass> {
public:
    using PlainSkip::PlainSkip;

    /// The base initialisation, then the pattern from the two settings (built once).
    void Initialize() override;
    /// True once the pattern is built (the engine then scans with it).
    bool HasSpecialBBmark() override { return m_special_bbmark != nullptr; }
    u16* GetSpecialBBmark() override { return m_special_bbmark; }
    ~BBMgr_Skip_BBMark() override;

    /// Entries of the pattern; the last holds the end code.
    static constexpr u32 kMarkCodes = 32;

private:
    u16* m_special_bbmark = nullptr;  ///< host memory, owned by the scheme
};
