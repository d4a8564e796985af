/*
 * Forwards buffer, error and socket mask calls to the hardware services, and keeps the text of
 * DebugText writes in one shared list that drops its oldest entry once 512 are held.
 */
#include "BBMgrPlatform.h"

#include <cstdarg>
#include <deque>

#include "FlashProgAPI.h"
#include "LM_Phapi.h"
#include "TextFormat.h"
#include "dbgprintf.h"

namespace bbmgr_platform {
namespace {
constexpr std::size_t kRecentWrites = 512;
std::vector<std::string>& Recent() {
    static std::vector<std::string> writes;
    return writes;
}
}  // namespace

void* ObjectBufGet(std::uint32_t size) { return LM_Phapi::AlignedBufGet(size); }

void ObjectBufFree(void* p) noexcept { LM_Phapi::AlignedBufFree(p); }

void Assert(FlashProgAPI* api, std::uint32_t code, std::uint16_t line, const char* file, const char* text) {
    // The given api is used only while no host is registered; with a host, or with neither, the
    // error goes to ExcErrorMsg.
    if (LM_Phapi::HostGet() == nullptr && api != nullptr) {
        api->ErrorThrow(code, line, file, text);
        return;
    }
    ExcErrorMsg(code, line, file, text);
}

std::uint16_t ActiveDUTMask() { return ::ActiveDUTMaskGet(); }

void DebugText(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string text = textfmt::FormatV(format, ap);
    va_end(ap);
    dbgprintf("%s", text.c_str());
    auto& recent = Recent();
    if (recent.size() >= kRecentWrites) recent.erase(recent.begin());
    recent.push_back(std::move(text));
}

void CurrentSchemeSet(BadBlockMgr* scheme) {
    theLM_Phapi.EnsureInitialized();
    LM_Phapi::RegisterAPI(scheme);
}

void CurrentSchemeClear(BadBlockMgr* scheme) {
    // The comparison keeps a scheme that is destroyed late from removing the record of a newer
    // scheme set after it.
    if (LM_Phapi::BBMgrGet() == scheme) LM_Phapi::RegisterAPI(nullptr);
}

const std::vector<std::string>& RecentDebugWrites() { return Recent(); }
void RecentDebugWritesClear() { Recent().clear(); }

}  // namespace bbmgr_platform
