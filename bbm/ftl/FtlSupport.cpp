#include "ftl/FtlSupport.h"

#include <cstdarg>
#include <cstdio>

#include "AlgorithmTypes.h"
#include "BBMgrPlatform.h"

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

void LeaveOutUnbuilt(std::uint8_t built, BadBlockMgr::DATA_MODE_E& mode, std::uint8_t** data) {
    if ((~built & bbmgr_platform::ActiveDUTMask() & 0x0Fu) == 0) return;
    std::uint8_t* const page = mode == BadBlockMgr::DATA_MODE_GANG ? data[0] : nullptr;
    if (mode == BadBlockMgr::DATA_MODE_GANG)
        for (std::uint32_t s = 0; s < BadBlockMgr::MAX_SOCKET_NUM; ++s) data[s] = page;
    mode = BadBlockMgr::DATA_MODE_SET;
    for (std::uint32_t s = 0; s < BadBlockMgr::MAX_SOCKET_NUM; ++s)
        if (((built >> s) & 1u) == 0) data[s] = nullptr;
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
