#include "FtlText.h"

#include <cstdarg>
#include <cstdio>

#include "AlgorithmTypes.h"

namespace ftl {

void Post(BadBlockMgr& mgr, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    mgr.m_prog_api_p->EvtLogPost(text);
}

bool FailSocket(BadBlockMgr& mgr, std::uint32_t s) {
    return mgr.m_prog_api_p->SocketFailReport(AlgorithmTypes::READ, static_cast<std::uint8_t>(1u << s), 0, 1);
}

bool ReadEccStoreFrom(BadBlockMgr& mgr, std::uint32_t& pos, long limit) {
    std::uint32_t value = 0;
    if (!mgr.m_prog_api_p->SFValueGet("ECC store from", &value)) return false;
    if (static_cast<long long>(value) < limit) {
        pos = value;
    } else {
        Post(mgr, "WARNNING! The value %d of [ECC store from] is invalid, max #%d allowed\n", static_cast<int>(value),
             static_cast<int>(limit - 1));
    }
    return true;
}

}  // namespace ftl
