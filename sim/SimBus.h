// The simulated programmer's bus: decodes 32-bit addresses to the simulated
// parts (controller board, FPGA, streaming engine) that map themselves onto it.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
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
};

/// Thrown on an access that no part decodes (names the address).
class UnmappedAccess : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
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
    std::uint32_t compareRun(hw::BusAddr valueAddr, hw::BusAddr portAddr, unsigned width,
                             const std::uint16_t* values, std::size_t n) override;
    std::size_t readRunUntilNonZero(hw::BusAddr addr, unsigned width, std::size_t n, std::uint32_t* last) override;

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
    Window* find(hw::BusAddr addr, unsigned width);
    std::vector<Window> m_windows;
    std::recursive_mutex m_mutex;
    bool m_installed = false;
};

}  // namespace sim
