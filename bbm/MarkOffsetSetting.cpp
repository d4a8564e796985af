#include "MarkOffsetSetting.h"

#include "BadBlockMgr.h"

void MarkOffsetFromSetting(BadBlockMgr& mgr, std::uint32_t offset2048, std::uint16_t line, const char* file) {
    std::uint32_t value = 0;
    if (mgr.m_prog_api_p == nullptr || !mgr.m_prog_api_p->SFValueGet("Bad Block Marker Offset", &value) ||
        value != 1) {
        return;
    }
    if (mgr.m_page_size == 2048) {
        mgr.m_bbmark_offset = offset2048;
    } else {
        mgr.m_prog_api_p->ErrorThrow(553, line, file, "Invalid setting for \"BB Marker Offset\"");
    }
}
