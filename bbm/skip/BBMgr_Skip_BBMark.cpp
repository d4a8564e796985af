#include "BBMgr_Skip_BBMark.h"

#include <cstdio>

#include "SpecialMarkTable.h"

namespace {
constexpr const char* kFile = kBBMgr_Skip_BBMarkClass.file;
}

BBMGR_REGISTER_SCHEME(SkipBBMark, 60, "Skip with Specail Bad Block Mark", kFile, &BBMgr_Skip_BBMark::Construct)

void BBMgr_Skip_BBMark::Initialize() {
    BadBlockMgr::Initialize();
    if (m_special_bbmark != nullptr) return;
    m_special_bbmark = bbm_mark::NewMarkTable(*this, kMarkCodes, __LINE__, kFile);
    if (m_special_bbmark == nullptr) return;

    // A missing offset (after its error) and missing masks both read as 0.
    u32 offset = 0;
    u32 masks = 0;
    SFValueGetPrivate("Bad Block Marker Offset", &offset, __LINE__, kFile);
    m_prog_api_p->SFValueGet("Bad Block Mark Masks", &masks);

    // 16-bit buses: the masks choose the whole word, its low or its high byte;
    // any other value compares nothing.
    u16 code16 = SPBBMARK_SKIP;
    if (masks == 0) code16 = SPBBMARK_WORD_AND;
    if (masks == 1) code16 = SPBBMARK_LOW_AND;
    if (masks == 2) code16 = SPBBMARK_HIGH_AND;

    // The last entry holds the end code: an offset there or past it would end
    // the pattern early or lie outside it, so it is refused and adds nothing.
    if (offset >= kMarkCodes - 1) {
        char text[96];
        std::snprintf(text, sizeof text, "Bad Block Marker Offset %u is out of range (0 to %u)",
                      static_cast<unsigned>(offset), static_cast<unsigned>(kMarkCodes - 2));
        m_prog_api_p->ErrorThrow(553, __LINE__, kFile, text);
        offset = 0;  // entry 0 carries the code anyway
    }
    const u32 words[] = {0, 5, offset};
    bbm_mark::WriteMarkCodes(*this, m_special_bbmark, kMarkCodes, {SPBBMARK_LOW_AND, words}, {code16, words},
                             __LINE__, kFile);
}

BBMgr_Skip_BBMark::~BBMgr_Skip_BBMark() { bbm_mark::FreeMarkTable(*this, m_special_bbmark); }
