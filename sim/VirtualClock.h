// The simulation's one clock. Nothing in the simulation sleeps: device times,
// fixed waits and OSE delays advance this clock instead, so a job's modelled
// duration is exact and the tests are fast and deterministic.
#pragma once

#include <atomic>
#include <cstdint>

namespace sim {

class VirtualClock {
public:
    /// Nanoseconds since the simulation started.
    static std::uint64_t nowNs() noexcept { return s_nowNs.load(std::memory_order_acquire); }
    /// Microseconds since the simulation started.
    static std::uint64_t nowUs() noexcept { return nowNs() / 1000; }
    /// Move time on by `ns` nanoseconds.
    static void advanceNs(std::uint64_t ns) noexcept { s_nowNs.fetch_add(ns, std::memory_order_acq_rel); }
    static void advanceUs(std::uint64_t us) noexcept { advanceNs(us * 1000); }
    /// Set the clock (tests: e.g. near the 32-bit microsecond wrap).
    static void setNs(std::uint64_t ns) noexcept { s_nowNs.store(ns, std::memory_order_release); }
    /// Back to zero (test isolation).
    static void reset() noexcept { setNs(0); }

private:
    // Read and set on every simulated bus cycle: inline, and without the full
    // fence of a sequentially consistent store.
    static inline std::atomic<std::uint64_t> s_nowNs{0};
};

/// Modelled duration of one iteration of an empty busy loop on the target.
inline constexpr std::uint64_t kSpinLoopNs = 20;

}  // namespace sim
