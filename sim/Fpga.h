// The simulated programmer FPGA: the register file that the host and the engine
// reach by index, the gang data port that drives up to four NAND sockets at once,
// the single-socket port, the hardware compare, the sequencer block's registers
// and page memories, and the streaming engine's register window and page RAM
// window. The streaming controls act as on the board: the page RAM's address
// wrap, its multiplexer, the sequencer's data input, the transfer lengths and the
// two compare forms (FpgaSequencer.cpp).
//
// Bus decoding inside the FPGA window (offsets from the window base B):
//   B+0x000..0x3FF  sequencer block registers (scope register at B+0xC)
//   B+0x400 + 4*i   register i (i = 0..31), one 32-bit cell; an access of width
//                   w at the slot start reads or writes the cell's low w bytes
//                   (the FPGA decodes by width), other offsets are not decoded
//   B+0x800         gang data port (16-bit)
//   B+0x810         single-socket data port (16-bit)
//   B+0x820/0x824   compare value / compare mask (16-bit; mask bit set = ignored)
//   B+0x10000...    page memories (32-bit words; a narrower access takes the
//                   word's bytes in big-endian lane order, as on the target)
//
// Which sockets take part in a data-port cycle: those that are active (register
// 6 bits 12-15), selected (chip enable asserted), powered and fitted. The others
// see no cycle, never mismatch, and keep their read-data register.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AlgorithmTypes.h"
#include "NandPort.h"
#include "SimBus.h"

