// The simulated programmer's bus: decodes 32-bit addresses to the simulated
// parts (controller board, FPGA, streaming engine) that map themselves onto it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "hw/Bus.h"

namespace sim {

/// A part that answers bus cycles inside its mapped window.
class BusDevice {
public:
    virtual ~BusDevice() = default;
    /// One read of `width` bytes at `offset` from the window base.
    virtual std::uint32_t busRead(hw::BusAddr offset, unsigned width) = 0;
    /// One write of `width` bytes at `offset` from the window base.
    virtual void busWrite(hw::BusAddr offset, unsigned width, std::uint32_t value) = 0;
    /// Runs of cycles (see hw::Bus); offsets from the window base. A part may
    /// carry them faster; the effect must be that of the single cycles.
    virtual void busWriteRun(hw::BusAddr offset, unsigned width, const std::uint16_t* values, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k) busWrite(offset, width, values[k]);
    }
    virtual void busReadRun(hw::BusAddr offset, unsigned width, std::uint16_t* out, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k) out[k] = static_cast<std::uint16_t>(busRead(offset, width));
    }
    virtual std::uint32_t busCompareRun(hw::BusAddr valueOffset, hw::BusAddr portOffset, unsigned width,
                                        const std::uint16_t* values, std::size_t n) {
        std::uint32_t any = 0;
        for (std::size_t k = 0; k < n; ++k) {
            busWrite(valueOffset, width, values[k]);
            any |= busRead(portOffset, width);
        }
        return any;
    }
    virtual std::size_t busReadRunUntilNonZero(hw::BusAddr offset, unsigned width, std::size_t n,
                                               std::uint32_t* last) {
        std::uint32_t v = 0;
        std::size_t k = 0;
        while (k < n) {
            v = busRead(offset, width);
            ++k;
            if (v != 0) break;
        }
        if (last != nullptr) *last = v;
        return k;
    }
    virtual void busWriteBlock32(hw::BusAddr offset, const std::uint32_t* values, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k) busWrite(offset + hw::BusAddr(4 * k), 4, values[k]);
    }
    virtual std::size_t busCompareBlock32(hw::BusAddr offset, const std::uint32_t* expected, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k)
            if (busRead(offset + hw::BusAddr(4 * k), 4) != expected[k]) return k;
        return n;
    }
    /// A status poll (see hw::Bus), the wait after each read given in nanoseconds.
    virtual std::size_t busPollRunUntilZero(hw::BusAddr offset, unsigned width, std::size_t n, std::uint64_t waitNs,
                                            std::uint32_t* last);
};

/// Thrown on an access that no part decodes (names the address).
class UnmappedAccess : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The bus's lock: recursive (a part may reach the bus again while it answers a
/// cycle) and cheap when only one thread uses the bus, which is nearly always:
/// taking it is one atomic exchange, taking it again on the same thread a
/// compare. Another thread waits for it by yielding.
class BusLock {
public:
    void lock() noexcept {
        const void* self = threadTag();
        if (m_owner.load(std::memory_order_relaxed) == self) {
            ++m_depth;
            return;
        }
        const void* expected = nullptr;
        while (!m_owner.compare_exchange_weak(expected, self, std::memory_order_acquire, std::memory_order_relaxed)) {
            expected = nullptr;
            std::this_thread::yield();
        }
        m_depth = 1;
    }
    void unlock() noexcept {
        if (--m_depth == 0) m_owner.store(nullptr, std::memory_order_release);
    }

private:
    static const void* threadTag() noexcept {
        static thread_local const char tag = 0;
        return &tag;
    }
    std::atomic<const void*> m_owner{nullptr};
    unsigned m_depth = 0;  // only the owner touches it
};

class SimBus : public hw::Bus {
public:
    SimBus() = default;
    ~SimBus() override;
    SimBus(const SimBus&) = delete;
    SimBus& operator=(const SimBus&) = delete;

    /// Map `dev` at [base, base + size). Windows must not overlap.
    void map(hw::BusAddr base, std::uint32_t size, BusDevice* dev, std::string name);
    /// Remove every window of `dev`.
    void unmap(BusDevice* dev);

    std::uint32_t read(hw::BusAddr addr, unsigned width) override;
    void write(hw::BusAddr addr, unsigned width, std::uint32_t value) override;
    void spin(std::uint32_t loops) override;
    void externalInterrupts(bool enable) override;
    std::uint32_t cpuRegRead(hw::CpuReg reg) override;
    // Runs go to their part in one call (cycle by cycle while an observer watches).
    void writeRun(hw::BusAddr addr, unsigned width, const std::uint16_t* values, std::size_t n) override;
    void readRun(hw::BusAddr addr, unsigned width, std::uint16_t* out, std::size_t n) override;
    std::uint32_t compareRun(hw::BusAddr valueAddr, hw::BusAddr portAddr, unsigned width,
                             const std::uint16_t* values, std::size_t n) override;
    std::size_t readRunUntilNonZero(hw::BusAddr addr, unsigned width, std::size_t n, std::uint32_t* last) override;
    std::size_t pollRunUntilZero(hw::BusAddr addr, unsigned width, std::size_t n, std::uint32_t spinLoops,
                                 std::uint32_t* last) override;
    // Blocks go to their part in one call when they lie in one window (word by
    // word while an observer watches).
    void writeBlock32(hw::BusAddr addr, const std::uint32_t* values, std::size_t n) override;
    std::size_t compareBlock32(hw::BusAddr addr, const std::uint32_t* expected, std::size_t n) override;

    /// Who answers interrupt switching and processor registers (the board).
    std::function<void(bool)> onInterrupts;
    std::function<std::uint32_t(hw::CpuReg)> onCpuReg;

    /// Optional observer of every cycle (for traces): (write?, addr, width, value).
    std::function<void(bool, hw::BusAddr, unsigned, std::uint32_t)> observer;

    /// Install as the process-wide bus for the lifetime of this object.
    void install();

private:
    struct Window {
        hw::BusAddr base;
        std::uint32_t size;
        BusDevice* dev;
        std::string name;
    };
    Window* find(hw::BusAddr addr, unsigned width) {
        // Accesses come in runs on one part: try the window of the last one first.
        if (m_last != nullptr && addr >= m_last->base &&
            std::uint64_t(addr) + width <= std::uint64_t(m_last->base) + m_last->size)
            return m_last;
        return findSlow(addr, width);
    }
    Window* findSlow(hw::BusAddr addr, unsigned width);
    /// The window of an access; none is an UnmappedAccess naming the access `kind` ("read", "write").
    Window& mapped(hw::BusAddr addr, unsigned width, const char* kind) {
        Window* w = find(addr, width);
        if (w == nullptr) unmapped(addr, width, kind);
        return *w;
    }
    [[noreturn]] static void unmapped(hw::BusAddr addr, unsigned width, const char* kind);
    std::vector<Window> m_windows;
    Window* m_last = nullptr;  // into m_windows; cleared whenever it changes
    BusLock m_mutex;
    bool m_installed = false;
};

}  // namespace sim
