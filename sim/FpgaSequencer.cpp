// The simulated FPGA's NAND sequencer and streaming engine.
//
// Sequencer: a trigger in the control register runs one page operation on every
// socket that a data-port cycle reaches (active, selected, powered, fitted), all
// sockets in step: PROGRAM sends 0x80, the address record's cycles, the page
// from page memory and 0x10, then watches each socket's status until it is
// ready; COMPARE sends 0x00, the address cycles and 0x30, waits for the data and
// reads the page back against page memory. A program that fails, a socket that
// is write-protected or never gets ready, and (with interleaved verify) a page
// that does not read back as written set that socket's time-out bit, which stays
// set until a clear; a compare sets the socket's bit of the compare result and
// counts bit errors (the summary saturates; bit-error records on the FPGAs that
// have them). The operation runs on the devices at once, each cycle at its own
// time on the virtual clock, and the sequencer stays busy until the last cycle's
// time: its results show from then on. The processor meanwhile prepares the
// next page in the other buffer.
//
// Streaming engine: a load moves whole 512-byte units from the host's stream
// into the page RAM ring, busy for the units' transfer time; a seek or an
// advance of the host's stream preloads the control register's unit count.
//
// The streaming controls: the control register's data input (bit 17) gives the
// sequencer the page buffers the processor fills (set) or the streaming page RAM
// at the start offset (clear, Quick-Lance only); on a Quick-Lance board the page
// RAM multiplexer must give the page RAM to the sequencer (2), a streamed
// operation moves no more bytes than the transfer-length registers allow, and
// without address wrap the page RAM stops at its end, for the sequencer's reads
// and the stream's loads alike. The second compare form (bit 10) compares the
// page with the erased state instead of page memory. Data that a source does
// not deliver reaches the devices as all ones.
//
// Hazards: a trigger while the sequencer runs, two triggers at once, a
// processor write into the buffer or address record in use, a processor bus
// cycle on the sockets while the sequencer drives them, a start with the switch
// mask reset, with the multiplexer away from the sequencer or at a value the
// board does not define, with its data input on a page RAM that the FPGA lacks,
// with a start offset that is not the buffer the transfer word names, with
// transfer lengths other than the page's, past the page RAM's end without
// wrap, and a stream load into the page RAM that a running operation reads or
// past its end without wrap.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>

#include "Fpga.h"
#include "VirtualClock.h"