namespace sim {

/// Register indexes and their bits, as the engine and the host use them.
namespace fpga {
inline constexpr unsigned kRegCount = 32;
inline constexpr unsigned kRegCtrl = 4;        ///< NAND control latch (address pins A0..A31)
inline constexpr unsigned kRegMode = 5;        ///< pin enables, single-socket mode
inline constexpr unsigned kRegSockets = 6;     ///< active sockets (bits 12-15), single-socket index (8-9)
inline constexpr unsigned kRegOverrideMask = 7;
inline constexpr unsigned kRegOsc = 8;         ///< oscillator disable (31), legacy drive bits (0-7)
inline constexpr unsigned kReg9 = 9;
inline constexpr unsigned kRegVersion = 12;    ///< read-only: version | revision << 24
inline constexpr unsigned kRegReadData0 = 13;  ///< 13..16 read-only per-socket read data
inline constexpr unsigned kRegStrobe = 21;     ///< strobe routing, oscillator frequency (16-23)
inline constexpr unsigned kRegNandMode = 26;   ///< legacy mode (4), own-override compare (3), legacy adapter (8)

inline constexpr std::uint32_t kSocketMaskShift = 12;
inline constexpr std::uint32_t kModeSingleSocket = 0x200;
inline constexpr std::uint32_t kModeSocketPins = 0x4000;
inline constexpr std::uint32_t kOscLegacyDataDrive = 0x40;
inline constexpr std::uint32_t kNandModeOwnCompare = 0x8;
inline constexpr std::uint32_t kNandModeLegacy = 0x10;

// Window offsets.
inline constexpr std::uint32_t kRegsOffset = 0x400;
inline constexpr std::uint32_t kGangPortOffset = 0x800;
inline constexpr std::uint32_t kSinglePortOffset = 0x810;
inline constexpr std::uint32_t kCompareValueOffset = 0x820;
inline constexpr std::uint32_t kCompareMaskOffset = 0x824;
inline constexpr std::uint32_t kScopeOffset = 0x00C;

// Sequencer block registers.
inline constexpr std::uint32_t kSmCtrl = 0x80;
inline constexpr std::uint32_t kSmParam = 0x84;
inline constexpr std::uint32_t kSmXfer = 0x88;
inline constexpr std::uint32_t kSmCompQ = 0x8C;
inline constexpr std::uint32_t kSmDataMask = 0x90;
inline constexpr std::uint32_t kSmPinSel = 0x94;
inline constexpr std::uint32_t kSmHostStrobe = 0x98;
inline constexpr std::uint32_t kSmPinFunc = 0xA0;
inline constexpr std::uint32_t kSmBitErr = 0xA4;
inline constexpr std::uint32_t kSmExtPinLevel = 0xA8;
inline constexpr std::uint32_t kSmBusyWait = 0xAC;
inline constexpr std::uint32_t kSmQlStart = 0xB0;
inline constexpr std::uint32_t kSmQlBramAddr = 0x250;
inline constexpr std::uint32_t kSmCtrlBusy = 0x1;
inline constexpr std::uint32_t kSmCtrlTimeouts = 0xF0;
inline constexpr std::uint32_t kSmCtrlClear = 0x10000;
inline constexpr std::uint32_t kSmCtrlProgram = 0x100;   ///< write-only trigger: a page program
inline constexpr std::uint32_t kSmCtrlCompare = 0x200;   ///< write-only trigger: a page compare
inline constexpr std::uint32_t kSmCtrlCompare2 = 0x400;  ///< write-only trigger: a page compare, second form
inline constexpr std::uint32_t kSmCtrlTriggers = 0x700;
/// Where the sequencer takes a page's data: set, from the page buffers that the
/// processor fills (the transfer word's buffer bit picks one); clear, from the
/// streaming page RAM at the start offset (a Quick-Lance board only).
inline constexpr std::uint32_t kSmCtrlBufferInput = 0x20000;
inline constexpr std::uint32_t kSmParamInterleavedVerify = 0x20;
inline constexpr std::uint32_t kSmXferSecond = 0x20000000;

// Page memories.
inline constexpr std::uint32_t kBram1Offset = 0x10000;
inline constexpr std::uint32_t kBram1Size = 0x2000;
inline constexpr std::uint32_t kBram2Offset = 0x12000;  ///< address records
inline constexpr std::uint32_t kBram2Size = 0x100;
inline constexpr std::uint32_t kBram3Offset = 0x14000;
inline constexpr std::uint32_t kBram3Size = 0x2000;
inline constexpr std::uint32_t kBitErrRecOffset = 0x16000;
inline constexpr std::uint32_t kBitErrRecWords = 255;
inline constexpr std::uint32_t kQlPageRamOffset = 0x18000;
inline constexpr std::uint32_t kQlPageRamSize = 0x4800;

// Streaming engine register window (fixed addresses; offsets from its base).
inline constexpr std::uint32_t kMsCtrl = 0x218;
inline constexpr std::uint32_t kMsCtrlBusy = 0x400;
inline constexpr std::uint32_t kMsCtrlErrors = 0x3800;
inline constexpr std::uint32_t kMsCtrlNoStream = 0x800;    ///< error: the host had no stream to load from
inline constexpr std::uint32_t kMsCtrlBuffer = 0x4000;     ///< current page RAM buffer
inline constexpr std::uint32_t kMsCtrlLoad = 0x20000;      ///< write-only trigger: a load
inline constexpr std::uint32_t kMsCtrlWrap = 0x800000;     ///< page RAM addresses wrap at its end
/// The page RAM multiplexer: 2 (bit 31) gives the page RAM to the sequencer; 0
/// leaves it to the processor and the stream; bit 30 is no setting of the board.
inline constexpr std::uint32_t kMsCtrlMuxMask = 0xC0000000;
inline constexpr std::uint32_t kMsCtrlMuxSequencer = 0x80000000;
/// The transfer-length registers (bytes): a streamed page operation moves no
/// more than they allow.
inline constexpr std::uint32_t kQlLenA = 0x228;
inline constexpr std::uint32_t kQlLenB = 0x240;
inline constexpr std::uint32_t kMsCtrlUnitsShift = 24;
inline constexpr std::uint32_t kMsCtrlUnitsMask = 0x3F000000;
inline constexpr std::uint32_t kStreamUnit = 512;
}  // namespace fpga

/// What the simulation fixes about the FPGA and its socket adapter.
struct FpgaConfig {
    /// Register 12: low 16 bits the version, bits 24-31 the revision. The default
    /// is a standard FPGA (processor-driven cycles only).
    std::uint16_t version = 0x000C;
    std::uint8_t revision = 0;
    /// Sockets active at power-on (register 6 bits 12-15).
    std::uint8_t initialSockets = 0xF;
    /// Register-4 bits wired to the sockets' CLE and ALE (the adapter's wiring;
    /// the host's NandCtrlPinsSet may re-route them with setCtrlPins).
    std::uint32_t cleBit = 0x10;  // A4
    std::uint32_t aleBit = 0x20;  // A5
    /// Duration of one FPGA bus access on the virtual clock.
    std::uint32_t accessNs = 200;
    /// The sequencer's own NAND bus cycle (a command, address or data cycle).
    std::uint32_t seqCycleNs = 50;
    /// How often the sequencer looks at a busy socket's status.
    std::uint32_t seqPollNs = 200;
    /// A socket still busy this long after the sequencer's confirm times out.
    std::uint64_t seqDeviceTimeoutNs = 10'000'000;
    /// The streaming engine: one 512-byte unit from the host's mass storage.
    std::uint32_t streamUnitNs = 10'000;
};

/// What the sequencer and the streaming engine did, for tests and the summary.
struct SequencerCounters {
    std::uint64_t programStarts = 0;      ///< page programs the sequencer ran
    std::uint64_t compareStarts = 0;      ///< page compares the sequencer ran
    std::uint64_t pageMemoryWrites = 0;   ///< processor writes into the page and address-record memories
    std::uint64_t streamedBytes = 0;      ///< bytes loaded from the host's stream into the page RAM
    std::uint64_t streamLoads = 0;        ///< loads and preloads
};

/// Something the sequencer or the streaming engine would not do right on the
/// real board (a start while busy, a write into the buffer in use). Called for
/// every hazard of every FPGA; the second argument says whether its owner
/// expects hazards.
using FpgaHazardSink = std::function<void(const std::string& what, bool expected)>;
void setFpgaHazardSink(FpgaHazardSink sink);

/// A fault between the processor and the FPGA for tests: every write into the
/// sequencer block's registers or the streaming engine's registers goes through
/// it (bus address, width, value) and lands as the value it answers. It stands
/// for a driver that writes a wrong setting.
using FpgaWriteFilter = std::function<std::uint32_t(hw::BusAddr addr, unsigned width, std::uint32_t value)>;
void setFpgaWriteFilter(FpgaWriteFilter filter);

/// One entry of the optional cycle trace.
struct FpgaTraceEntry {
    enum Kind : std::uint8_t {
        Command,    ///< write cycle with CLE
        Address,    ///< write cycle with ALE
        DataIn,     ///< write cycle without CLE or ALE (data to the devices)
        DataOut,    ///< read cycle (data from the devices)
        DataPins,   ///< legacy data-line drive (no strobe)
        ChipEnable, ///< chip enable lines changed
    };
    Kind kind;
    std::uint8_t sockets;                 ///< sockets that took part (bit i = socket i)
    std::uint8_t chipEnables;             ///< sockets selected at the time
    bool interruptsOff;                   ///< external interrupts were off
    std::uint16_t portValue;              ///< the gang-port word (written or answered)
    std::array<std::uint16_t, 4> values;  ///< per-socket bus word (written or read)
    std::uint64_t timeNs;
};

class Fpga : public BusDevice {
public:
    explicit Fpga(FpgaConfig cfg = {});
    ~Fpga() override;
    Fpga(const Fpga&) = delete;
    Fpga& operator=(const Fpga&) = delete;

