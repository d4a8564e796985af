// Schemes whose targets only come with large pages (64 spare words per page)
// say so at Initialize, and go on: the host's error operation decides.
#pragma once

#include "BadBlockMgr.h"

namespace bbm_skip {

/// Raises 553 "Only Large page devices supportted by this BBM now" (with `line`
/// and `file`) when the spare area has other than 64 words per page.
inline void RequireLargePage(BadBlockMgr& mgr, std::uint16_t line, const char* file) {
    if (mgr.m_spare_sz != 64) {
        mgr.m_prog_api_p->ErrorThrow(553, line, file, "Only Large page devices supportted by this BBM now");
    }
}

}  // namespace bbm_skip
