// Memory-mapped hardware access.
//
// The engine reaches every piece of hardware (FPGA registers, the gang data
// port, the sequencer block, the streaming engine, the controller board's
// registers) through 32-bit bus addresses. Reads have side effects (a read of
// the gang port runs a read cycle on every socket), so registers are never plain
// memory: every access goes through the one process-wide Bus. On the target the
// bus is the processor's own address space; here the simulated programmer
// installs a bus that decodes addresses to its simulated parts.
//
// Engine code reads like volatile register code:
//     hw::Reg32Ptr ctrl(addr);
//     *ctrl |= cleBit;          // one read, then one write
//     sktReg[i] = b;            // one write of the element width
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace hw {

/// A 32-bit address on the programmer's bus.
using BusAddr = std::uint32_t;

/// Processor registers that are not memory-mapped.
enum class CpuReg : std::uint32_t {
    ProcessorVersion,  ///< PVR: processor version (tells the cache line size)
    InternalMemBase,   ///< IMMR: base of the controller's internal registers
};

/// The bus contract. Every call is one bus cycle of the given width.
class Bus {
public:
    virtual ~Bus() = default;
    /// One read of `width` bytes (1, 2 or 4) at `addr`; may have side effects.
    /// An address that nothing decodes is a hard failure naming the address.
    virtual std::uint32_t read(BusAddr addr, unsigned width) = 0;
    /// One write of `width` bytes (1, 2 or 4); the value's low bytes are used.
    virtual void write(BusAddr addr, unsigned width, std::uint32_t value) = 0;
    /// A fixed wait of `loops` iterations of an empty loop (advances time only).
    virtual void spin(std::uint32_t loops) = 0;
    /// Switch the processor's external interrupts off (false) or back on (true).
    virtual void externalInterrupts(bool enable) = 0;
    /// Read a processor register that is not on the bus.
    virtual std::uint32_t cpuRegRead(CpuReg reg) = 0;

    // Runs of cycles on one data port, as the driver's buffer loops issue them.
    // Each has exactly the effect of the single cycles it stands for, in order;
    // a bus may carry them faster.
    /// `n` writes of `width` bytes to `addr`, the k-th writing values[k].
    virtual void writeRun(BusAddr addr, unsigned width, const std::uint16_t* values, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k) write(addr, width, values[k]);
    }
    /// `n` reads of `width` bytes from `addr` into out[0..n-1].
    virtual void readRun(BusAddr addr, unsigned width, std::uint16_t* out, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k) out[k] = static_cast<std::uint16_t>(read(addr, width));
    }
    /// For each k: write values[k] to `valueAddr`, then read `portAddr`. Answers
    /// the OR of the reads (a hardware compare loop).
    virtual std::uint32_t compareRun(BusAddr valueAddr, BusAddr portAddr, unsigned width,
                                     const std::uint16_t* values, std::size_t n) {
        std::uint32_t any = 0;
        for (std::size_t k = 0; k < n; ++k) {
            write(valueAddr, width, values[k]);
            any |= read(portAddr, width);
        }
        return any;
    }
    /// Up to `n` reads of `addr`, stopping after the first that is not 0. Answers
    /// the reads done; *last (when given) holds the last value read (0 if none).
    virtual std::size_t readRunUntilNonZero(BusAddr addr, unsigned width, std::size_t n, std::uint32_t* last) {
        std::uint32_t v = 0;
        std::size_t k = 0;
        while (k < n) {
            v = read(addr, width);
            ++k;
            if (v != 0) break;
        }
        if (last != nullptr) *last = v;
        return k;
    }
    // Block transfers of 32-bit words over consecutive addresses (a copy loop
    // into or out of memory-mapped page memory). Each has exactly the effect of
    // the single cycles it stands for, in order.
    /// `n` writes of 4 bytes, the k-th writing values[k] at addr + 4k.
    virtual void writeBlock32(BusAddr addr, const std::uint32_t* values, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k) write(addr + static_cast<BusAddr>(4 * k), 4, values[k]);
    }
    /// Reads of 4 bytes, the k-th at addr + 4k compared with expected[k], stopping
    /// after the first that differs. Answers that read's index (n when all of the
    /// `n` reads matched).
    virtual std::size_t compareBlock32(BusAddr addr, const std::uint32_t* expected, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k)
            if (read(addr + static_cast<BusAddr>(4 * k), 4) != expected[k]) return k;
        return n;
    }
    /// A status poll: up to `n` reads of `addr`, stopping at the first that is 0,
    /// with a fixed wait of `spinLoops` (as spin()) after each read that is not.
    /// Answers the reads done; *last (when given) holds the last value read.
    virtual std::size_t pollRunUntilZero(BusAddr addr, unsigned width, std::size_t n, std::uint32_t spinLoops,
                                         std::uint32_t* last) {
        std::uint32_t v = 0;
        std::size_t k = 0;
        while (k < n) {
            v = read(addr, width);
            ++k;
            if (v == 0) break;
            spin(spinLoops);
        }
        if (last != nullptr) *last = v;
        return k;
    }
};

