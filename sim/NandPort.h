// What the FPGA sees of one socket's NAND device: the bus cycles and lines of a
// real part. The FPGA model drives these; the NAND device model implements them.
#pragma once

#include <cstdint>

namespace sim {

class NandPort {
public:
    virtual ~NandPort() = default;
    /// One write cycle (WE pulse) with CLE and ALE as latched; `value` is the
    /// 16-bit bus word (an 8-bit device takes the low byte).
    virtual void writeCycle(bool cle, bool ale, std::uint16_t value) = 0;
    /// One read cycle (RE pulse): the 16-bit bus word. An 8-bit device drives only
    /// the low byte; an empty socket's floating bus reads 0xFFFF.
    virtual std::uint16_t readCycle() = 0;
    /// Chip enable line: true = selected (CE low).
    virtual void chipEnable(bool selected) = 0;
    /// Write-protect line: true = protected (WP low).
    virtual void writeProtect(bool protectedOn) = 0;
    /// Supply: true = powered.
    virtual void power(bool on) = 0;
    /// Ready/busy line: true = ready.
    virtual bool ready() = 0;
};

}  // namespace sim
