// The programmer services that the bad block framework uses, in one place:
// the aligned object buffer, internal-check errors, the active socket mask, the
// debug text service and the record of the current scheme.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class BadBlockMgr;
class FlashProgAPI;

namespace bbmgr_platform {

/// A block of the last-in-first-out object buffer; null when exhausted (the
/// error has been raised).
void* ObjectBufGet(std::uint32_t size) noexcept;
/// Releases the newest block of the object buffer.
void ObjectBufFree(void* p) noexcept;
/// Raises an internal-check error (code 32, texts "assert failed: ...").
void Assert(FlashProgAPI* api, std::uint32_t code, std::uint16_t line, const char* file, const char* text);
/// Active sockets, bit i = socket index i.
std::uint16_t ActiveDUTMask();
/// Writes a developer message to the debug text service.
void DebugText(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// Records the scheme as the current bad block manager of the hardware services.
void CurrentSchemeSet(BadBlockMgr* scheme);

}  // namespace bbmgr_platform

// Stand-in controls while the framework runs without the programmer's hardware
// services (removed once they are linked in).
namespace bbmgr_platform {
void StandInActiveMaskSet(std::uint16_t mask);
/// Every debug text write since the last clear, one entry per write.
const std::vector<std::string>& StandInDebugWrites();
void StandInDebugTextClear();
}  // namespace bbmgr_platform
