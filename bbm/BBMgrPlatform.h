// The programmer services that the bad block framework and the schemes use, in
// one place: the aligned object buffer, internal-check errors, the active
// socket mask, the debug text service and the record of the current scheme.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class BadBlockMgr;
class FlashProgAPI;

namespace bbmgr_platform {

/// A block of the last-in-first-out object buffer; null when exhausted (after
/// the error has been raised).
void* ObjectBufGet(std::uint32_t size);
/// Releases the newest block of the object buffer.
void ObjectBufFree(void* p) noexcept;
/// Raises an internal-check error (code 32, texts "assert failed: ...") through
/// the hardware services; `api` stands in while no host is registered there.
void Assert(FlashProgAPI* api, std::uint32_t code, std::uint16_t line, const char* file, const char* text);
/// Active sockets, bit i = socket index i.
std::uint16_t ActiveDUTMask();
/// Writes a developer message to the debug text service (one write).
void DebugText(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// Records the scheme as the current bad block manager of the hardware services
/// (null: none; a scheme being destroyed takes itself out).
void CurrentSchemeSet(BadBlockMgr* scheme);
void CurrentSchemeClear(BadBlockMgr* scheme);

/// The most recent writes of DebugText (at most 512, oldest first), for tests
/// that look at how text was split into writes.
const std::vector<std::string>& RecentDebugWrites();
void RecentDebugWritesClear();

// Earlier names of the two above.
inline const std::vector<std::string>& StandInDebugWrites() { return RecentDebugWrites(); }
inline void StandInDebugTextClear() { RecentDebugWritesClear(); }

}  // namespace bbmgr_platform
