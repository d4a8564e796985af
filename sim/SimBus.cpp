#include "SimBus.h"

#include <cstdio>

#include "VirtualClock.h"

namespace sim {

namespace {
std::string hex(hw::BusAddr a) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", a);
    return buf;
}
}  // namespace

SimBus::~SimBus() {
    if (m_installed) hw::installBus(nullptr);
}

void SimBus::install() {
    hw::installBus(this);
    m_installed = true;
}

void SimBus::map(hw::BusAddr base, std::uint32_t size, BusDevice* dev, std::string name) {
    std::lock_guard lock(m_mutex);
    for (const auto& w : m_windows) {
        // Ends are exclusive and summed in 64 bits: base 0xFFFF0000 with size 0x10000 ends at
        // 0x100000000 instead of wrapping to 0. Windows that merely touch are accepted.
        const std::uint64_t a0 = base, a1 = std::uint64_t(base) + size;
        const std::uint64_t b0 = w.base, b1 = std::uint64_t(w.base) + w.size;
        if (a0 < b1 && b0 < a1)
            throw std::logic_error("bus window " + name + " at " + hex(base) + " overlaps " + w.name);
    }
    // Adding to the vector may move its elements, which would leave the cached pointer dangling.
    m_last = nullptr;
    m_windows.push_back({base, size, dev, std::move(name)});
}

void SimBus::unmap(BusDevice* dev) {
    std::lock_guard lock(m_mutex);
    m_last = nullptr;
    std::erase_if(m_windows, [dev](const Window& w) { return w.dev == dev; });
}

void SimBus::unmapped(hw::BusAddr addr, unsigned width, const char* kind) {
    throw UnmappedAccess(std::string("unmapped bus ") + kind + " of width " + std::to_string(width) + " at " + hex(addr));
}

// An access must fit entirely: in a window at 0x1000 of size 0x100, four bytes at 0x10FC are
// found, at 0x10FE not, even if another window follows directly. A miss leaves the cached window
// as it was.
SimBus::Window* SimBus::findSlow(hw::BusAddr addr, unsigned width) {
    for (auto& w : m_windows)
        if (addr >= w.base && std::uint64_t(addr) + width <= std::uint64_t(w.base) + w.size) return m_last = &w;
    return nullptr;
}

std::uint32_t SimBus::read(hw::BusAddr addr, unsigned width) {
    std::lock_guard lock(m_mutex);
    Window* w = &mapped(addr, width, "read");
    const std::uint32_t v = w->dev->busRead(addr - w->base, width);
    if (observer) observer(false, addr, width, v);
    return v;
}

void SimBus::write(hw::BusAddr addr, unsigned width, std::uint32_t value) {
    std::lock_guard lock(m_mutex);
    Window* w = &mapped(addr, width, "write");
    if (observer) observer(true, addr, width, value);
    w->dev->busWrite(addr - w->base, width, value);
}

void SimBus::spin(std::uint32_t loops) { VirtualClock::advanceNs(std::uint64_t(loops) * kSpinLoopNs); }

// Without a handler the switch is ignored, whereas a processor register read throws, having no
// value to return.
void SimBus::externalInterrupts(bool enable) {
    if (onInterrupts) onInterrupts(enable);
}

std::uint32_t SimBus::cpuRegRead(hw::CpuReg reg) {
    if (!onCpuReg) throw UnmappedAccess("processor register read with no board");
    return onCpuReg(reg);
}

}  // namespace sim

