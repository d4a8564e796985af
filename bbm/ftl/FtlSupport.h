// What the file-system layout schemes share about sockets and texts: one
// formatted event-log line per call, the failure report of a socket that
// breaks a scheme's bad block rule, the pages left out for a socket whose
// layout could not be built, and the "ECC store from" setting.
#pragma once

#include <cstdint>

#include "BadBlockMgr.h"

namespace ftl {

/// Posts one printf-formatted line (at most 255 characters) to the event log.
void Post(BadBlockMgr& mgr, const char* format, ...) __attribute__((format(printf, 2, 3)));

/// Reports socket index `s` failed for a broken bad block rule (operation 6,
/// its mask bit, address 0, value 1). Answers the host's answer: true goes on
/// with the other sockets, false stops the job.
bool FailSocket(BadBlockMgr& mgr, std::uint32_t s);

/// After the framework's image page: an active socket whose bit is clear in
/// `built` gets no page (DATA_MODE_SET, null); nothing changes when every
/// active socket is built, so that one page for all can still be streamed.
void LeaveOutUnbuilt(std::uint8_t built, BadBlockMgr::DATA_MODE_E& mode, std::uint8_t** data);

/// The optional host setting "ECC store from" (the spare byte where a
/// target's sector codes start): a value below `limit` is taken into `pos`;
/// one at or above it is refused with the event-log line "WARNNING! The value
/// %d of [ECC store from] is invalid, max #%d allowed\n" (the value, limit - 1)
/// and `pos` keeps its default. Answers whether the host has the setting.
bool ReadEccStoreFrom(BadBlockMgr& mgr, std::uint32_t& pos, long limit);

}  // namespace ftl
