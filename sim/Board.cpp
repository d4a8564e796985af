/*
 * Simulates the controller's internal registers as a big-endian byte array behind a bus window,
 * together with the free-running timer and the hooks for interrupts and processor registers. The
 * constructor fills the chip-select registers for one board type, and fpgaWaitStates later reads
 * the cycle length back out of them. Bus accesses advance virtual time before they touch the
 * registers. One non-recursive mutex guards the byte array and the interrupt counters, so code
 * that holds it must not call the accessors that lock it again.
 */
#include "Board.h"

#include "VirtualClock.h"

namespace sim {

namespace {
constexpr hw::BusAddr kBrOff = addr::kChipSelectRegs - addr::kImmrBase;
constexpr hw::BusAddr kTimerOff = addr::kTimer1Counter - addr::kImmrBase;
constexpr std::uint32_t kValid = 0x1;
}  // namespace

Board::Board(int type, std::uint32_t ws) : m_type(type) {
    // Boot ROM and RAM on the chip selects the FPGA does not use; the FPGA's
    // option register carries its cycle length in bits 4-7.
    const std::uint32_t fpgaOr = 0xFFFE0000u | ((ws & 0xF) << 4) | 0x4;
    switch (type) {
        case 1:
            setBr(0, 0xFE000000u | kValid);
            setOr(0, 0xFE000000u | 0x40);
            setBr(3, addr::kFpgaBase | kValid);
            setOr(3, fpgaOr);
            break;
        case 2:
            setBr(0, addr::kFpgaBase | kValid);
            setOr(0, fpgaOr);
            setBr(3, 0xF0000000u | kValid);
            setOr(3, 0xFF000000u | 0x20);
            break;
        default:
            setBr(0, 0xFE000000u | kValid);
            setOr(0, 0xFE000000u | 0x40);
            setBr(3, 0xF0000000u | kValid);
            setOr(3, 0xFF000000u | 0x20);
            break;
    }
}

void Board::attach(SimBus& bus) {
    bus.map(addr::kImmrBase, addr::kImmrSize, this, "controller registers");
    // Both hooks capture this board by pointer, so detach has to run before the board is destroyed
    // while the bus is still in use.
    bus.onInterrupts = [this](bool on) { interrupts(on); };
    bus.onCpuReg = [this](hw::CpuReg r) -> std::uint32_t {
        switch (r) {
            case hw::CpuReg::ProcessorVersion:
                return m_pvr;
            case hw::CpuReg::InternalMemBase:
                return addr::kImmrBase | 0x0000;  // part number and mask revision 0
        }
        return 0;
    };
}

void Board::detach(SimBus& bus) {
    bus.unmap(this);
    bus.onInterrupts = nullptr;
    bus.onCpuReg = nullptr;
}

std::uint32_t Board::load(hw::BusAddr off, unsigned width) const {
    std::uint32_t v = 0;
    // The byte at the lowest offset is the most significant: bytes 12 34 read with width 2 give
    // 0x1234. The caller holds the mutex and keeps off + width inside the array.
    for (unsigned i = 0; i < width; ++i) v = (v << 8) | m_regs[off + i];
    return v;
}

void Board::storeBytes(hw::BusAddr off, unsigned width, std::uint32_t v) {
    for (unsigned i = 0; i < width; ++i) m_regs[off + width - 1 - i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t Board::br(int n) const {
    std::lock_guard lock(m_mutex);
    return load(kBrOff + 8 * n, 4);
}
std::uint32_t Board::orReg(int n) const {
    std::lock_guard lock(m_mutex);
    return load(kBrOff + 8 * n + 4, 4);
}
void Board::setBr(int n, std::uint32_t v) {
    std::lock_guard lock(m_mutex);
    storeBytes(kBrOff + 8 * n, 4, v);
}
void Board::setOr(int n, std::uint32_t v) {
    std::lock_guard lock(m_mutex);
    storeBytes(kBrOff + 8 * n + 4, 4, v);
}

int Board::fpgaWaitStates() const {
    // Chip select 3 is tried before 0. With the default 3 wait states the option register is
    // 0xFFFE0034, and its bits 4-7 give back 3.
    for (int n : {3, 0})
        if ((br(n) & 0xFFF00000u) == addr::kFpgaBase) return static_cast<int>((orReg(n) >> 4) & 0xF);
    return -1;
}

std::uint16_t Board::timer1() const {
    // The cast keeps 16 bits, so the counter wraps: 70 ms at the default period is 70000 counts
    // and reads as 4464.
    return static_cast<std::uint16_t>(VirtualClock::nowNs() / m_timerPeriodNs);
}

std::uint32_t Board::busRead(hw::BusAddr off, unsigned width) {
    VirtualClock::advanceNs(kAccessNs);
    if (off == kTimerOff && width == 2) return timer1();
    std::lock_guard lock(m_mutex);
    return load(off, width);
}

void Board::busWrite(hw::BusAddr off, unsigned width, std::uint32_t value) {
    VirtualClock::advanceNs(kAccessNs);
    if (off == kTimerOff) return;  // the counter is free running
    std::lock_guard lock(m_mutex);
    storeBytes(off, width, value);
}

void Board::interrupts(bool enable) {
    std::lock_guard lock(m_mutex);
    if (!enable) {
        // Only the step from depth 0 to 1 opens a new section; nested requests just deepen it.
        if (m_irqDepth++ == 0) ++m_irqSections;
        if (m_irqDepth > m_irqMax) m_irqMax = m_irqDepth;
    } else if (m_irqDepth > 0) {
        --m_irqDepth;
    } else {
        ++m_irqUnbalanced;
    }
}

int Board::irqOffDepth() const {
    std::lock_guard lock(m_mutex);
    return m_irqDepth;
}
int Board::irqOffSections() const {
    std::lock_guard lock(m_mutex);
    return m_irqSections;
}
int Board::irqMaxDepth() const {
    std::lock_guard lock(m_mutex);
    return m_irqMax;
}
int Board::irqUnbalanced() const {
    std::lock_guard lock(m_mutex);
    return m_irqUnbalanced;
}

}  // namespace sim
