#include "MarkTable.h"

#include "SpecialMarkTable.h"

namespace mpf {

namespace {
constexpr const char* kWidthText = "device data width specified niether 16 nor 8!?";
}

bool MarkTable::create(BadBlockMgr& mgr, u32 codes, const char* file) {
    if (built()) return true;
    m_codes = bbm_mark::NewMarkTable(mgr, codes, __LINE__, file);
    if (m_codes == nullptr) return false;
    m_mgr = &mgr;
    m_size = codes;
    return true;
}

void MarkTable::reset() {
    if (m_mgr != nullptr) bbm_mark::FreeMarkTable(*m_mgr, m_codes);
    m_codes = nullptr;
    m_size = 0;
}

bool MarkTable::set(u32 entry, u16 code) {
    if (!built() || entry >= m_size - 1) return false;
    m_codes[entry] = code;
    return true;
}

u32 SpareByteCodes(BadBlockMgr& mgr, const char* file) {
    const u32 mainBytes = mgr.m_page_size * mgr.m_dev_word_size;
    if (mainBytes != 512 && mainBytes != 2048 && mainBytes != 4096 && mainBytes != 8192) {
        Raise(mgr, 553, __LINE__, file, "Page Size is not supported");
        return 0;
    }
    return mgr.m_spare_sz * mgr.m_dev_word_size;
}

bool CheckMarksInSpare(BadBlockMgr& mgr, MarkTable& table, const char* file) {
    if (!table.built()) return true;
    for (u32 i = table.size() - 1; i-- > 0;) {
        if (table.codes()[i] == SPBBMARK_SKIP) continue;
        if (i < mgr.m_spare_sz) return true;
        table.reset();
        Raise(mgr, 553, __LINE__, file,
              "Special bad block mark at spare word %u lies past the %u spare words of the page: the device cannot "
              "carry this scheme's mark table",
              static_cast<unsigned>(i), static_cast<unsigned>(mgr.m_spare_sz));
        return false;
    }
    return true;
}

u16 WordMarkCode(BadBlockMgr& mgr, const char* file) {
    if (mgr.m_dev_word_size == 1) return SPBBMARK_LOW_AND;
    if (mgr.m_dev_word_size == 2) return SPBBMARK_WORD_AND;
    Raise(mgr, 553, __LINE__, file, "%s", kWidthText);
    return SPBBMARK_SKIP;
}

void ApplyMarkSettings(BadBlockMgr& mgr, MarkTable& table, const char* file, bool withMasks) {
    u32 valid = 0, offset = 0, masks = 0;
    mgr.m_prog_api_p->SFValueGet("Special BB Mark Valid", &valid);
    mgr.m_prog_api_p->SFValueGet("Bad Block Marker Offset", &offset);
    if (withMasks) mgr.m_prog_api_p->SFValueGet("Bad Block Mark Masks", &masks);
    if (!table.built()) return;

    const bool smallPage = mgr.m_page_size * mgr.m_dev_word_size == 512;
    const u16 code = WordMarkCode(mgr, file);
    if (code == SPBBMARK_SKIP) return;
    table.set(0, code);
    if (smallPage) table.set(5, code);
    if (valid == 0) return;
    if (offset >= table.size() - 1) {
        Raise(mgr, 553, __LINE__, file,
              "Bad Block Marker Offset %u has no room in the special bad block mark table of %u codes (the last "
              "holds the end code)",
              static_cast<unsigned>(offset), static_cast<unsigned>(table.size()));
        return;
    }
    table.set(offset, code);
    if (code != SPBBMARK_WORD_AND || !withMasks) return;  // the mask choice belongs to 16-bit devices
    u16 masked = code;
    if (masks == 1) masked = SPBBMARK_LOW_AND;
    if (masks == 2) masked = SPBBMARK_HIGH_AND;
    table.set(offset, masked);
    table.set(0, masked);
    if (smallPage) table.set(5, masked);
}

}  // namespace mpf
