#include "MarkOffsetSetting.h"

#include "BadBlockMgr.h"

void MarkOffsetFromSetting(BadBlockMgr& mgr, std::uint32_t offset2048, std::uint16_t line, const char* file) {
    MarkOffsetFromSetting(mgr, 2048, {{1, offset2048}}, line, file);
}

void MarkOffsetFromSetting(BadBlockMgr& mgr, std::uint32_t pageWords, std::initializer_list<MarkOffsetChoice> choices,
                           std::uint16_t line, const char* file) {
    std::uint32_t value = 0;
    if (mgr.m_prog_api_p == nullptr || !mgr.m_prog_api_p->SFValueGet("Bad Block Marker Offset", &value)) return;
    for (const MarkOffsetChoice& c : choices) {
        if (c.value != value) continue;
        if (mgr.m_page_size == pageWords) {
            mgr.m_bbmark_offset = c.offset;
        } else {
            mgr.m_prog_api_p->ErrorThrow(553, line, file, "Invalid setting for \"BB Marker Offset\"");
        }
        return;
    }
}
