#include "BBMgrPlatform.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FlashProgAPI.h"

namespace bbmgr_platform {
namespace {
constexpr std::uint32_t kObjectBufBytes = 14336;
constexpr unsigned kMaxBlocks = 14;
alignas(16) unsigned char g_buf[kObjectBufBytes];
std::uint32_t g_bounds[kMaxBlocks + 1];
unsigned g_live = 0;
std::uint16_t g_active = 0x0F;
std::vector<std::string>& DebugLog() {
    static std::vector<std::string> log;
    return log;
}
}  // namespace

void* ObjectBufGet(std::uint32_t size) noexcept {
    if (g_live >= kMaxBlocks) return nullptr;
    if (size == 0) size = 1;
    const std::uint32_t start = g_live == 0 ? 0 : g_bounds[g_live];
    const std::uint64_t end = (static_cast<std::uint64_t>(start) + size + 3u) & ~std::uint64_t{3};
    if (end > kObjectBufBytes) return nullptr;
    g_bounds[0] = 0;
    g_bounds[++g_live] = static_cast<std::uint32_t>(end);
    return g_buf + start;
}

void ObjectBufFree(void*) noexcept {
    if (g_live > 0) --g_live;
}

void Assert(FlashProgAPI* api, std::uint32_t code, std::uint16_t line, const char* file, const char* text) {
    if (api != nullptr) {
        api->ErrorThrow(code, line, file, text);
    } else {
        std::fprintf(stderr, "Error at %s line %d: %s\n", file, line, text ? text : "");
    }
}

std::uint16_t ActiveDUTMask() { return g_active; }

void DebugText(const char* format, ...) {
    char buf[4096];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    DebugLog().emplace_back(buf);
}

void CurrentSchemeSet(BadBlockMgr*) {}

void StandInActiveMaskSet(std::uint16_t mask) { g_active = mask; }
const std::vector<std::string>& StandInDebugWrites() { return DebugLog(); }
void StandInDebugTextClear() { DebugLog().clear(); }

}  // namespace bbmgr_platform
