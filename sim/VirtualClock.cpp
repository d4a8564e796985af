/*
 * Keeps simulated time in one process-wide atomic nanosecond counter, so advances from several
 * threads add up without loss.
 */
#include "VirtualClock.h"

#include <atomic>

namespace sim {
namespace {
std::atomic<std::uint64_t> g_nowNs{0};
}

std::uint64_t VirtualClock::nowNs() noexcept { return g_nowNs.load(); }
void VirtualClock::advanceNs(std::uint64_t ns) noexcept { g_nowNs.fetch_add(ns); }
void VirtualClock::setNs(std::uint64_t ns) noexcept { g_nowNs.store(ns); }

}  // namespace sim
