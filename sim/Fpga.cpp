#include "Fpga.h"

#include <algorithm>
#include <limits>
#include <bit>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "AddressMap.h"
#include "VirtualClock.h"

namespace sim {

using namespace fpga;

namespace {

std::string hex(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

std::uint32_t widthMask(unsigned width) {
    // A width of 4 is handled apart because shifting a 32-bit one by 32 is undefined. Width 2
    // gives (1 << 16) - 1 = 0xFFFF.
    return width >= 4 ? 0xFFFFFFFFu : ((1u << (8 * width)) - 1);
}

/// Whether an access of `width` bytes (1, 2 or 4) at `off` is off its width's alignment.
bool misaligned(std::uint32_t off, unsigned width) { return (off & (width - 1)) != 0; }

/// Implemented bits of each indexed register; a write keeps only these.
constexpr std::uint32_t regBits(unsigned index) {
    switch (index) {
        case 0: case 1: case 2: case 3: return 0xFFFF;  // per-socket override values
        case kRegCtrl: return 0xFFFFFFFF;               // address pins A0..A31
        case kRegMode: return 0xFFFF;
        case kRegSockets: return 0xFFFF;
        case kRegOverrideMask: return 0xFFFF;
        case kRegOsc: return 0xFFFFFFFF;
        case kReg9: return 0xFF;                        // an 8-bit register
        case kRegVersion: return 0;                     // read-only
        case 13: case 14: case 15: case 16: return 0;   // read-only read data
        case kRegStrobe: return 0xFFFFFFFF;
        case kRegNandMode: return 0xFFFF;
        default: return 0xFFFFFFFF;
    }
}

// Page-sized loops over the words of a run, in blocks of a fixed length so that
// the compiler turns them into vector code.
constexpr std::size_t kBlock = 32;

/// OR over k of words[k] ^ expected[k].
std::uint16_t differences(const std::uint16_t* words, const std::uint16_t* expected, std::size_t n) {
    std::uint16_t acc = 0;
    std::size_t k = 0;
    for (; k + kBlock <= n; k += kBlock)
        for (std::size_t j = 0; j < kBlock; ++j) acc = std::uint16_t(acc | (words[k + j] ^ expected[k + j]));
    for (; k < n; ++k) acc = std::uint16_t(acc | (words[k] ^ expected[k]));
    return acc;
}

/// OR over k of words[k] ^ expected.
std::uint16_t differences(const std::uint16_t* words, std::uint16_t expected, std::size_t n) {
    std::uint16_t acc = 0;
    std::size_t k = 0;
    for (; k + kBlock <= n; k += kBlock)
        for (std::size_t j = 0; j < kBlock; ++j) acc = std::uint16_t(acc | (words[k + j] ^ expected));
    for (; k < n; ++k) acc = std::uint16_t(acc | (words[k] ^ expected));
    return acc;
}

/// Index of the first of words[0..n) that differs from `expected` in the bits of
/// `keep`; n when none does.
std::size_t firstDifference(const std::uint16_t* words, std::uint16_t expected, std::uint16_t keep, std::size_t n) {
    // Whole blocks are only tested for a difference; the plain loop then finds the exact place.
    // With n = 70 and the first difference at 40, block 0-31 passes, block 32-63 breaks out with k
    // = 32, and the second loop returns 40.
    std::size_t k = 0;
    for (; k + kBlock <= n; k += kBlock)
        if (differences(words + k, expected, kBlock) & keep) break;
    for (; k < n; ++k)
        if ((words[k] ^ expected) & keep) return k;
    return n;
}

}  // namespace

/// The streaming engine's registers: storage; the busy and error bits of the
/// mass-storage control register are the engine's own (read-only here).
class Fpga::StreamRegs : public BusDevice {
public:
    explicit StreamRegs(Fpga& f) : m_f(f) {}
    std::uint32_t busRead(hw::BusAddr off, unsigned width) override {
        check(off, width);
        m_f.tick();
        if (off == kMsCtrl) return m_f.streamCtrlRead() & widthMask(width);  // busy, errors: the engine's own
        return m_cells[off / 4] & widthMask(width);
    }
    void busWrite(hw::BusAddr off, unsigned width, std::uint32_t v) override {
        check(off, width);
        m_f.tick();
        v = m_f.filtered(addr::kStreamRegs + off, width, v);
        std::uint32_t& c = m_cells[off / 4];
        std::uint32_t ro = off == kMsCtrl ? (kMsCtrlBusy | kMsCtrlErrors | kMsCtrlLoad) : 0;
        ro |= ~widthMask(width);
        c = (c & ro) | (v & ~ro);
        if (off == kMsCtrl) m_f.streamCtrlWrite(v);
    }
    void check(hw::BusAddr off, unsigned width) const {
        if (off % 4 != 0) m_f.undecoded("streaming register", addr::kStreamRegs - addr::kFpgaBase + off, width);
    }
    std::array<std::uint32_t, addr::kStreamRegsSize / 4> m_cells{};

private:
    Fpga& m_f;
};

/// The processor's window on the streaming page RAM (the same memory as the
/// sequencer block's page RAM at B+0x18000): read-only, addresses modulo its size.
class Fpga::StreamRam : public BusDevice {
public:
    explicit StreamRam(Fpga& f) : m_f(f) {}
    std::uint32_t busRead(hw::BusAddr off, unsigned width) override {
        Memory& m = *m_f.m_qlRam;
        // The remainder folds the window onto the shared page RAM, and adding m.offset turns it
        // into an FPGA offset, which memRead expects for its stuck-bit lookup and its index.
        return m_f.memRead(m, m.offset + (off % kQlPageRamSize), width);
    }
    void busWrite(hw::BusAddr off, unsigned width, std::uint32_t) override {
        m_f.undecoded("write to the streaming page RAM window", off, width);
    }

private:
    Fpga& m_f;
};

Fpga::Fpga(FpgaConfig cfg) : m_cfg(cfg) {
    m_regs[kRegVersion] = std::uint32_t(cfg.version) | (std::uint32_t(cfg.revision) << 24);
    m_regs[kRegSockets] = std::uint32_t(cfg.initialSockets & 0xF) << kSocketMaskShift;

    // Sequencer block: value and the bits a bus write can change.
    m_seq = {
        {kSmCtrl, {0, 0x00030000}},  // busy (0) and time-outs (4-7) are status; triggers (8-10) read 0
        {kSmParam, {0, 0x0000773F}},
        {kSmXfer, {0, 0xFFFFFFFF}},
        {kSmCompQ, {0, 0}},          // compare result: read-only
        {kSmDataMask, {0, 0x0000FFFF}},
        {kSmPinSel, {0, 0xFFFFFFFF}},
        {kSmHostStrobe, {0, 0x00000003}},
        {kSmPinFunc, {0, 0xFFFFFFFF}},
        {kSmBitErr, {0, 0}},         // bit-error summary: read-only
        {kSmExtPinLevel, {0, 0x00FFFFFF}},
        {kSmBusyWait, {0, 0xFFFFFFFF}},
        {kSmQlStart, {0, 0x0000FFFF}},
        {kSmQlBramAddr, {0, 0xFFFFFFF8}},  // the low 3 bits read back as don't-care
    };
    m_extPinLevel = &m_seq.at(kSmExtPinLevel);

    auto mem = [](std::uint32_t off, std::uint32_t size, bool writable) {
        return Memory{off, size, writable, std::vector<std::uint8_t>(size, 0)};
    };
    m_mems.push_back(mem(kBram1Offset, kBram1Size, true));
    m_mems.push_back(mem(kBram2Offset, kBram2Size, true));
    m_mems.push_back(mem(kBram3Offset, kBram3Size, true));
    m_mems.push_back(mem(kBitErrRecOffset, kBitErrRecWords * 4, false));
    m_mems.push_back(mem(kQlPageRamOffset, kQlPageRamSize, true));
    m_qlRam = &m_mems.back();

    m_streamRegs = std::make_unique<StreamRegs>(*this);
    m_msCtrlCell = &m_streamRegs->m_cells[kMsCtrl / 4];
    m_streamCells = m_streamRegs->m_cells.data();
    *m_msCtrlCell = 15u << kMsCtrlUnitsShift;  // out of reset the engine loads 16 units at a time
    m_streamRam = std::make_unique<StreamRam>(*this);
}

Fpga::~Fpga() {
    // The pointer is set by mapOnto. Once mapped, the bus must still exist here, so it has to
    // outlive this object.
    if (m_bus != nullptr) {
        m_bus->unmap(this);
        m_bus->unmap(m_streamRegs.get());
        m_bus->unmap(m_streamRam.get());
    }
}

void Fpga::mapOnto(SimBus& bus) {
    bus.map(addr::kFpgaBase, addr::kFpgaSize, this, "FPGA");
    bus.map(addr::kStreamRegs, addr::kStreamRegsSize, m_streamRegs.get(), "streaming engine");
    bus.map(addr::kStreamPageRam, addr::kStreamPageRamSize, m_streamRam.get(), "streaming page RAM");
    m_bus = &bus;
}

void Fpga::setVersion(std::uint16_t version, std::uint8_t revision) {
    m_cfg.version = version;
    m_cfg.revision = revision;
    m_regs[kRegVersion] = std::uint32_t(version) | (std::uint32_t(revision) << 24);
}

// --- sockets ----------------------------------------------------------------------

void Fpga::attach(unsigned socket, NandPort* p) {
    NandPort*& slot = m_ports.at(socket);
    slot = p;
    if (p != nullptr)
        m_fitted = std::uint8_t(m_fitted | (1u << socket));
    else
        m_fitted = std::uint8_t(m_fitted & ~(1u << socket));
    if (p != nullptr) {
        // A newly fitted port is brought up to the present supply, write-protect and chip-enable
        // state, because updateChipEnables reports only changes. Without this, a port fitted while
        // its enable is already active would miss it.
        p->power(m_powered);
        p->writeProtect(m_hostWpLow);
        p->chipEnable((m_ceSent >> socket) & 1);
    }
}

void Fpga::supply(bool on) {
    m_powered = on;
    for (NandPort* p : m_ports)
        if (p != nullptr) p->power(on);
}

void Fpga::hostPinLevel(PIN_NAME_E pin, PIN_LEVEL_E level) {
    if (pin == CE1 || pin == CE2) {
        // Both chip-enable pins drive the same flag, which takes effect only while neither the
        // socket-specific pins nor the legacy adapter mode decide the enables. The write-protect
        // level goes straight to the ports, and other pins are ignored.
        m_hostCeLow = level == LOW;
        updateChipEnables();
    } else if (pin == WP) {
        m_hostWpLow = level == LOW;
        for (NandPort* p : m_ports)
            if (p != nullptr) p->writeProtect(m_hostWpLow);
    }
}

void Fpga::setCtrlPins(PIN_NAME_E ale, PIN_NAME_E cle) {
    auto bit = [](PIN_NAME_E p) -> std::uint32_t {
        // The pin's distance from A0 is its bit in register 4: A5 gives 1 << 5 = 0x20. A pin
        // outside the range gives 0, and the lines below then keep the bit configured before.
        return (p >= A0 && p <= A31) ? (1u << (p - A0)) : 0u;
    };
    if (bit(ale) != 0) m_cfg.aleBit = bit(ale);
    if (bit(cle) != 0) m_cfg.cleBit = bit(cle);
}

void Fpga::updateChipEnables() {
    std::uint8_t ce;
    // The sources are tried in a fixed order: socket-specific pins, then the legacy adapter, then
    // the host's common pin. In the result a 1 means selected, so ext = 0x000E0000 gives ~0xE &
    // 0xF = 1, socket 0 alone.
    const std::uint32_t mode = m_regs[kRegMode];
    const std::uint32_t ext = m_extPinLevel->value;
    if ((mode & kModeSocketPins) && (mode & 0x4)) {
        ce = std::uint8_t(~(ext >> 16) & 0xF);  // socket-specific chip enables, active low
    } else if (m_regs[kRegNandMode] & kNandModeLegacy) {
        ce = std::uint8_t(~m_regs[kRegCtrl] & 0xF);  // legacy adapter: register 4 bits 0-3, active low
    } else {
        ce = m_hostCeLow ? 0xF : 0;
    }
    // An unchanged mask must neither signal the ports again nor add a trace entry, as many
    // register writes that lead here leave the enables alone.
    if (ce == m_ceSent) return;
    const std::uint8_t changed = ce ^ m_ceSent;
    m_ceSent = ce;
    for (unsigned i = 0; i < 4; ++i)
        if (((changed >> i) & 1) && m_ports[i] != nullptr) m_ports[i]->chipEnable((ce >> i) & 1);
    record(FpgaTraceEntry::ChipEnable, changed, 0, {});
}

// --- direct access ------------------------------------------------------------------

void Fpga::setReg(unsigned index, std::uint32_t value) {
    m_regs.at(index) = value;
    updateChipEnables();
}

std::uint32_t Fpga::seqReg(std::uint32_t offset) const {
    auto it = m_seq.find(offset);
    if (it == m_seq.end()) throw std::out_of_range("no sequencer register at " + hex(offset));
    return it->second.value;
}

void Fpga::setSeqRegRaw(std::uint32_t offset, std::uint32_t value) {
    auto it = m_seq.find(offset);
    if (it == m_seq.end()) throw std::out_of_range("no sequencer register at " + hex(offset));
    // Bypasses the writable mask, so status and result bits can be set here, and does not trigger
    // the clear pulse that seqWrite handles.
    it->second.value = value;
    updateChipEnables();
}

std::uint32_t Fpga::memWord(std::uint32_t offset) const {
    const Memory* m = findMemory(offset);
    if (m == nullptr) throw std::out_of_range("no page memory at " + hex(offset));
    return m->word((offset - m->offset) / 4);
}

void Fpga::stickBits(std::uint32_t offset, std::uint32_t mask, std::uint32_t level) {
    m_stuck[offset & ~3u] = {mask, level};
}

std::uint32_t Fpga::applyStuck(std::uint32_t offset, std::uint32_t v) const {
    if (m_stuck.empty()) return v;
    auto it = m_stuck.find(offset & ~3u);
    if (it == m_stuck.end()) return v;
    // Stuck bits replace only what is read; the stored value stays intact. With mask 0x0F and
    // level 0x05, a stored 0x3C reads as 0x35.
    return (v & ~it->second.first) | (it->second.second & it->second.first);
}

// --- bus ----------------------------------------------------------------------------------

void Fpga::tick() {
    ++m_accesses;
    // Under the bus's lock, where nothing else moves the clock (the sequencer sets
    // it outright, too): a plain read and write, cheaper than an atomic addition.
    VirtualClock::setNs(VirtualClock::nowNs() + m_cfg.accessNs);
}

void Fpga::undecoded(const char* what, hw::BusAddr offset, unsigned width) const {
    throw UnmappedAccess(std::string("FPGA does not decode ") + what + " of width " + std::to_string(width) +
                         " at " + hex(addr::kFpgaBase + offset));
}

std::uint32_t Fpga::busRead(hw::BusAddr off, unsigned width) {
    tick();
    if (off == kGangPortOffset) {  // by far the most frequent
        if (m_seqBusy) seqCheckPortCycle();
        return gangRead();
    }
    if (off >= kBram1Offset) {
        if (Memory* m = findMemory(off, width)) return memRead(*m, off, width);
        undecoded("read", off, width);
    }
    if (off >= kRegsOffset && off < kRegsOffset + 4 * kRegCount) {
        if (off % 4 != 0) undecoded("register read", off, width);
        return regRead((off - kRegsOffset) / 4, width);
    }
    switch (off) {
        case kGangPortOffset: return gangRead();
        case kSinglePortOffset: return singleRead();
        case kCompareValueOffset: return applyStuck(off, m_compValue) & widthMask(width);
        case kCompareMaskOffset: return applyStuck(off, m_compMask) & widthMask(width);
        case kScopeOffset: return applyStuck(off, m_scope) & widthMask(width);
        default: break;
    }
    if (off < kRegsOffset) return seqRead(off, width);
    undecoded("read", off, width);
}

void Fpga::busWrite(hw::BusAddr off, unsigned width, std::uint32_t value) {
    tick();
    value &= widthMask(width);
    if (off == kGangPortOffset) {  // by far the most frequent
        if (m_seqBusy) seqCheckPortCycle();
        gangWrite(std::uint16_t(value));
        return;
    }
    if (off >= kBram1Offset) {
        if (Memory* m = findMemory(off, width); m != nullptr && m->busWritable) {
            ++m_seqCounters.pageMemoryWrites;
            if (m_seqBusy) seqCheckBusWrite(off, width);
            memWrite(*m, off, width, value);
            return;
        }
        undecoded("write", off, width);
    }
    if (off >= kRegsOffset && off < kRegsOffset + 4 * kRegCount) {
        if (off % 4 != 0) undecoded("register write", off, width);
        regWrite((off - kRegsOffset) / 4, width, value);
        return;
    }
    switch (off) {
        case kGangPortOffset: gangWrite(std::uint16_t(value)); return;
        case kSinglePortOffset: singleWrite(std::uint16_t(value)); return;
        case kCompareValueOffset: m_compValue = std::uint16_t(value); return;
        case kCompareMaskOffset: m_compMask = std::uint16_t(value); return;
        case kScopeOffset: m_scope = std::uint16_t(value); return;
        default: break;
    }
    if (off < kRegsOffset) {
        seqWrite(off, width, value);
        return;
    }
    undecoded("write", off, width);
}

// --- runs of cycles on the gang port -------------------------------------------------------------

bool Fpga::gangRunsDirect(unsigned width) {
    if (m_seqBusy) seqCheckPortCycle();
    return width == 2 && !m_traceOn && !(m_regs[kRegOsc] & kOscLegacyDataDrive);
}

// A run goes to each taking socket in one call, at the run's start: a device
// takes a run only where time cannot matter to its cycles. The sockets that
// decline get their cycles one by one, cycle by cycle in socket order and each
// at its own time, as the single accesses would give them; the clock and the
// access count move on with each cycle as tick() moves them.

void Fpga::busWriteRun(hw::BusAddr off, unsigned width, const std::uint16_t* values, std::size_t n) {
    if (off != kGangPortOffset || !gangRunsDirect(width)) {
        BusDevice::busWriteRun(off, width, values, n);
        return;
    }
    // The lines and masks are read once for the whole run, because writes to the gang port change
    // none of the FPGA's registers. Ports named in who are used without a null check, so it must
    // list fitted sockets only.
    const auto [who, cle, ale, ovm] = gangWriteLines();
    std::array<std::uint16_t, kRunChunk> own;
    for (std::size_t done = 0; done < n;) {
        const std::size_t m = std::min(n - done, kRunChunk);
        const std::uint16_t* v = values + done;
        std::uint8_t slow = 0;  // sockets that get this chunk cycle by cycle
        for (unsigned i = 0; i < 4; ++i) {
            if (!((who >> i) & 1)) continue;
            const std::uint16_t* vi = v;
            if (ovm != 0) {
                // Override bits come from the socket's own register: v = 0x1234 with ovm = 0x00FF
                // and a register of 0x00AB gives 0x12AB.
                const std::uint16_t fixed = std::uint16_t(m_regs[i] & ovm);
                for (std::size_t k = 0; k < m; ++k) own[k] = std::uint16_t((v[k] & ~ovm) | fixed);
                vi = own.data();
            }
            // Command and address cycles skip the run call by short circuit and go one by one. A
            // false answer must mean that the port took nothing, because the chunk is then sent to
            // it again in full.
            if (cle || ale || !m_ports[i]->writeDataRun(vi, m)) slow |= std::uint8_t(1u << i);
        }
        // The clock moves once per chunk, either here in one step or through tick below; doing
        // both would double the elapsed time.
        if (slow == 0) {
            m_accesses += m;
            VirtualClock::advanceNs(m * m_cfg.accessNs);
        } else {
            for (std::size_t k = 0; k < m; ++k) {
                tick();
                for (unsigned i = 0; i < 4; ++i)
                    if ((slow >> i) & 1)
                        m_ports[i]->writeCycle(cle, ale, std::uint16_t((v[k] & ~ovm) | (m_regs[i] & ovm)));
            }
        }
        done += m;
    }
}

void Fpga::busReadRun(hw::BusAddr off, unsigned width, std::uint16_t* out, std::size_t n) {
    const int s = selectedSocket();
    if (off != kSinglePortOffset || width != 2 || m_traceOn || n == 0 || s < 0 || !((participants() >> s) & 1)) {
        BusDevice::busReadRun(off, width, out, n);
        return;
    }
    const std::uint64_t start = VirtualClock::nowNs();
    if (!m_ports[s]->readDataRun(out, n)) {
        for (std::size_t k = 0; k < n; ++k) {
            // A single access moves the clock before it reads, so read k happens after k + 1
            // access times: with 100 ns the first three fall at start + 100, + 200 and + 300.
            VirtualClock::setNs(start + (k + 1) * m_cfg.accessNs);
            out[k] = m_ports[s]->readCycle();
        }
    }
    m_regs[kRegReadData0 + s] = out[n - 1];
    m_accesses += n;
    VirtualClock::setNs(start + n * m_cfg.accessNs);
}

std::uint32_t Fpga::busCompareRun(hw::BusAddr valueOff, hw::BusAddr portOff, unsigned width,
                                  const std::uint16_t* values, std::size_t n) {
    if (valueOff != kCompareValueOffset || portOff != kGangPortOffset || !gangRunsDirect(width) || n == 0)
        return BusDevice::busCompareRun(valueOff, portOff, width, values, n);
    const std::uint8_t who = participants();
    const bool ownCompare = (m_regs[kRegNandMode] & kNandModeOwnCompare) != 0;
    const std::uint16_t keep = std::uint16_t(~m_compMask);
    std::uint32_t result = 0;
    std::array<std::uint16_t, kRunChunk> words;
    for (std::size_t done = 0; done < n;) {
        const std::size_t m = std::min(n - done, kRunChunk);
        const std::uint16_t* v = values + done;
        std::uint8_t slow = 0;
        for (unsigned i = 0; i < 4; ++i) {
            if (!((who >> i) & 1)) continue;
            if (!m_ports[i]->readDataRun(words.data(), m)) {
                slow |= std::uint8_t(1u << i);
                continue;
            }
            // Sockets compare either against their own register, the same for the whole run, or
            // against the value stream v. A port that accepted the run has its whole chunk judged
            // here; the slow ones add their bits in the loop below.
            const std::uint16_t diff = ownCompare ? differences(words.data(), std::uint16_t(m_regs[i]), m)
                                                  : differences(words.data(), v, m);
            if (diff & keep) result |= 1u << i;
            m_regs[kRegReadData0 + i] = words[m - 1];
        }
        if (slow == 0) {
            // Each word costs two bus cycles, the compare value and the port read, so the count
            // and the clock move by 2 * m.
            m_accesses += 2 * m;
            VirtualClock::advanceNs(2 * m * m_cfg.accessNs);
        } else {
            for (std::size_t k = 0; k < m; ++k) {
                tick();  // the compare value
                m_compValue = v[k];
                tick();  // the gang-port read
                for (unsigned i = 0; i < 4; ++i) {
                    if (!((slow >> i) & 1)) continue;
                    const std::uint16_t w = m_ports[i]->readCycle();
                    m_regs[kRegReadData0 + i] = w;
                    const std::uint16_t expected = ownCompare ? std::uint16_t(m_regs[i]) : v[k];
                    if ((w ^ expected) & keep) result |= 1u << i;
                }
            }
        }
        // Leaves the compare register as the single cycles would, which matters on the path where
        // no socket needed the slow loop.
        m_compValue = v[m - 1];
        done += m;
    }
    return result;
}

std::size_t Fpga::busReadRunUntilNonZero(hw::BusAddr off, unsigned width, std::size_t n, std::uint32_t* last) {
    if (off != kGangPortOffset || !gangRunsDirect(width) || n == 0)
        return BusDevice::busReadRunUntilNonZero(off, width, n, last);
    const std::uint8_t who = participants();
    const bool ownCompare = (m_regs[kRegNandMode] & kNandModeOwnCompare) != 0;
    const std::uint16_t keep = std::uint16_t(~m_compMask);
    // Look ahead on every socket to find the read that stops the run; when a
    // device cannot look ahead, the rest of the run goes cycle by cycle.
    std::array<std::array<std::uint16_t, kRunChunk>, 4> words;
    std::size_t done = 0;
    while (done < n) {
        const std::size_t m = std::min(n - done, kRunChunk);
        std::size_t stop = m;
        for (unsigned i = 0; i < 4; ++i) {
            if (!((who >> i) & 1)) continue;
            // Peeking must take nothing from the device: the fallback starts at word done even
            // when earlier sockets have already been peeked. The reads finished in previous chunks
            // are added to its count.
            if (!m_ports[i]->peekDataRun(words[i].data(), m))
                return done + BusDevice::busReadRunUntilNonZero(off, width, n - done, last);
            const std::uint16_t expected = ownCompare ? std::uint16_t(m_regs[i]) : m_compValue;
            // The search is limited to the stop found so far. If socket 0 first differs at word
            // 10, stop becomes 11; socket 1 then looks at 11 words only, and a difference at word
            // 4 lowers stop to 5.
            const std::size_t first = firstDifference(words[i].data(), expected, keep, stop);
            if (first < stop) stop = first + 1;
        }
        // The mismatch bits are worked out again at the stopping word for all participants,
        // because several sockets can differ there while the search above only lowered stop.
        std::uint32_t mismatch = 0;
        for (unsigned i = 0; i < 4; ++i) {
            if (!((who >> i) & 1)) continue;
            m_ports[i]->readDataRun(words[i].data(), stop);  // the same words, now taken
            const std::uint16_t w = words[i][stop - 1];
            m_regs[kRegReadData0 + i] = w;
            const std::uint16_t expected = ownCompare ? std::uint16_t(m_regs[i]) : m_compValue;
            if ((w ^ expected) & keep) mismatch |= 1u << i;
        }
        m_accesses += stop;
        VirtualClock::advanceNs(stop * m_cfg.accessNs);
        done += stop;
        if (mismatch != 0) {
            if (last != nullptr) *last = mismatch;
            return done;
        }
    }
    if (last != nullptr) *last = 0;
    return done;
}

std::size_t Fpga::busPollRunUntilZero(hw::BusAddr off, unsigned width, std::size_t n, std::uint64_t waitNs,
                                     std::uint32_t* last) {
    if (off == kSmCtrl + 3 && width == 1 && n != 0) return seqPollStatus(n, waitNs, last);
    if (off != kGangPortOffset || !gangRunsDirect(width) || n == 0)
        return BusDevice::busPollRunUntilZero(off, width, n, waitNs, last);
    const std::uint8_t who = participants();
    const bool ownCompare = (m_regs[kRegNandMode] & kNandModeOwnCompare) != 0;
    struct Steady {
        std::uint16_t now, then;
        std::uint64_t changesAt;
    };
    std::array<Steady, 4> st{};
    for (unsigned i = 0; i < 4; ++i) {
        if (!((who >> i) & 1)) continue;
        if (!m_ports[i]->steadyOutput(st[i].now, st[i].changesAt, st[i].then))
            return BusDevice::busPollRunUntilZero(off, width, n, waitNs, last);
    }
    // Read k happens at start + (k + 1) x access + k x wait.
    const std::uint64_t start = VirtualClock::nowNs();
    const std::uint64_t step = m_cfg.accessNs + waitNs;
    auto readTime = [&](std::uint64_t k) { return start + (k + 1) * m_cfg.accessNs + k * waitNs; };
    auto answerAt = [&](std::uint64_t k, std::array<std::uint16_t, 4>* words) {
        std::uint32_t mismatch = 0;
        const std::uint64_t t = readTime(k);
        for (unsigned i = 0; i < 4; ++i) {
            if (!((who >> i) & 1)) continue;
            const std::uint16_t w = t < st[i].changesAt ? st[i].now : st[i].then;
            if (words != nullptr) (*words)[i] = w;
            const std::uint16_t expected = ownCompare ? std::uint16_t(m_regs[i]) : m_compValue;
            if ((w ^ expected) & ~m_compMask & 0xFFFF) mismatch |= 1u << i;
        }
        return mismatch;
    };
    // The answer changes only where a socket's output does: try the first read
    // and the first read at or after each change.
    std::array<std::uint64_t, 5> candidates{};
    std::size_t count = 1;  // candidates[0] = 0
    for (unsigned i = 0; i < 4; ++i) {
        if (!((who >> i) & 1) || st[i].changesAt == std::numeric_limits<std::uint64_t>::max()) continue;
        const std::uint64_t first = start + m_cfg.accessNs;
        const std::uint64_t k = st[i].changesAt <= first ? 0 : (st[i].changesAt - first + step - 1) / step;
        if (k < n) candidates[count++] = k;
    }
    std::uint64_t done = n;  // reads taken: up to the earliest candidate that answers 0
    for (std::size_t c = 0; c < count; ++c)
        if (candidates[c] + 1 <= done && answerAt(candidates[c], nullptr) == 0) done = candidates[c] + 1;
    std::array<std::uint16_t, 4> words{};
    const std::uint32_t answer = answerAt(done - 1, &words);
    for (unsigned i = 0; i < 4; ++i) {
        if (!((who >> i) & 1)) continue;
        m_ports[i]->takeSteadyReads(done);
        m_regs[kRegReadData0 + i] = words[i];
    }
    m_accesses += done;
    // No wait after a read of 0.
    VirtualClock::setNs(start + done * m_cfg.accessNs + (answer == 0 ? done - 1 : done) * waitNs);
    if (last != nullptr) *last = answer;
    return done;
}

// --- blocks of page-memory words -------------------------------------------------------------------

void Fpga::busWriteBlock32(hw::BusAddr off, const std::uint32_t* values, std::size_t n) {
    const std::uint64_t bytes = 4 * std::uint64_t(n);
    Memory* m = off >= kBram1Offset && off % 4 == 0 ? findMemory(off, 4) : nullptr;
    if (m != nullptr && (!m->busWritable || off + bytes > std::uint64_t(m->offset) + m->size)) m = nullptr;
    if (m != nullptr && m_seqBusy) {
        // While an operation runs, each write is checked against what it uses:
        // a block clear of it cannot meet it, whenever the operation ends.
        seqSettle();
        if (m_seqBusy && seqUses(off, std::uint32_t(bytes))) m = nullptr;
    }
    if (m == nullptr) {
        BusDevice::busWriteBlock32(off, values, n);
        return;
    }
    // Each word's bytes in big-endian lane order, as setWord puts them.
    std::uint8_t* p = m->bytes.data() + (off - m->offset);
    for (std::size_t k = 0; k < n; ++k) {
        std::uint32_t v = values[k];
        if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
        std::memcpy(p + 4 * k, &v, 4);
    }
    m_accesses += n;
    m_seqCounters.pageMemoryWrites += n;
    VirtualClock::setNs(VirtualClock::nowNs() + n * m_cfg.accessNs);
}

std::size_t Fpga::busCompareBlock32(hw::BusAddr off, const std::uint32_t* expected, std::size_t n) {
    const std::uint64_t bytes = 4 * std::uint64_t(n);
    Memory* m = off >= kBram1Offset && off % 4 == 0 && m_stuck.empty() ? findMemory(off, 4) : nullptr;
    if (m == nullptr || off + bytes > std::uint64_t(m->offset) + m->size)
        return BusDevice::busCompareBlock32(off, expected, n);
    const std::uint32_t first = (off - m->offset) / 4;
    std::size_t k = 0;
    while (k < n && m->word(first + std::uint32_t(k)) == expected[k]) ++k;
    const std::size_t reads = std::min(k + 1, n);
    m_accesses += reads;
    VirtualClock::setNs(VirtualClock::nowNs() + reads * m_cfg.accessNs);
    return k;
}

std::uint32_t Fpga::regRead(unsigned index, unsigned width) const {
    // A narrow register access takes the low bytes, unlike page memory: 0x12345678 read with width
    // 2 gives 0x5678.
    return applyStuck(kRegsOffset + 4 * index, m_regs[index]) & widthMask(width);
}

void Fpga::regWrite(unsigned index, unsigned width, std::uint32_t value) {
    const std::uint32_t bits = regBits(index) & widthMask(width);
    // Bits that are not implemented or lie outside the access width keep their value; a 2-byte
    // write to a 32-bit register changes the low half only.
    m_regs[index] = (m_regs[index] & ~bits) | (value & bits);
    if (index == kRegCtrl || index == kRegNandMode || index == kRegMode) updateChipEnables();
}

Fpga::Memory* Fpga::findMemorySlow(std::uint32_t off, unsigned width) {
    for (Memory& m : m_mems)
        if (off >= m.offset && std::uint64_t(off) + width <= std::uint64_t(m.offset) + m.size) return m_lastMem = &m;
    return nullptr;
}

const Fpga::Memory* Fpga::findMemory(std::uint32_t off) const {
    for (const Memory& m : m_mems)
        if (off >= m.offset && off < m.offset + m.size) return &m;
    return nullptr;
}

std::uint32_t Fpga::Memory::word(std::uint32_t index) const {
    const std::uint8_t* p = bytes.data() + 4 * std::size_t(index);
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

void Fpga::Memory::setWord(std::uint32_t index, std::uint32_t value) {
    std::uint8_t* p = bytes.data() + 4 * std::size_t(index);
    p[0] = std::uint8_t(value >> 24);
    p[1] = std::uint8_t(value >> 16);
    p[2] = std::uint8_t(value >> 8);
    p[3] = std::uint8_t(value);
}

// Narrower accesses take the word's bytes in big-endian lane order: an access of
// `width` bytes at `off` is the bytes from `off` on, the first the most significant.
std::uint32_t Fpga::memRead(Memory& m, std::uint32_t off, unsigned width) {
    if (misaligned(off, width)) undecoded("unaligned page-memory read", off, width);
    const std::uint32_t at = off - m.offset;
    if (!m_stuck.empty()) {
        const std::uint32_t w = applyStuck(off, m.word(at / 4));
        return (w >> (8 * (4 - width - at % 4))) & widthMask(width);
    }
    const std::uint8_t* p = m.bytes.data() + at;
    switch (width) {
        case 4: return m.word(at / 4);
        case 2: return (std::uint32_t(p[0]) << 8) | p[1];
        default: return p[0];
    }
}

void Fpga::memWrite(Memory& m, std::uint32_t off, unsigned width, std::uint32_t value) {
    if (misaligned(off, width)) undecoded("unaligned page-memory write", off, width);
    const std::uint32_t at = off - m.offset;
    std::uint8_t* p = m.bytes.data() + at;
    switch (width) {
        case 4: m.setWord(at / 4, value); return;
        case 2:
            p[0] = std::uint8_t(value >> 8);
            p[1] = std::uint8_t(value);
            return;
        default: p[0] = std::uint8_t(value); return;
    }
}

std::uint32_t Fpga::seqRead(std::uint32_t off, unsigned width) {
    seqSettle();
    // The control register's status byte (busy and time-outs) also reads alone.
    if (off == kSmCtrl + 3 && width == 1) return applyStuck(kSmCtrl, m_seq.at(kSmCtrl).value) & 0xFF;
    auto it = m_seq.find(off);
    if (it == m_seq.end() || width != 4) undecoded("sequencer register read", off, width);
    std::uint32_t v = it->second.value;
    if (off == kSmQlBramAddr) v |= 0x7;  // don't-care bits
    return applyStuck(off, v);
}

void Fpga::seqWrite(std::uint32_t off, unsigned width, std::uint32_t value) {
    auto it = m_seq.find(off);
    if (it == m_seq.end() || width != 4) undecoded("sequencer register write", off, width);
    value = filtered(addr::kFpgaBase + off, width, value);
    seqSettle();
    SeqCell& c = it->second;
    c.value = (c.value & ~c.writable) | (value & c.writable);
    if (off == kSmCtrl && (value & kSmCtrlClear)) {
        // The clear pulse resets the sequencer's status and results, and ends
        // an operation under way.
        c.value &= ~(kSmCtrlBusy | kSmCtrlTimeouts);
        m_seq.at(kSmCompQ).value = 0;
        m_seq.at(kSmBitErr).value = 0;
        m_seqBusy = false;
        m_seqResult = {};
    } else if (off == kSmCtrl && (value & kSmCtrlTriggers)) {
        seqStart(value & kSmCtrlTriggers);
    }
    if (off == kSmQlBramAddr) qlBramAddrWritten(c.value);
    if (off == kSmExtPinLevel) updateChipEnables();
}

// --- data ports -------------------------------------------------------------------------------

FpgaTraceEntry::Kind Fpga::writeKind() const {
    const std::uint32_t ctrl = m_regs[kRegCtrl];
    if (ctrl & m_cfg.cleBit) return FpgaTraceEntry::Command;
    if (ctrl & m_cfg.aleBit) return FpgaTraceEntry::Address;
    return FpgaTraceEntry::DataIn;
}

void Fpga::gangWrite(std::uint16_t value) {
    // No socket sees the value in this mode; it is kept so that a later gangRead can put it in the
    // trace.
    if (m_regs[kRegOsc] & kOscLegacyDataDrive) {
        // Legacy adapter driving the data lines: no write strobe.
        m_dataPins = value;
        record(FpgaTraceEntry::DataPins, 0, value, {});
        return;
    }
    const auto [who, cle, ale, ovm] = gangWriteLines();
    std::array<std::uint16_t, 4> vals{};
    for (unsigned i = 0; i < 4; ++i) {
        const std::uint16_t v = std::uint16_t((value & ~ovm) | (m_regs[i] & ovm));
        vals[i] = v;
        if ((who >> i) & 1) m_ports[i]->writeCycle(cle, ale, v);
    }
    record(writeKind(), who, value, vals);
}

std::uint16_t Fpga::gangRead() {
    if (m_regs[kRegOsc] & kOscLegacyDataDrive) {
        record(FpgaTraceEntry::DataPins, 0, m_dataPins, {});
        return 0;
    }
    const std::uint8_t who = participants();
    const bool own = (m_regs[kRegNandMode] & kNandModeOwnCompare) != 0;
    std::uint16_t result = 0;
    std::array<std::uint16_t, 4> vals{};
    for (unsigned i = 0; i < 4; ++i) {
        if (!((who >> i) & 1)) continue;
        const std::uint16_t w = m_ports[i]->readCycle();
        vals[i] = w;
        m_regs[kRegReadData0 + i] = w;
        const std::uint16_t expected = own ? std::uint16_t(m_regs[i]) : m_compValue;
        // The answer has one bit per socket that mismatched; the data itself stays in the
        // read-data registers. With compare value 0x0000 and mask 0xFF00, words 0x1200 from socket
        // 0 and 0x1201 from socket 1 answer 2.
        if (((w ^ expected) & ~m_compMask) & 0xFFFF) result |= std::uint16_t(1u << i);
    }
    record(FpgaTraceEntry::DataOut, who, result, vals);
    return result;
}

int Fpga::selectedSocket() const {
    // Single-socket mode takes the number from bits 8-9 without asking whether that socket takes
    // part, so callers check participants afterwards. Otherwise the lowest active socket is
    // chosen: mask 1100 gives 2.
    if (m_regs[kRegMode] & kModeSingleSocket) return int((m_regs[kRegSockets] >> 8) & 3);
    const std::uint8_t active = (m_regs[kRegSockets] >> kSocketMaskShift) & 0xF;
    for (int i = 0; i < 4; ++i)
        if ((active >> i) & 1) return i;
    return -1;
}

std::uint16_t Fpga::singleRead() {
    const int s = selectedSocket();
    std::array<std::uint16_t, 4> vals{};
    if (s < 0 || !((participants() >> s) & 1)) {
        record(FpgaTraceEntry::DataOut, 0, 0xFFFF, vals);
        return 0xFFFF;  // nothing drives the bus
    }
    const std::uint16_t w = m_ports[s]->readCycle();
    m_regs[kRegReadData0 + s] = w;
    vals[s] = w;
    record(FpgaTraceEntry::DataOut, std::uint8_t(1u << s), w, vals);
    return w;
}

void Fpga::singleWrite(std::uint16_t value) {
    const int s = selectedSocket();
    std::array<std::uint16_t, 4> vals{};
    std::uint8_t who = 0;
    if (s >= 0 && ((participants() >> s) & 1)) {
        const std::uint32_t ctrl = m_regs[kRegCtrl];
        // The value goes out as it is: the per-socket override bits of gangWrite are not applied
        // here.
        m_ports[s]->writeCycle((ctrl & m_cfg.cleBit) != 0, (ctrl & m_cfg.aleBit) != 0, value);
        vals[s] = value;
        who = std::uint8_t(1u << s);
    }
    record(writeKind(), who, value, vals);
}

void Fpga::record(FpgaTraceEntry::Kind kind, std::uint8_t sockets, std::uint16_t port,
                  const std::array<std::uint16_t, 4>& values) {
    if (!m_traceOn) return;
    // interruptsOff is an optional hook and counts as false when unset. For a port access the time
    // already includes that access, because tick ran first.
    m_trace.push_back({kind, sockets, m_ceSent, interruptsOff ? interruptsOff() : false, port, values,
                       VirtualClock::nowNs()});
}

}  // namespace sim