    /// Map the FPGA window, the streaming engine's registers and its page RAM
    /// window onto `bus` (unmapped again on destruction).
    void mapOnto(SimBus& bus);

    const FpgaConfig& config() const noexcept { return m_cfg; }
    /// Change the version and revision (before the engine reads register 12).
    void setVersion(std::uint16_t version, std::uint8_t revision);

    // --- sockets -----------------------------------------------------------------
    /// Fit (or, with null, empty) socket i's device. The port gets the current
    /// supply, chip enable and write-protect levels at once.
    void attach(unsigned socket, NandPort* port);
    NandPort* port(unsigned socket) const { return m_ports.at(socket); }
    /// The sockets' supply (the host's supplies applied / switched off).
    void supply(bool on);
    bool powered() const noexcept { return m_powered; }
    /// A pin level set by the host (PinLevelSet): CE1/CE2 drive the sockets'
    /// chip enables when the FPGA does not (not in legacy mode), WP the write
    /// protect line (LOW = protected). Other pins are only recorded.
    void hostPinLevel(PIN_NAME_E pin, PIN_LEVEL_E level);
    /// Route CLE and ALE to other address pins (the host's NandCtrlPinsSet).
    void setCtrlPins(PIN_NAME_E ale, PIN_NAME_E cle);
    /// Chip enable per socket as the FPGA drives it now (bit i = selected).
    std::uint8_t chipEnables() const noexcept { return m_ceSent; }
    /// Sockets that a data-port cycle reaches now.
    /// What a gang-port write goes out with: the sockets that take it, the command and
    /// address latch lines, and the override mask (its bits come from each socket's value).
    struct GangWriteLines {
        std::uint8_t who;
        bool cle;
        bool ale;
        std::uint16_t ovm;
    };
    GangWriteLines gangWriteLines() const noexcept {
        const std::uint32_t ctrl = m_regs[fpga::kRegCtrl];
        return {participants(), (ctrl & m_cfg.cleBit) != 0, (ctrl & m_cfg.aleBit) != 0,
                std::uint16_t(m_regs[fpga::kRegOverrideMask])};
    }
    std::uint8_t participants() const noexcept {
        if (!m_powered) return 0;
        return std::uint8_t((m_regs[fpga::kRegSockets] >> fpga::kSocketMaskShift) & m_ceSent & m_fitted);
    }