namespace sim {

using namespace fpga;

namespace {

FpgaHazardSink& hazardSink() {
    static FpgaHazardSink sink;
    return sink;
}

FpgaWriteFilter& writeFilter() {
    static FpgaWriteFilter filter;
    return filter;
}

// Page-sized loops in blocks of a fixed length over unaliased buffers, so that
// the compiler turns them into vector code.
constexpr std::size_t kBlock = 32;

// out[k] = src[k] & mask.
void widenMasked(std::uint16_t* __restrict out, const std::uint8_t* __restrict src, std::size_t n, std::uint16_t mask) {
    std::size_t k = 0;
    for (; k + kBlock <= n; k += kBlock)
        for (std::size_t j = 0; j < kBlock; ++j) out[k + j] = std::uint16_t(src[k + j] & mask);
    for (; k < n; ++k) out[k] = std::uint16_t(src[k] & mask);
}

// Whether a and b differ in a bit of `mask` anywhere in their n words (16-bit
// bus words, or bytes).
template <class T>
bool anyDifference(const T* __restrict a, const T* __restrict b, std::size_t n, T mask) {
    T lanes[kBlock] = {};
    std::size_t k = 0;
    for (; k + kBlock <= n; k += kBlock)
        for (std::size_t j = 0; j < kBlock; ++j) lanes[j] = T(lanes[j] | (a[k + j] ^ b[k + j]));
    T any = 0;
    for (; k < n; ++k) any = T(any | (a[k] ^ b[k]));
    for (T l : lanes) any = T(any | l);
    return (any & mask) != 0;
}

/// Whether [a, a + an) and [b, b + bn) meet on a ring of `size` bytes.
bool ringOverlap(std::uint32_t a, std::uint32_t an, std::uint32_t b, std::uint32_t bn, std::uint32_t size) {
    if (an == 0 || bn == 0) return false;
    if (an >= size || bn >= size) return true;
    const std::uint32_t d = (b + size - a % size) % size;  // b's distance after a
    return d < an || (size - d) < bn;
}

std::string hex(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

}  // namespace

void setFpgaHazardSink(FpgaHazardSink sink) { hazardSink() = std::move(sink); }

void setFpgaWriteFilter(FpgaWriteFilter filter) { writeFilter() = std::move(filter); }

std::uint32_t Fpga::filtered(hw::BusAddr addr, unsigned width, std::uint32_t value) const {
    const FpgaWriteFilter& f = writeFilter();
    return f ? f(addr, width, value) : value;
}

void Fpga::hazard(const std::string& what) {
    m_hazards.push_back(what);
    if (hazardSink()) hazardSink()(what, m_expectHazards);
}

bool Fpga::sequencerBusy() {
    seqSettle();
    return m_seqBusy;
}

// --- sequencer -------------------------------------------------------------------------------

void Fpga::seqSettle() {
    if (!m_seqBusy || VirtualClock::nowNs() < m_seqDoneNs) return;
    m_seqBusy = false;
    SeqCell& ctrl = m_seq.at(kSmCtrl);
    ctrl.value = (ctrl.value & ~kSmCtrlBusy) | m_seqResult.timeouts;
    m_seq.at(kSmCompQ).value = m_seqResult.compQ;
    m_seq.at(kSmBitErr).value = m_seqResult.bitErr;
    if (bitErrorRecords()) {
        Memory* rec = findMemory(kBitErrRecOffset, 4);
        std::fill(rec->bytes.begin(), rec->bytes.end(), std::uint8_t(0));
        const std::size_t n = std::min<std::size_t>(m_seqResult.records.size(), rec->bytes.size() / 4);
        for (std::size_t k = 0; k < n; ++k) rec->setWord(std::uint32_t(k), m_seqResult.records[k]);
    }
    m_seqResult = {};
}

void Fpga::seqCheckBusWrite(std::uint32_t off, unsigned width) {
    seqSettle();
    if (!m_seqBusy) return;
    if (off >= m_seqUse.recOffset && off < m_seqUse.recOffset + 20) {
        hazard("processor write into the address record in use at " + hex(off));
        return;
    }
    const Memory* m = m_seqUse.mem;
    if (m == nullptr || off < m->offset || off >= m->offset + m->size) return;
    const std::uint32_t at = off - m->offset;
    const bool inUse = m_seqUse.ring ? ringOverlap(m_seqUse.start, m_seqUse.bytes, at, width, m->size)
                                     : (at + width > m_seqUse.start && at < m_seqUse.start + m_seqUse.bytes);
    if (inUse) hazard("processor write into the page buffer in use at " + hex(off));
}

bool Fpga::seqUses(std::uint32_t off, std::uint32_t bytes) const {
    if (off < m_seqUse.recOffset + 20 && std::uint64_t(off) + bytes > m_seqUse.recOffset) return true;
    const Memory* m = m_seqUse.mem;
    if (m == nullptr || std::uint64_t(off) + bytes <= m->offset || off >= m->offset + m->size) return false;
    const std::uint32_t at = off < m->offset ? 0 : off - m->offset;
    return m_seqUse.ring ? ringOverlap(m_seqUse.start, m_seqUse.bytes, at, bytes, m->size)
                         : (std::uint64_t(at) + bytes > m_seqUse.start && at < m_seqUse.start + m_seqUse.bytes);
}

void Fpga::seqCheckPortCycle() {
    seqSettle();
    if (m_seqBusy) hazard("processor bus cycle on the sockets while the sequencer drives them");
}

void Fpga::seqStart(std::uint32_t trigger) {
    seqSettle();
    const bool program = (trigger & kSmCtrlProgram) != 0;
    if (m_seqBusy) {
        hazard(std::string("sequencer ") + (program ? "program" : "compare") + " started while busy");
        return;
    }
    if (std::popcount(trigger) > 1) hazard("sequencer given two operations at once (control " + hex(trigger) + ")");
    // The second compare form compares the page with the erased state: it takes
    // no data from any page memory.
    const bool erasedForm = !program && !(trigger & kSmCtrlCompare);
    const std::uint32_t param = m_seq.at(kSmParam).value;
    const std::uint32_t xfer = m_seq.at(kSmXfer).value;
    const std::uint32_t mask = m_seq.at(kSmDataMask).value & 0xFFFF;
    const bool fromBuffers = (m_seq.at(kSmCtrl).value & kSmCtrlBufferInput) != 0;
    const bool second = (xfer & kSmXferSecond) != 0;
    const std::uint32_t units = xfer & 0xFFFF;
    const unsigned unitBytes = (param & 0x700) == 0x400 ? 2 : 1;
    const unsigned addrCycles = std::min(param & 7u, 5u);
    if (mask == 0) hazard("sequencer started with its switch mask reset");
    if (program)
        ++m_seqCounters.programStarts;
    else
        ++m_seqCounters.compareStarts;

    // Where the data and the address record are, and how much of the page its
    // source delivers (the rest reaches the sequencer as idle, all-ones lines).
    const std::uint32_t pageBytes = units * unitBytes;
    std::uint32_t deliver = erasedForm ? 0 : pageBytes;
    m_seqUse = {};
    m_seqUse.recOffset = kBram2Offset + (second ? 0x20 : 0);
    if (quickLance()) {
        // One page RAM: the processor's two page buffers are its halves, the
        // stream fills it as a ring.
        m_seqUse.mem = m_qlRam;
        const std::uint32_t ms = *m_msCtrlCell;
        const std::uint32_t mux = ms & kMsCtrlMuxMask;
        if (mux != kMsCtrlMuxSequencer) {
            hazard(mux == 0 ? std::string("sequencer started with the page RAM multiplexer away from it")
                            : "page RAM multiplexer set to " + std::to_string(mux >> 30) +
                                  ", which the board does not define");
            deliver = 0;
        }
        const std::uint32_t startReg = ((m_seq.at(kSmQlStart).value & 0xFFFF) * unitBytes) % kQlPageRamSize;
        if (fromBuffers) {
            m_seqUse.start = second ? kQlPageRamSize / 2 : 0;
            if (startReg != m_seqUse.start)
                hazard("sequencer takes the page buffer at " + hex(m_seqUse.start) + " but its start offset names " +
                       hex(startReg));
        } else {
            m_seqUse.ring = true;
            m_seqUse.start = startReg;
            const std::uint32_t lenA = m_streamCells[kQlLenA / 4];
            const std::uint32_t lenB = m_streamCells[kQlLenB / 4];
            if (lenA != pageBytes || lenB != pageBytes)
                hazard("streamed page operation of " + std::to_string(pageBytes) + " bytes with transfer lengths " +
                       std::to_string(lenA) + " and " + std::to_string(lenB));
            deliver = std::min({deliver, lenA, lenB});
            if (!(ms & kMsCtrlWrap) && m_seqUse.start + deliver > kQlPageRamSize) {
                hazard("streamed page operation past the page RAM's end with address wrap off");
                deliver = kQlPageRamSize - m_seqUse.start;
            }
            if (VirtualClock::nowNs() < m_streamBusyUntil &&
                ringOverlap(m_seqUse.start, deliver, m_streamLoadStart, m_streamLoadBytes, kQlPageRamSize))
                hazard("sequencer started on page RAM that a stream load is still filling");
        }
    } else {
        if (!fromBuffers) {
            hazard("sequencer data input on a streaming page RAM, which this FPGA does not have");
            deliver = 0;
        }
        if (!second) {
            m_seqUse.mem = findMemory(kBram1Offset, 4);
        } else if (m_cfg.revision >= 4) {
            m_seqUse.mem = findMemory(kBram3Offset, 4);
        } else {
            m_seqUse.mem = findMemory(kBram1Offset, 4);
            m_seqUse.start = kBram1Size / 2;  // the first memory's upper half
        }
    }
    m_seqUse.bytes = deliver;
    const Memory& mem = *m_seqUse.mem;
    // Scratch that lives on, as every page program and compare comes through here.
    static thread_local std::vector<std::uint8_t> gathered, masked;
    static thread_local std::vector<std::uint16_t> data;
    // The bytes of the page: in place where they lie in one run of the memory, else
    // gathered from its runs (a ring wraps once at most; past a plain memory they
    // read erased), the bytes that its source does not deliver erased.
    const std::uint8_t* bytes = mem.bytes.data() + std::min(m_seqUse.start, mem.size);
    if (deliver < pageBytes || std::uint64_t(m_seqUse.start) + pageBytes > mem.size) {
        gathered.assign(pageBytes, std::uint8_t(0xFF));
        for (std::uint32_t k = 0, at = m_seqUse.start; k < deliver;) {
            if (m_seqUse.ring) at %= mem.size;
            if (at >= mem.size) break;
            const std::uint32_t n = std::min(deliver - k, mem.size - at);
            std::memcpy(gathered.data() + k, mem.bytes.data() + at, n);
            k += n;
            at += n;
        }
        bytes = gathered.data();
    }
    // The data words. Those of 8-bit units are bytes under the mask with an upper
    // byte of 0: they stay bytes (`data8`) for the devices and compares that take
    // bytes; the words themselves are made only where a device needs them.
    const std::uint8_t* data8 = nullptr;
    if (unitBytes == 1) {
        data8 = bytes;
        if ((mask & 0xFF) != 0xFF) {
            masked.resize(units);
            for (std::uint32_t k = 0; k < units; ++k) masked[k] = std::uint8_t(bytes[k] & mask);
            data8 = masked.data();
        }
    }
    bool haveWords = false;
    auto words = [&]() -> const std::uint16_t* {
        if (!haveWords) {
            data.resize(units);
            if (unitBytes == 2)
                for (std::uint32_t k = 0; k < units; ++k)
                    data[k] = std::uint16_t(((bytes[2 * k] << 8) | bytes[2 * k + 1]) & mask);
            else
                widenMasked(data.data(), bytes, units, static_cast<std::uint16_t>(mask));
            haveWords = true;
        }
        return data.data();
    };
    std::uint32_t rec[5];
    const Memory& recMem = *findMemory(kBram2Offset, 4);
    for (unsigned k = 0; k < 5; ++k) rec[k] = recMem.word((m_seqUse.recOffset - kBram2Offset) / 4 + k);

    // The cycles, every socket in step.
    const std::uint64_t t0 = VirtualClock::nowNs();
    const std::uint64_t cyc = m_cfg.seqCycleNs;
    std::uint64_t t = t0;
    std::uint8_t who = participants();
    std::uint32_t timeouts = 0, compQ = 0;
    std::array<unsigned, 4> bits{};
    std::vector<std::uint32_t> records;

    auto cycle = [&](bool cle, bool ale, auto valueOf) {
        t += cyc;
        VirtualClock::setNs(t);
        for (unsigned i = 0; i < 4; ++i)
            if ((who >> i) & 1) m_ports[i]->writeCycle(cle, ale, valueOf(i));
    };
    auto command = [&](std::uint8_t c) { cycle(true, false, [&](unsigned) { return std::uint16_t(c); }); };
    auto address = [&] {
        for (unsigned k = 0; k < addrCycles; ++k)
            cycle(false, true, [&](unsigned i) { return std::uint16_t((rec[k] >> (8 * i)) & 0xFF); });
    };
    // Status until ready on each socket: the sockets that time out drop out; a
    // status without ready-and-not-failed (or write-protected) counts as failed.
    auto waitReady = [&](bool judge) {
        t += std::uint64_t(m_seq.at(kSmBusyWait).value) * 1000 / 48;  // delay before the first poll
        command(0x70);
        const std::uint64_t limit = t + m_cfg.seqDeviceTimeoutNs;
        std::uint64_t end = t;
        for (unsigned i = 0; i < 4; ++i) {
            if (!((who >> i) & 1)) continue;
            NandPort& p = *m_ports[i];
            std::uint64_t readyAt = std::numeric_limits<std::uint64_t>::max();
            std::uint16_t now = 0, then = 0;
            std::uint64_t changesAt = 0;
            VirtualClock::setNs(t);
            if (p.steadyOutput(now, changesAt, then)) {
                if (now & 0x40)
                    readyAt = t;
                else if ((then & 0x40) && changesAt <= limit)
                    readyAt = t + (changesAt - t + m_cfg.seqPollNs - 1) / m_cfg.seqPollNs * m_cfg.seqPollNs;
            } else {
                for (std::uint64_t u = t; u <= limit; u += m_cfg.seqPollNs) {
                    VirtualClock::setNs(u);
                    if (p.ready()) {
                        readyAt = u;
                        break;
                    }
                }
            }
            if (readyAt > limit) {
                timeouts |= 0x10u << i;
                who = std::uint8_t(who & ~(1u << i));
                end = std::max(end, limit);
                continue;
            }
            VirtualClock::setNs(readyAt + cyc);
            const std::uint16_t status = p.readCycle();
            end = std::max(end, readyAt + cyc);
            if (judge && ((status & 0x01) || !(status & 0x80))) {
                timeouts |= 0x10u << i;
                who = std::uint8_t(who & ~(1u << i));
            }
        }
        t = end;
    };
    // Read the page back on the sockets left and compare it with the data.
    auto readBack = [&](bool countBits) {
        command(0x00);
        address();
        if (param & 0x10) command(0x30);
        waitReady(false);
        command(0x00);
        // The read-back buffers live on: a page is read back on every program and compare.
        static thread_local std::array<std::vector<std::uint16_t>, 4> got;
        // With 8-bit data and a mask that ignores the upper byte, a device whose words
        // are its bytes with the undriven upper byte high is compared as bytes.
        const bool asBytes = data8 != nullptr && (mask & 0xFF00) == 0;
        const std::uint8_t keep8 = std::uint8_t(mask);
        std::array<const std::uint8_t*, 4> got8{};
        for (unsigned i = 0; i < 4; ++i) {
            if (!((who >> i) & 1)) continue;
            VirtualClock::setNs(t);
            if (units == 0) continue;
            if (asBytes && (got8[i] = m_ports[i]->takeDataBytes(units)) != nullptr) {
                m_regs[kRegReadData0 + i] = 0xFF00u | got8[i][units - 1];
                continue;
            }
            got[i].resize(units);
            if (!m_ports[i]->readDataRun(got[i].data(), units))
                for (std::uint32_t k = 0; k < units; ++k) {
                    VirtualClock::setNs(t + (k + 1) * cyc);
                    got[i][k] = m_ports[i]->readCycle();
                }
            m_regs[kRegReadData0 + i] = got[i][units - 1];
        }
        t += units * cyc;
        // Most pages read back as written: only the sockets that differ somewhere
        // are gone through word by word.
        std::uint8_t differ = 0;
        const std::uint16_t* expected = nullptr;
        for (unsigned i = 0; i < 4; ++i) {
            if (!((who >> i) & 1) || units == 0) continue;
            bool d;
            if (got8[i] != nullptr) {
                d = keep8 == 0xFF ? std::memcmp(got8[i], data8, units) != 0 : anyDifference(got8[i], data8, units, keep8);
            } else {
                if (expected == nullptr) expected = words();
                d = anyDifference(got[i].data(), expected, units, static_cast<std::uint16_t>(mask));
            }
            if (d) differ |= std::uint8_t(1u << i);
        }
        std::uint32_t failed = 0;
        for (std::uint32_t k = 0; k < units && differ != 0; ++k) {
            std::uint32_t recWord = 0;
            for (unsigned i = 0; i < 4; ++i) {
                if (!((differ >> i) & 1)) continue;
                const unsigned diff = got8[i] != nullptr ? unsigned((got8[i][k] ^ data8[k]) & keep8)
                                                         : unsigned((got[i][k] ^ expected[k]) & mask);
                const unsigned n = unsigned(std::popcount(diff));
                if (n == 0) continue;
                failed |= 1u << i;
                bits[i] += n;
                recWord |= std::min(n, 15u) << (4 * i);
            }
            if (countBits && recWord != 0 && records.size() < kBitErrRecWords) records.push_back((k << 16) | recWord);
        }
        return failed;
    };

    if (program) {
        command(0x80);
        address();
        for (unsigned i = 0; i < 4; ++i) {
            if (!((who >> i) & 1)) continue;
            VirtualClock::setNs(t);
            if (units == 0 || (data8 != nullptr && m_ports[i]->writeDataBytes(data8, units)) ||
                m_ports[i]->writeDataRun(words(), units))
                continue;
            const std::uint16_t* w = words();
            for (std::uint32_t k = 0; k < units; ++k) {
                VirtualClock::setNs(t + (k + 1) * cyc);
                m_ports[i]->writeCycle(false, false, w[k]);
            }
        }
        t += units * cyc;
        command(0x10);
        waitReady(true);
        if ((param & kSmParamInterleavedVerify) && who != 0) {
            const std::uint32_t mismatch = readBack(false);
            timeouts |= mismatch << 4;
        }
    } else {
        compQ = readBack(bitErrorRecords());
    }

    std::uint32_t summary = 0;
    for (unsigned i = 0; i < 4; ++i) {
        if (bitErrorRecords())
            summary |= std::min(bits[i], 255u) << (8 * i);
        else
            summary |= std::min(bits[i], 15u) << (4 * i);
    }
    m_seqResult = {timeouts, compQ, program ? 0u : summary, std::move(records)};
    m_seqBusy = true;
    m_seqDoneNs = std::max(t, t0 + 1);
    m_seq.at(kSmCtrl).value |= kSmCtrlBusy;
    VirtualClock::setNs(t0);
}

std::size_t Fpga::seqPollStatus(std::size_t n, std::uint64_t waitNs, std::uint32_t* last) {
    // Read k happens at start + (k + 1) x access + k x wait. The byte reads busy
    // until the operation's end and steady after it: try the first read, the
    // first at or after the end, and the last.
    const std::uint64_t start = VirtualClock::nowNs();
    const std::uint64_t step = m_cfg.accessNs + waitNs;
    auto readAt = [&](std::size_t k) {
        VirtualClock::setNs(start + (k + 1) * m_cfg.accessNs + k * waitNs);
        seqSettle();
        return applyStuck(kSmCtrl, m_seq.at(kSmCtrl).value) & 0xFF;
    };
    std::size_t k = 1;
    std::uint32_t v = readAt(0);
    if (v != 0 && m_seqBusy) {
        const std::uint64_t first = start + m_cfg.accessNs;
        const std::uint64_t kd = m_seqDoneNs <= first ? 0 : (m_seqDoneNs - first + step - 1) / step;
        if (kd < n) {
            v = readAt(kd);
            k = kd + 1;
        }
    }
    if (v != 0) {
        v = readAt(n - 1);
        k = n;
    }
    m_accesses += k;
    VirtualClock::setNs(start + k * m_cfg.accessNs + (v == 0 ? k - 1 : k) * waitNs);
    if (last != nullptr) *last = v;
    return k;
}

// --- streaming engine --------------------------------------------------------------------------

std::uint32_t Fpga::streamCtrlRead() {
    std::uint32_t v = *m_msCtrlCell & ~(kMsCtrlBusy | kMsCtrlErrors | kMsCtrlLoad);
    if (VirtualClock::nowNs() < m_streamBusyUntil) v |= kMsCtrlBusy;
    return v | m_streamErrors;
}

void Fpga::streamCtrlWrite(std::uint32_t value) {
    if (!(value & kMsCtrlLoad)) return;
    if (VirtualClock::nowNs() < m_streamBusyUntil) {
        hazard("stream load started while the streaming engine is busy");
        return;
    }
    const unsigned units = ((value & kMsCtrlUnitsMask) >> kMsCtrlUnitsShift) + 1;
    streamLoad(m_streamNext, m_streamLoadAddr, units);
    // Without address wrap the load address stops at the page RAM's end.
    const std::uint32_t next = m_streamLoadAddr + units * kStreamUnit;
    m_streamLoadAddr = (*m_msCtrlCell & kMsCtrlWrap) ? next % kQlPageRamSize : std::min(next, kQlPageRamSize);
    m_seq.at(kSmQlBramAddr).value = (m_streamLoadAddr % kQlPageRamSize) * 2;
}

void Fpga::streamPositioned(std::uint64_t pos) {
    const unsigned units = ((*m_msCtrlCell & kMsCtrlUnitsMask) >> kMsCtrlUnitsShift) + 1;
    const std::uint32_t at = (*m_msCtrlCell & kMsCtrlBuffer) ? 0x2000 : 0;
    m_streamErrors = 0;
    m_streamBusyUntil = 0;
    streamLoad(pos, at, units);
}

void Fpga::streamLoad(std::uint64_t pos, std::uint32_t ramAddr, unsigned units) {
    const std::uint32_t bytes = units * kStreamUnit;
    seqSettle();
    if (m_seqBusy && m_seqUse.mem == m_qlRam &&
        ringOverlap(m_seqUse.start, m_seqUse.bytes, ramAddr, bytes, kQlPageRamSize))
        hazard("stream load into the page RAM that the sequencer reads");
    // Without address wrap the page RAM takes the units up to its end; the rest
    // of the load is lost.
    std::uint32_t room = bytes;
    if (!(*m_msCtrlCell & kMsCtrlWrap) && ramAddr + bytes > kQlPageRamSize) {
        hazard("stream load past the page RAM's end with address wrap off");
        room = ramAddr >= kQlPageRamSize ? 0 : kQlPageRamSize - ramAddr;
    }
    static thread_local std::vector<std::uint8_t> buf;  // a load per page: the buffer lives on
    buf.assign(bytes, 0xFF);
    if (!streamSource || !streamSource(pos, buf.data(), bytes)) {
        m_streamErrors |= kMsCtrlNoStream;
        return;
    }
    for (std::uint32_t k = 0, at = ramAddr % kQlPageRamSize; k < room;) {
        const std::uint32_t n = std::min(room - k, kQlPageRamSize - at);
        std::memcpy(m_qlRam->bytes.data() + at, buf.data() + k, n);
        k += n;
        at = (at + n) % kQlPageRamSize;
    }
    m_streamNext = pos + bytes;
    m_streamLoadStart = ramAddr;
    m_streamLoadBytes = bytes;
    m_streamBusyUntil = VirtualClock::nowNs() + std::uint64_t(units) * m_cfg.streamUnitNs;
    m_seqCounters.streamedBytes += bytes;
    ++m_seqCounters.streamLoads;
}

void Fpga::qlBramAddrWritten(std::uint32_t value) { m_streamLoadAddr = (value / 2) % kQlPageRamSize; }

}  // namespace sim
