// What the FPGA sees of one socket's NAND device: the bus cycles and lines of a
// real part. The FPGA model drives these; the NAND device model implements them.
#pragma once

#include <cstddef>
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

    // Runs of data cycles at the present time, offered by the FPGA model so that
    // a page need not cross one call per word. A device takes a run only when
    // the single cycles would have had exactly the same effect (in particular no
    // cycle would meet a busy device); otherwise it answers false having done
    // nothing, and gets the cycles one by one.
    /// `n` data write cycles (CLE and ALE low), the k-th carrying values[k].
    virtual bool writeDataRun(const std::uint16_t* values, std::size_t n) { return false; }
    /// `n` data write cycles carrying bytes: the k-th the bus word values[k] (its upper byte 0).
    virtual bool writeDataBytes(const std::uint8_t* values, std::size_t n) { return false; }
    /// `n` read cycles into out[0..n-1].
    virtual bool readDataRun(std::uint16_t* out, std::size_t n) { return false; }
    /// `n` read cycles of an 8-bit device's data, each answering 0xFF00 | b[k] (the
    /// undriven upper byte high): takes them and answers b, valid until the device's
    /// next cycle. Null, having taken nothing, where the reads would answer otherwise.
    virtual const std::uint8_t* takeDataBytes(std::size_t n) { return nullptr; }
    /// The next `n` words that read cycles would answer, without taking them.
    virtual bool peekDataRun(std::uint16_t* out, std::size_t n) { return false; }
    /// What read cycles answer while nothing but reads happens: `now` until the
    /// virtual time `changesAt` (ns), `then` from there on (a status output while
    /// the device is busy). False when the answer is not steady.
    virtual bool steadyOutput(std::uint16_t& now, std::uint64_t& changesAt, std::uint16_t& then) { return false; }
    /// `n` read cycles of the steady output just described.
    virtual void takeSteadyReads(std::size_t n) {}
};

}  // namespace sim