namespace sim {

void SimBus::writeRun(hw::BusAddr addr, unsigned width, const std::uint16_t* values, std::size_t n) {
    if (observer || n == 0) {
        hw::Bus::writeRun(addr, width, values, n);
        return;
    }
    std::lock_guard lock(m_mutex);
    // The address stays the same for the whole run, so one lookup serves all n words.
    Window* w = &mapped(addr, width, "write");
    w->dev->busWriteRun(addr - w->base, width, values, n);
}

void SimBus::writeBlock32(hw::BusAddr addr, const std::uint32_t* values, std::size_t n) {
    Window* w = nullptr;
    std::lock_guard lock(m_mutex);
    if (!observer && n != 0 && 4 * std::uint64_t(n) <= 0xFFFFFFFFu) w = find(addr, unsigned(4 * n));
    if (w == nullptr) {
        hw::Bus::writeBlock32(addr, values, n);
        return;
    }
    w->dev->busWriteBlock32(addr - w->base, values, n);
}

std::size_t SimBus::compareBlock32(hw::BusAddr addr, const std::uint32_t* expected, std::size_t n) {
    Window* w = nullptr;
    std::lock_guard lock(m_mutex);
    if (!observer && n != 0 && 4 * std::uint64_t(n) <= 0xFFFFFFFFu) w = find(addr, unsigned(4 * n));
    if (w == nullptr) return hw::Bus::compareBlock32(addr, expected, n);
    return w->dev->busCompareBlock32(addr - w->base, expected, n);
}

void SimBus::readRun(hw::BusAddr addr, unsigned width, std::uint16_t* out, std::size_t n) {
    if (observer || n == 0) {
        hw::Bus::readRun(addr, width, out, n);
        return;
    }
    std::lock_guard lock(m_mutex);
    Window* w = &mapped(addr, width, "read");
    w->dev->busReadRun(addr - w->base, width, out, n);
}

std::uint32_t SimBus::compareRun(hw::BusAddr valueAddr, hw::BusAddr portAddr, unsigned width,
                                 const std::uint16_t* values, std::size_t n) {
    if (observer || n == 0) return hw::Bus::compareRun(valueAddr, portAddr, width, values, n);
    std::lock_guard lock(m_mutex);
    Window* w = &mapped(portAddr, width, "read");
    // An unmapped value address also lands here, since find gives null; the lookup below then
    // throws before any cycle has run.
    if (find(valueAddr, width) != w) {
        // The two registers belong to different parts: cycle by cycle.
        std::uint32_t any = 0;
        Window* v = &mapped(valueAddr, width, "write");
        for (std::size_t k = 0; k < n; ++k) {
            v->dev->busWrite(valueAddr - v->base, width, values[k]);
            any |= w->dev->busRead(portAddr - w->base, width);
        }
        return any;
    }
    return w->dev->busCompareRun(valueAddr - w->base, portAddr - w->base, width, values, n);
}

std::size_t SimBus::readRunUntilNonZero(hw::BusAddr addr, unsigned width, std::size_t n, std::uint32_t* last) {
    if (observer || n == 0) return hw::Bus::readRunUntilNonZero(addr, width, n, last);
    std::lock_guard lock(m_mutex);
    Window* w = &mapped(addr, width, "read");
    return w->dev->busReadRunUntilNonZero(addr - w->base, width, n, last);
}

std::size_t SimBus::pollRunUntilZero(hw::BusAddr addr, unsigned width, std::size_t n, std::uint32_t spinLoops,
                                     std::uint32_t* last) {
    if (observer || n == 0) return hw::Bus::pollRunUntilZero(addr, width, n, spinLoops, last);
    std::lock_guard lock(m_mutex);
    Window* w = &mapped(addr, width, "read");
    return w->dev->busPollRunUntilZero(addr - w->base, width, n, std::uint64_t(spinLoops) * kSpinLoopNs, last);
}

// The wait follows each non-zero read but not the zero that ends the poll: reads 1, 1, 0 with a
// wait of 50 ns return 3 and advance the clock by 100 ns. A result of n can mean a zero on the
// last read or none at all; only the value in last tells them apart.
std::size_t BusDevice::busPollRunUntilZero(hw::BusAddr offset, unsigned width, std::size_t n, std::uint64_t waitNs,
                                           std::uint32_t* last) {
    std::uint32_t v = 0;
    std::size_t k = 0;
    while (k < n) {
        v = busRead(offset, width);
        ++k;
        if (v == 0) break;
        VirtualClock::advanceNs(waitNs);
    }
    if (last != nullptr) *last = v;
    return k;
}

}  // namespace sim
