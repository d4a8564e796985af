// The controller board (MPC850): its internal register window with the memory
// controller's chip-select base/option registers and timer 1, the processor
// version and internal-memory-map registers, and the external-interrupt enable.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "AddressMap.h"
#include "SimBus.h"

namespace sim {

class Board : public BusDevice {
public:
    /// Board types as the engine tells them: 1 = FPGA on chip select 3, 2 = FPGA
    /// on chip select 0, 0 = neither chip select decodes the FPGA.
    explicit Board(int type = 1, std::uint32_t fpgaWaitStates = 3);

    /// Map the internal register window and answer the bus's interrupt and
    /// processor-register hooks.
    void attach(SimBus& bus);
    void detach(SimBus& bus);

    // --- memory controller ---
    std::uint32_t br(int n) const;
    std::uint32_t orReg(int n) const;
    void setBr(int n, std::uint32_t v);
    void setOr(int n, std::uint32_t v);
    /// The FPGA chip select's cycle-length field (option register bits 4-7), or
    /// -1 on a board whose chip selects do not decode the FPGA.
    int fpgaWaitStates() const;
    int type() const { return m_type; }

    // --- processor registers ---
    void setProcessorVersion(std::uint32_t pvr) { m_pvr = pvr; }
    std::uint32_t processorVersion() const { return m_pvr; }

    // --- external interrupts: a nesting count of "off" requests ---
    int irqOffDepth() const;
    bool interruptsEnabled() const { return irqOffDepth() == 0; }
    /// How many off sections were entered, and the deepest nesting seen.
    int irqOffSections() const;
    int irqMaxDepth() const;
    /// An enable without a matching disable (never goes below zero).
    int irqUnbalanced() const;

    // --- timer 1 ---
    /// Timer 1 counts once per `ns` nanoseconds of virtual time (default 1 us).
    void setTimerPeriodNs(std::uint64_t ns) { m_timerPeriodNs = ns; }
    std::uint16_t timer1() const;

    // BusDevice: the internal register window.
    std::uint32_t busRead(hw::BusAddr offset, unsigned width) override;
    void busWrite(hw::BusAddr offset, unsigned width, std::uint32_t value) override;

    /// Virtual time one access to the internal registers takes.
    static constexpr std::uint64_t kAccessNs = 60;

private:
    std::uint32_t load(hw::BusAddr off, unsigned width) const;
    void storeBytes(hw::BusAddr off, unsigned width, std::uint32_t v);
    void interrupts(bool enable);

    int m_type;
    std::uint32_t m_pvr = 0x00500000;  // MPC850 family: 16-byte cache lines
    std::uint64_t m_timerPeriodNs = 1000;
    std::array<std::uint8_t, addr::kImmrSize> m_regs{};  // big-endian register file
    mutable std::mutex m_mutex;
    int m_irqDepth = 0, m_irqSections = 0, m_irqMax = 0, m_irqUnbalanced = 0;
};

}  // namespace sim