namespace detail {
extern std::atomic<Bus*> g_bus;
[[noreturn]] void noBus();
}  // namespace detail

/// Install the process-wide bus (null uninstalls). Not per thread: the host's
/// thread and the module's own process reach the same hardware.
void installBus(Bus* bus) noexcept;
/// The installed bus; a hard failure when none is installed. Every register
/// access asks for it: inline.
inline Bus& bus() {
    Bus* b = detail::g_bus.load(std::memory_order_acquire);
    if (b == nullptr) detail::noBus();
    return *b;
}
/// Whether a bus is installed.
bool busInstalled() noexcept;

/// A fixed settling wait given as a count of an empty loop.
inline void SpinWait(std::uint32_t loops) { bus().spin(loops); }

/// Read a processor register.
inline std::uint32_t CpuRegRead(CpuReg reg) { return bus().cpuRegRead(reg); }

/// External interrupts off for the lifetime of the guard; restored on every exit,
/// an exception included. Guards nest.
class IrqOffGuard {
public:
    IrqOffGuard() { bus().externalInterrupts(false); }
    ~IrqOffGuard() { bus().externalInterrupts(true); }
    IrqOffGuard(const IrqOffGuard&) = delete;
    IrqOffGuard& operator=(const IrqOffGuard&) = delete;
};

/// A reference to one register cell of type T (uint8_t, uint16_t or uint32_t).
template <class T>
class RegRef {
public:
    explicit constexpr RegRef(BusAddr a) noexcept : m_addr(a) {}
    /// One bus read.
    operator T() const { return static_cast<T>(bus().read(m_addr, sizeof(T))); }
    T read() const { return static_cast<T>(*this); }
    /// One bus write.
    const RegRef& operator=(T v) const {
        bus().write(m_addr, sizeof(T), v);
        return *this;
    }
    const RegRef& operator=(const RegRef& other) const { return *this = static_cast<T>(other); }
    // Read-modify-write, as a volatile compound assignment would be.
    const RegRef& operator|=(T v) const { return *this = static_cast<T>(read() | v); }
    const RegRef& operator&=(T v) const { return *this = static_cast<T>(read() & v); }
    const RegRef& operator^=(T v) const { return *this = static_cast<T>(read() ^ v); }
    constexpr BusAddr addr() const noexcept { return m_addr; }

private:
    BusAddr m_addr;
};

/// A pointer to register cells of type T; indexing and arithmetic step by sizeof(T).
template <class T>
class RegPtr {
public:
    constexpr RegPtr() noexcept = default;
    explicit constexpr RegPtr(BusAddr a) noexcept : m_addr(a) {}
    constexpr RegRef<T> operator*() const noexcept { return RegRef<T>(m_addr); }
    constexpr RegRef<T> operator[](std::size_t i) const noexcept {
        return RegRef<T>(m_addr + static_cast<BusAddr>(i * sizeof(T)));
    }
    constexpr RegPtr operator+(std::size_t n) const noexcept {
        return RegPtr(m_addr + static_cast<BusAddr>(n * sizeof(T)));
    }
    RegPtr& operator++() noexcept {
        m_addr += sizeof(T);
        return *this;
    }
    constexpr BusAddr addr() const noexcept { return m_addr; }
    constexpr explicit operator bool() const noexcept { return m_addr != 0; }
    constexpr bool operator==(const RegPtr&) const noexcept = default;

private:
    BusAddr m_addr = 0;
};

using Reg8Ptr = RegPtr<std::uint8_t>;
using Reg16Ptr = RegPtr<std::uint16_t>;
using Reg32Ptr = RegPtr<std::uint32_t>;

}  // namespace hw