    // --- direct access for tests and the host model (no bus cycle, no time) -----
    std::uint32_t reg(unsigned index) const { return m_regs.at(index); }
    void setReg(unsigned index, std::uint32_t value);
    std::uint16_t compareValue() const noexcept { return m_compValue; }
    std::uint16_t compareMask() const noexcept { return m_compMask; }
    /// A sequencer-block register (offset from B), as stored.
    std::uint32_t seqReg(std::uint32_t offset) const;
    /// Set a sequencer-block register including its read-only bits (the
    /// sequencer's results, for tests).
    void setSeqRegRaw(std::uint32_t offset, std::uint32_t value);
    /// A page-memory word at a window offset (B+0x10000 and up).
    std::uint32_t memWord(std::uint32_t offset) const;

    // --- sequencer and streaming engine ---------------------------------------------
    const SequencerCounters& sequencerCounters() const noexcept { return m_seqCounters; }
    void clearSequencerCounters() { m_seqCounters = {}; }
    const std::vector<std::string>& hazards() const noexcept { return m_hazards; }
    void expectHazards(bool yes) { m_expectHazards = yes; }
    /// Whether the sequencer is running an operation now.
    bool sequencerBusy();
    /// The host's mass storage as the streaming engine reads it: `n` bytes from
    /// stream position `pos` into `out`; false when the host has no stream.
    std::function<bool(std::uint64_t pos, std::uint8_t* out, std::size_t n)> streamSource;
    /// The host has positioned its stream at `pos` (a seek or an advance): the
    /// engine preloads the unit count of its control register from there into
    /// the current page RAM buffer (buffer b at byte b x 0x2000).
    void streamPositioned(std::uint64_t pos);

    // --- faults --------------------------------------------------------------------
    /// Bits of the register or memory word at window offset `offset` that are
    /// stuck: a read answers (v & ~mask) | (level & mask). Registers by index
    /// are at fpga::kRegsOffset + 4 * index.
    void stickBits(std::uint32_t offset, std::uint32_t mask, std::uint32_t level);
    void clearFaults() { m_stuck.clear(); }

    // --- trace ---------------------------------------------------------------------
    void enableTrace(bool on) { m_traceOn = on; }
    const std::vector<FpgaTraceEntry>& trace() const noexcept { return m_trace; }
    void clearTrace() { m_trace.clear(); }
    /// Who tells whether external interrupts are off (the board), for the trace.
    std::function<bool()> interruptsOff;
    /// Bus-access counts (all FPGA window accesses; gang-port cycles).
    std::uint64_t accessCount() const noexcept { return m_accesses; }

