#include "SpecialMarkTable.h"

namespace bbm_mark {

std::uint16_t* NewMarkTable(BadBlockMgr& mgr, std::uint32_t codes, std::uint16_t line, const char* file) {
    if (codes == 0) return nullptr;
    auto* table = static_cast<std::uint16_t*>(mgr.m_prog_api_p->MemAlloc(codes * sizeof(std::uint16_t)));
    if (table == nullptr) {
        // Without a pattern the scheme answers no special mark and the engine
        // scans the default mark position.
        mgr.m_prog_api_p->ErrorThrow(553, line, file, "Not enough host memory for the special bad block mark table");
        return nullptr;
    }
    for (std::uint32_t i = 0; i < codes; ++i) table[i] = SPBBMARK_SKIP;
    table[codes - 1] = SPBBMARK_END;
    return table;
}

void WriteMarkCodes(BadBlockMgr& mgr, std::uint16_t* table, std::uint32_t codes, const MarkWords& on8,
                    const MarkWords& on16, std::uint16_t line, const char* file) {
    const MarkWords* form = mgr.m_dev_width == 8 ? &on8 : mgr.m_dev_width == 16 ? &on16 : nullptr;
    if (form == nullptr) {
        mgr.m_prog_api_p->ErrorThrow(553, line, file, "device data width specified niether 16 nor 8!?");
        return;
    }
    if (table == nullptr) return;
    for (std::uint32_t w : form->words) {
        if (w + 1 < codes) table[w] = form->code;
    }
}

void FreeMarkTable(BadBlockMgr& mgr, std::uint16_t*& table) {
    if (table == nullptr) return;
    mgr.m_prog_api_p->MemFree(table);
    table = nullptr;
}

}  // namespace bbm_mark
