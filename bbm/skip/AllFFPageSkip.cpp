#include "AllFFPageSkip.h"

#include <algorithm>

#include "FlashProgAPI.h"
#include "BBMgrPlatform.h"
#include "BadBlockMgr.h"

namespace bbm_skip {

bool SkipAllFFPage(FlashProgAPI& host, std::uint32_t blk, std::uint32_t page, std::uint32_t pageBytes,
                   std::uint8_t** data) {
    const std::uint32_t* op = host.CurOpPtrGet();
    if (op == nullptr || *op != HostOp::PROGRAM || data[0] == nullptr) return false;
    if (!std::all_of(data[0], data[0] + pageBytes, [](std::uint8_t b) { return b == 0xFF; })) return false;
    for (std::uint32_t s = 0; s < BadBlockMgr::MAX_SOCKET_NUM; ++s) data[s] = nullptr;
    bbmgr_platform::DebugText("Page Skip on Blk = %d, Page = %d\n", static_cast<int>(blk), static_cast<int>(page));
    return true;
}

}  // namespace bbm_skip