    // --- BusDevice --------------------------------------------------------------------
    std::uint32_t busRead(hw::BusAddr offset, unsigned width) override;
    void busWrite(hw::BusAddr offset, unsigned width, std::uint32_t value) override;
    // Runs on the gang port go to the sockets' devices as runs (while no trace is
    // kept); each device that cannot take one gets its cycles one by one at
    // their own times, so the effect is that of the single accesses.
    void busWriteRun(hw::BusAddr offset, unsigned width, const std::uint16_t* values, std::size_t n) override;
    /// Runs of single-socket port reads go to the selected socket's device as a run.
    void busReadRun(hw::BusAddr offset, unsigned width, std::uint16_t* out, std::size_t n) override;
    std::uint32_t busCompareRun(hw::BusAddr valueOffset, hw::BusAddr portOffset, unsigned width,
                                const std::uint16_t* values, std::size_t n) override;
    std::size_t busReadRunUntilNonZero(hw::BusAddr offset, unsigned width, std::size_t n,
                                       std::uint32_t* last) override;
    std::size_t busPollRunUntilZero(hw::BusAddr offset, unsigned width, std::size_t n, std::uint64_t waitNs,
                                    std::uint32_t* last) override;
    /// Blocks within one page memory go in one copy, the clock and the counts
    /// moving on as the single accesses move them; a block that meets what a
    /// running sequencer operation uses goes word by word (its hazards), as do
    /// reads of memory with stuck bits.
    void busWriteBlock32(hw::BusAddr offset, const std::uint32_t* values, std::size_t n) override;
    std::size_t busCompareBlock32(hw::BusAddr offset, const std::uint32_t* expected, std::size_t n) override;

private:
    class StreamRegs;
    class StreamRam;
    /// A page memory: 32-bit words kept as their bytes in big-endian lane order
    /// (word w's most significant byte at byte 4w), so that the sequencer and the
    /// streaming engine move a page's bytes in and out with one copy.
    struct Memory {
        std::uint32_t offset;
        std::uint32_t size;
        bool busWritable;
        std::vector<std::uint8_t> bytes;
        std::uint32_t word(std::uint32_t index) const;
        void setWord(std::uint32_t index, std::uint32_t value);
    };
    struct SeqCell {
        std::uint32_t value;
        std::uint32_t writable;  // bits a bus write sets; the rest read-only
    };
    /// Where the running sequencer operation takes its data and address record.
    struct SeqUse {
        const Memory* mem = nullptr;
        std::uint32_t start = 0;  // byte offset in mem
        std::uint32_t bytes = 0;
        bool ring = false;        // the streaming page RAM (offsets modulo its size)
        std::uint32_t recOffset = 0;  // window offset of the address record
    };
    /// Results of the running operation, visible from its end.
    struct SeqResult {
        std::uint32_t timeouts = 0;  // control bits 4-7
        std::uint32_t compQ = 0;
        std::uint32_t bitErr = 0;
        std::vector<std::uint32_t> records;
    };

    /// Runs of cycles are carried in chunks of at most this many cycles.
    static constexpr std::size_t kRunChunk = 1024;

    void tick();
    /// Whether runs on the gang port may go to the devices as runs.
    bool gangRunsDirect(unsigned width);
    [[noreturn]] void undecoded(const char* what, hw::BusAddr offset, unsigned width) const;
    std::uint32_t applyStuck(std::uint32_t offset, std::uint32_t v) const;
    std::uint32_t regRead(unsigned index, unsigned width) const;
    void regWrite(unsigned index, unsigned width, std::uint32_t value);
    Memory* findMemory(std::uint32_t offset, unsigned width) {
        // Page-memory accesses come in long runs: try the memory of the last one first.
        if (m_lastMem != nullptr && offset >= m_lastMem->offset &&
            std::uint64_t(offset) + width <= std::uint64_t(m_lastMem->offset) + m_lastMem->size)
            return m_lastMem;
        return findMemorySlow(offset, width);
    }
    Memory* findMemorySlow(std::uint32_t offset, unsigned width);
    const Memory* findMemory(std::uint32_t offset) const;
    std::uint32_t memRead(Memory& m, std::uint32_t offset, unsigned width);
    void memWrite(Memory& m, std::uint32_t offset, unsigned width, std::uint32_t value);
    std::uint32_t seqRead(std::uint32_t offset, unsigned width);
    void seqWrite(std::uint32_t offset, unsigned width, std::uint32_t value);
    void gangWrite(std::uint16_t value);
    // Sequencer and streaming engine (FpgaSequencer.cpp).
    void hazard(const std::string& what);
    void seqSettle();
    void seqStart(std::uint32_t trigger);
    std::uint32_t filtered(hw::BusAddr addr, unsigned width, std::uint32_t value) const;
    void seqCheckBusWrite(std::uint32_t offset, unsigned width);
    /// Whether [offset, offset + bytes) meets the address record or the data of the running operation.
    bool seqUses(std::uint32_t offset, std::uint32_t bytes) const;
    void seqCheckPortCycle();
    bool quickLance() const noexcept { return m_cfg.version == 0xF112 || m_cfg.version == 0xF117; }
    bool bitErrorRecords() const noexcept { return m_cfg.version == 0xF116 || m_cfg.version == 0xF117; }
    std::uint32_t streamCtrlRead();
    void streamCtrlWrite(std::uint32_t value);
    void streamLoad(std::uint64_t pos, std::uint32_t ramAddr, unsigned units);
    void qlBramAddrWritten(std::uint32_t value);
    /// A poll of the control register's status byte (as busPollRunUntilZero).
    std::size_t seqPollStatus(std::size_t n, std::uint64_t waitNs, std::uint32_t* last);
    std::uint16_t gangRead();
    std::uint16_t singleRead();
    void singleWrite(std::uint16_t value);
    int selectedSocket() const;
    void updateChipEnables();
    void record(FpgaTraceEntry::Kind kind, std::uint8_t sockets, std::uint16_t port,
                const std::array<std::uint16_t, 4>& values);
    FpgaTraceEntry::Kind writeKind() const;

    FpgaConfig m_cfg;
    std::array<std::uint32_t, fpga::kRegCount> m_regs{};
    std::uint16_t m_compValue = 0;
    std::uint16_t m_compMask = 0;
    std::uint16_t m_scope = 0;
    std::map<std::uint32_t, SeqCell> m_seq;
    const SeqCell* m_extPinLevel = nullptr;  // in m_seq (its nodes stay put)
    std::vector<Memory> m_mems;
    Memory* m_qlRam = nullptr;
    Memory* m_lastMem = nullptr;
    std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> m_stuck;

    std::array<NandPort*, 4> m_ports{};
    std::uint8_t m_fitted = 0;  // bit i: socket i holds a port
    bool m_powered = false;
    bool m_hostCeLow = false;   // host chip-enable pin driven low
    bool m_hostWpLow = true;    // host write-protect pin driven low (protected)
    std::uint8_t m_ceSent = 0;  // chip enables as last given to the ports
    std::uint16_t m_dataPins = 0;

    bool m_traceOn = false;
    std::vector<FpgaTraceEntry> m_trace;
    std::uint64_t m_accesses = 0;

    // Sequencer state.
    bool m_seqBusy = false;
    std::uint64_t m_seqDoneNs = 0;
    SeqUse m_seqUse;
    SeqResult m_seqResult;
    SequencerCounters m_seqCounters;
    std::vector<std::string> m_hazards;
    bool m_expectHazards = false;
    // Streaming engine state.
    std::uint64_t m_streamBusyUntil = 0;
    std::uint32_t m_streamErrors = 0;
    std::uint64_t m_streamNext = 0;      // stream position of the next load
    std::uint32_t m_streamLoadAddr = 0;  // page RAM byte address of the next load
    std::uint32_t m_streamLoadStart = 0, m_streamLoadBytes = 0;  // the load under way
    std::uint32_t* m_msCtrlCell = nullptr;  // the mass-storage control register (in m_streamRegs)
    const std::uint32_t* m_streamCells = nullptr;  // the streaming engine's registers (in m_streamRegs)

    SimBus* m_bus = nullptr;
    std::unique_ptr<StreamRegs> m_streamRegs;
    std::unique_ptr<StreamRam> m_streamRam;
};

}  // namespace sim
