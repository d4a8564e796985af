#include "NandDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "VirtualClock.h"

namespace sim {

namespace {

NandHazardSink& hazardSink() {
    // A function-local static is built on first use, so a sink can be set even from another static
    // initializer. All devices share this one sink.
    static NandHazardSink sink;
    return sink;
}

// As a busy end it means the operation never finishes by itself; as a change time from
// steadyOutput() it means the output stays as it is.
constexpr std::uint64_t kForever = std::numeric_limits<std::uint64_t>::max();

std::string hex2(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", v & 0xFFu);
    return buf;
}

// Page-sized loops written in blocks of a fixed length over unaliased buffers,
// so that the compiler turns them into vector code.
constexpr std::size_t kBlock = 32;

/// out[k] = 0xFF00 | src[k]: 8-bit data with the undriven upper byte high.
void widenHigh(std::uint16_t* __restrict out, const std::uint8_t* __restrict src, std::size_t n) {
    std::size_t k = 0;
    // Whole blocks run first and the tail loop takes the rest: n = 70 gives two blocks of 32, then
    // 6 single units. The buffers must not overlap, as __restrict promises.
    for (; k + kBlock <= n; k += kBlock)
        for (std::size_t j = 0; j < kBlock; ++j) out[k + j] = static_cast<std::uint16_t>(0xFF00 | src[k + j]);
    for (; k < n; ++k) out[k] = static_cast<std::uint16_t>(0xFF00 | src[k]);
}

/// dst[k] = low byte of values[k].
void narrowLow(std::uint8_t* __restrict dst, const std::uint16_t* __restrict values, std::size_t n) {
    std::size_t k = 0;
    for (; k + kBlock <= n; k += kBlock)
        for (std::size_t j = 0; j < kBlock; ++j) dst[k + j] = static_cast<std::uint8_t>(values[k + j]);
    for (; k < n; ++k) dst[k] = static_cast<std::uint8_t>(values[k]);
}

/// dst[k] &= src[k].
void andInto(std::uint8_t* __restrict dst, const std::uint8_t* __restrict src, std::size_t n) {
    std::size_t k = 0;
    for (; k + kBlock <= n; k += kBlock)
        for (std::size_t j = 0; j < kBlock; ++j) dst[k + j] &= src[k + j];
    for (; k < n; ++k) dst[k] &= src[k];
}

}  // namespace

// An empty sink turns the notification off; hazard() still records in the device's own list.
void setNandHazardSink(NandHazardSink sink) { hazardSink() = std::move(sink); }

const char* toString(NandHazard::Kind k) {
    switch (k) {
        case NandHazard::Kind::CommandWhileBusy: return "command while busy";
        case NandHazard::Kind::CycleWhileBusy: return "address or data cycle while busy";
        case NandHazard::Kind::DataReadWhileBusy: return "data read while busy";
        case NandHazard::Kind::UnknownCommand: return "unknown or misplaced command";
        case NandHazard::Kind::AddressCycles: return "wrong number of address cycles";
        case NandHazard::Kind::AddressOutOfRange: return "address out of range";
        case NandHazard::Kind::PartialProgramLimit: return "partial program limit exceeded";
        case NandHazard::Kind::ReadWithoutOutput: return "read cycle with nothing to output";
    }
    return "?";
}

unsigned NandGeometry::effectiveRowCycles() const {
    // A configured count wins. With zero, the smallest count from 2 to 4 that can number all rows
    // is used: 65536 rows fit in 2 cycles, 65537 need 3.
    if (rowCycles != 0) return rowCycles;
    unsigned n = 2;
    while (n < 4 && (std::uint64_t(rows()) > (std::uint64_t(1) << (8 * n)))) ++n;
    return n;
}

NandDevice::NandDevice(NandConfig cfg)
    : m_cfg(std::move(cfg)), m_rng(m_cfg.randomSeed), m_flipRng(m_cfg.randomSeed * 2654435761u + 1u) {
    if (m_cfg.geometry.busWidth != 16) m_cfg.geometry.busWidth = 8;
    m_reg.assign(std::size_t(m_cfg.geometry.pageUnits()) * m_cfg.geometry.unitBytes(), 0xFF);
    m_tmp = m_reg;
    m_store = std::make_shared<PageStore>(m_reg.size());
}

void NandDevice::shareStore(std::shared_ptr<PageStore> store) {
    if (store && store->pageBytes() == m_reg.size()) m_store = std::move(store);
}

std::vector<std::uint8_t>& NandDevice::contentOf(const Page& pg) {
    if (pg.data)
        std::copy_n(pg.data.get(), m_tmp.size(), m_tmp.begin());
    else
        std::fill(m_tmp.begin(), m_tmp.end(), 0xFF);
    return m_tmp;
}

NandDevice::~NandDevice() = default;

// --- helpers -------------------------------------------------------------------------

std::uint32_t NandDevice::markColumn() const {
    // 0xFFFFFFFF stands for "not set" and selects the first column after the main units.
    return m_cfg.markColumn == 0xFFFFFFFF ? m_cfg.geometry.mainUnits : m_cfg.markColumn;
}

// Columns count bus units, not bytes. A 16-bit unit is stored low byte first, so column 3 is bytes
// 6 and 7. The caller must have checked col against pageUnits().
std::uint16_t NandDevice::getUnit(const std::vector<std::uint8_t>& d, std::uint32_t col) const {
    if (m_cfg.geometry.busWidth == 16) {
        const std::size_t i = std::size_t(col) * 2;
        return static_cast<std::uint16_t>(d[i] | (d[i + 1] << 8));
    }
    return d[col];
}

void NandDevice::putUnit(std::vector<std::uint8_t>& d, std::uint32_t col, std::uint16_t v) const {
    if (m_cfg.geometry.busWidth == 16) {
        const std::size_t i = std::size_t(col) * 2;
        d[i] = static_cast<std::uint8_t>(v);
        d[i + 1] = static_cast<std::uint8_t>(v >> 8);
    } else {
        // On an 8-bit device the upper half of v is dropped.
        d[col] = static_cast<std::uint8_t>(v);
    }
}

std::uint16_t NandDevice::upperFill() {
    // A strict call draws from m_rng and so changes what later reads return. That is why the
    // look-ahead methods refuse to work in strict 8-bit mode.
    return m_cfg.strict ? static_cast<std::uint16_t>(m_rng() & 0xFF) : 0xFF;
}

// Forms the value seen on the bus: on an 8-bit device that is not strict, 0x5A reads as 0xFF5A.
std::uint16_t NandDevice::drive(std::uint16_t low) {
    if (m_cfg.geometry.busWidth == 16) return low;
    return static_cast<std::uint16_t>((low & 0xFF) | (upperFill() << 8));
}

void NandDevice::hazard(NandHazard::Kind k, std::string what) {
    NandHazard h{k, std::move(what), VirtualClock::nowNs()};
    // Recorded before the sink is called, so the entry is kept even if the sink throws.
    m_hazards.push_back(h);
    if (hazardSink()) hazardSink()(h, m_expectHazards);
}

// Returns the first match in list order. kAny in a fault matches whatever is passed, but kAny
// passed as the page matches only faults that name no page. The pointer is valid only until
// m_faults changes.
NandFault* NandDevice::matchFault(NandFault::Kind k, std::uint32_t block, std::uint32_t page) {
    for (auto& f : m_faults) {
        if (f.kind != k) continue;
        if (f.block != NandFault::kAny && f.block != block) continue;
        if (f.page != NandFault::kAny && f.page != page) continue;
        return &f;
    }
    return nullptr;
}

// A reset has no block or page, so only a fault with both left open can hold it. The fault is not
// spent here.
bool NandDevice::stuckForever() const {
    return std::any_of(m_faults.begin(), m_faults.end(), [](const NandFault& f) {
        return f.kind == NandFault::Kind::NeverReady && f.block == NandFault::kAny && f.page == NandFault::kAny;
    });
}

// Accepts null. Erasing moves the later elements, so pointers into m_faults must not be used after
// this call.
void NandDevice::spend(NandFault* f) {
    if (f == nullptr || !f->once) return;
    m_faults.erase(m_faults.begin() + (f - m_faults.data()));
}

void NandDevice::writeMarks(std::uint32_t block) {
    const auto& g = m_cfg.geometry;
    const std::uint32_t col = markColumn();
    if (block >= g.blocks || col >= g.pageUnits()) return;
    for (std::uint32_t p : m_cfg.markPages) {
        if (p >= g.pagesPerBlock) continue;
        Page& pg = m_pages[block * g.pagesPerBlock + p];
        std::vector<std::uint8_t>& d = contentOf(pg);
        if (m_cfg.markForm == BadMarkForm::ZeroPages) {
            std::fill(d.begin(), d.end(), 0x00);
            pg.data = m_store->intern(d.data());
            continue;
        }
        putUnit(d, col, m_cfg.markValue);
        for (std::uint32_t extra : m_cfg.extraMarkColumns)
            if (extra < g.pageUnits()) putUnit(d, extra, m_cfg.markValue);
        pg.data = m_store->intern(d.data());
    }
}

// --- busy and time ----------------------------------------------------------------------

void NandDevice::startBusy(Busy kind, std::uint64_t ns, bool neverEnds) {
    m_busy = kind;
    m_busyUntil = neverEnds ? kForever : VirtualClock::nowNs() + ns;
}

void NandDevice::settle() {
    // The end time itself already counts as ready. A kForever end is left alone, so only a reset
    // or a power change gets out of it.
    if (m_busy != Busy::None && m_busyUntil != kForever && VirtualClock::nowNs() >= m_busyUntil) finishBusy();
}

void NandDevice::finishBusy() {
    const Busy was = m_busy;
    m_busy = Busy::None;
    // The fail bit appears only now, when the operation ends. A finished read or reset leaves the
    // previous result in place.
    if (was == Busy::Program || was == Busy::Erase) m_lastFail = m_pendingFail;
    m_undo.clear();
}

// The cells change when a program or erase starts, so that what a test inspects
// is always current; a reset during the operation puts back what was there.
void NandDevice::commitProgram() {
    const auto& g = m_cfg.geometry;
    auto& store = m_otpMode ? m_otpPages : m_pages;
    auto it = store.find(m_row);
    m_undo.clear();
    m_undo.push_back({m_row, m_otpMode, it != store.end(), it != store.end() ? it->second : Page{}});
    Page& pg = store[m_row];
    // With the on-chip ECC on, the device computes its parity over what the page
    // will hold and puts it at its own spare positions, whatever the register had there.
    const bool parity = m_onChipEcc && !m_otpMode;
    regPresetNow();
    if (pg.data) {
        std::vector<std::uint8_t>& d = contentOf(pg);
        andInto(d.data(), m_reg.data(), d.size());
        if (parity) writeOnChipParity(d.data());
        pg.data = m_store->intern(d.data());
    } else if (parity) {
        std::vector<std::uint8_t> d(m_reg.begin(), m_reg.end());
        writeOnChipParity(d.data());
        pg.data = m_store->intern(d.data());
    } else {
        pg.data = m_store->intern(m_reg.data());  // an erased page takes the register as it is
    }
    ++pg.programs;
    if (m_cfg.partialProgramLimit != 0 && pg.programs > m_cfg.partialProgramLimit)
        hazard(NandHazard::Kind::PartialProgramLimit,
               "block " + std::to_string(m_row / g.pagesPerBlock) + " page " + std::to_string(m_row % g.pagesPerBlock) +
                   " programmed " + std::to_string(pg.programs) + " times");
    if (!m_otpMode) {
        if (m_onChipEcc)
            m_eccRows.insert(m_row);
        else
            m_eccRows.erase(m_row);
        m_programOrder.emplace_back(m_row / g.pagesPerBlock, m_row % g.pagesPerBlock);
        ++m_counters.pagePrograms;
    }
}

std::vector<std::uint32_t> NandDevice::onChipEccParityBytes() const {
    const auto& g = m_cfg.geometry;
    const std::uint32_t mainBytes = g.mainUnits * g.unitBytes();
    const std::uint32_t spareBytes = g.spareUnits * g.unitBytes();
    const std::uint32_t sectors = mainBytes / 512;
    std::vector<std::uint32_t> at;
    if (sectors == 0 || spareBytes / sectors < 16) return at;
    const std::uint32_t section = spareBytes / sectors;
    for (std::uint32_t s = 0; s < sectors; ++s)
        for (std::uint32_t k = 0; k < 8; ++k) at.push_back(mainBytes + s * section + section - 8 + k);
    return at;
}

std::array<std::uint8_t, 8> NandDevice::onChipEccCode(const std::uint8_t* bytes, std::size_t n) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu, sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
        sum += bytes[i];
    }
    crc ^= 0xFFFFFFFFu;
    std::array<std::uint8_t, 8> out{};
    for (int k = 0; k < 4; ++k) {
        out[k] = static_cast<std::uint8_t>(crc >> (8 * k));
        out[4 + k] = static_cast<std::uint8_t>(sum >> (8 * k));
    }
    return out;
}

void NandDevice::writeOnChipParity(std::uint8_t* d) const {
    const auto& g = m_cfg.geometry;
    const std::uint32_t mainBytes = g.mainUnits * g.unitBytes();
    const std::uint32_t spareBytes = g.spareUnits * g.unitBytes();
    const std::uint32_t sectors = mainBytes / 512;
    if (sectors == 0 || spareBytes / sectors < 16) return;
    const std::uint32_t section = spareBytes / sectors;
    std::array<std::uint8_t, 516> prot{};
    for (std::uint32_t s = 0; s < sectors; ++s) {
        std::uint8_t* sec = d + mainBytes + s * section;
        std::memcpy(prot.data(), d + 512 * s, 512);
        std::memcpy(prot.data() + 512, sec + 4, 4);
        const auto code = onChipEccCode(prot.data(), prot.size());
        std::memcpy(sec + section - 8, code.data(), code.size());
    }
}

void NandDevice::commitErase() {
    const auto& g = m_cfg.geometry;
    const std::uint32_t block = m_row / g.pagesPerBlock;
    m_undo.clear();
    for (std::uint32_t p = 0; p < g.pagesPerBlock; ++p) {
        auto it = m_pages.find(block * g.pagesPerBlock + p);
        if (it == m_pages.end()) continue;
        m_undo.push_back({it->first, false, true, std::move(it->second)});
        m_pages.erase(it);
    }
    for (std::uint32_t p = 0; p < g.pagesPerBlock; ++p) m_eccRows.erase(block * g.pagesPerBlock + p);
    ++m_eraseCounts[block];
    ++m_counters.blockErases;
    if (m_cfg.badMarkErase == BadMarkErasePolicy::Keep &&
        std::find(m_factoryBad.begin(), m_factoryBad.end(), block) != m_factoryBad.end())
        writeMarks(block);
}

// Callers run undoBusy() first, because that still needs m_otpMode to pick the right store.
void NandDevice::clearCommandState() {
    // What a reset or a supply change drops: the command in progress, its
    // address, the page register, the output and OTP mode, the last status.
    m_cmd = Cmd::None;
    m_out = Output::None;
    m_addr.clear();
    m_regValid = false;
    m_otpMode = false;
    m_otpEntryIndex = 0;
    m_lastFail = false;
}

// Takes back a running program or erase. It must run while m_busy, m_row and m_otpMode still
// describe that operation. With a pending failure the commit never ran, so there is nothing to
// restore.
void NandDevice::undoBusy() {
    const auto& g = m_cfg.geometry;
    if (m_busy == Busy::Program && !m_pendingFail) {
        auto& store = m_otpMode ? m_otpPages : m_pages;
        for (auto& u : m_undo) {
            if (u.existed)
                store[u.row] = std::move(u.page);
            else
                store.erase(u.row);
        }
        // Only one operation runs at a time, so the last entry is its own. If clearCounters()
        // emptied the list meanwhile, the test also keeps pagePrograms from dropping below zero.
        if (!m_otpMode && !m_programOrder.empty()) {
            m_programOrder.pop_back();
            --m_counters.pagePrograms;
        }
    } else if (m_busy == Busy::Erase && !m_pendingFail) {
        const std::uint32_t block = m_row / g.pagesPerBlock;
        // The erase may have written bad-block marks into new entries, so the block is emptied
        // before the saved pages return.
        for (std::uint32_t p = 0; p < g.pagesPerBlock; ++p) m_pages.erase(block * g.pagesPerBlock + p);
        for (auto& u : m_undo) m_pages[u.row] = std::move(u.page);
        --m_eraseCounts[block];
        --m_counters.blockErases;
    }
    m_undo.clear();
}

bool NandDevice::ready() {
    if (!m_present || !m_powered) return true;  // the line's pull-up
    settle();
    return m_busy == Busy::None;
}

// 0x80 means not write-protected, 0x60 ready and 0x01 failed. An idle, unprotected device reads
// 0xE0 after a success and 0xE1 after a failure; while busy it reads 0x80 and the fail bit stays
// hidden.
std::uint8_t NandDevice::status() {
    settle();
    std::uint8_t s = 0;
    if (!m_wp) s |= 0x80;
    if (m_busy == Busy::None) s |= 0x60;
    if (m_busy == Busy::None && m_lastFail) s |= 0x01;
    return s;
}

// --- pins --------------------------------------------------------------------------------

void NandDevice::chipEnable(bool selected) { m_selected = selected; }
// acceptWrite() looks at this level when the confirm command arrives, so a change during a running
// operation shows in the status but does not stop it.
void NandDevice::writeProtect(bool protectedOn) { m_wp = protectedOn; }

void NandDevice::power(bool on) {
    if (on == m_powered) return;
    // An operation whose busy time is over has ended, whether or not a cycle
    // has reached the device since: only one still running is cut short.
    settle();
    m_powered = on;
    // Volatile state is lost either way; the cells keep their data (a program
    // or erase cut short leaves them as they were).
    if (m_busy == Busy::Program || m_busy == Busy::Erase) {
        ++m_counters.aborts;
        undoBusy();
    }
    m_busy = Busy::None;
    clearCommandState();
    m_onChipEcc = false;
    // Powering on runs the device's own reset.
    if (on) startBusy(Busy::Reset, m_cfg.timing.tRstIdle, stuckForever());
}

// --- bus cycles ------------------------------------------------------------------------

void NandDevice::writeCycle(bool cle, bool ale, std::uint16_t value) {
    // A cycle the device cannot see leaves no trace: no counter, no hazard.
    if (!m_present || !m_powered || !m_selected) return;
    settle();
    // The command and address bytes travel on the low eight lines on either width.
    const std::uint8_t byte = static_cast<std::uint8_t>(value & 0xFF);
    if (m_busy != Busy::None) {
        // Status and reset are the only commands taken while busy. Other cycles are reported and
        // dropped, without changing the command state.
        if (cle && (byte == 0x70 || byte == 0xFF)) {
            command(byte);
        } else if (cle) {
            hazard(NandHazard::Kind::CommandWhileBusy, "command " + hex2(byte));
        } else {
            hazard(NandHazard::Kind::CycleWhileBusy, (ale ? "address " : "data ") + hex2(byte));
        }
        return;
    }
    if (cle && ale) {
        hazard(NandHazard::Kind::UnknownCommand, "CLE and ALE both high");
        return;
    }
    if (cle)
        command(byte);
    else if (ale)
        address(byte);
    else
        dataIn(value);
}

std::uint16_t NandDevice::readCycle() {
    if (!m_present || !m_powered || !m_selected) {
        ++m_counters.floatingReads;
        return 0xFFFF;
    }
    settle();
    // The status case needs no busy test, since polling during an operation is its use; the data
    // case does.
    switch (m_out) {
        case Output::Status:
            ++m_counters.statusReads;
            return drive(status());
        case Output::Id: {
            ++m_counters.idReads;
            const auto& ids = m_cfg.idBytes;
            // The ID bytes repeat: with 4 bytes, the read at index 5 returns byte 1. The fault
            // column is compared with the running index, not the wrapped one, so it hits one read
            // after each ID address.
            const std::size_t n = m_idIndex++;
            std::uint16_t v = ids.empty() ? 0xFF : ids[n % ids.size()];
            for (auto& f : m_faults)
                if (f.kind == NandFault::Kind::WrongId && f.column == n) {
                    // The bits are copied before spend() may erase the fault, and the loop must
                    // end there because its iterators may no longer be valid.
                    v = f.bits;
                    spend(&f);
                    break;
                }
            return drive(v);
        }
        case Output::Data:
            if (m_busy != Busy::None) {
                hazard(NandHazard::Kind::DataReadWhileBusy, "data read while busy");
                // Random data makes a read that did not wait easy to notice. The column does not
                // move.
                return static_cast<std::uint16_t>(m_rng());
            }
            return dataOut();
        case Output::None:
            break;
    }
    ++m_counters.floatingReads;
    hazard(NandHazard::Kind::ReadWithoutOutput, "read cycle with no output selected");
    return 0xFFFF;
}

std::uint16_t NandDevice::dataOut() {
    ++m_counters.dataOutCycles;
    const std::uint32_t col = m_column++;
    if (col >= m_cfg.geometry.pageUnits()) return drive(0xFFFF);
    regPresetNow();
    return drive(getUnit(m_reg, col));
}

// --- runs of data cycles ------------------------------------------------------------------------
// Taken only where every single cycle would be an ordinary data cycle of an idle
// device: then time cannot matter to them and a run is the same as its cycles.

bool NandDevice::writeDataRun(const std::uint16_t* values, std::size_t n) { return writeRun(values, n); }

bool NandDevice::writeDataBytes(const std::uint8_t* values, std::size_t n) { return writeRun(values, n); }

template <class T>
bool NandDevice::writeRun(const T* values, std::size_t n) {
    if (!m_present || !m_powered || !m_selected) return false;
    settle();
    if (m_busy != Busy::None || m_cmd != Cmd::Program || m_otpMode) return false;
    std::size_t k = 0;
    const auto& g = m_cfg.geometry;
    if (m_regPreset && !m_dataStarted && n == g.pageUnits()) {
        // A whole page from column 0 writes every byte of the register: no preset needed.
        std::uint32_t col = 0;
        for (unsigned i = 0; i < g.columnCycles && i < m_addr.size(); ++i) col |= std::uint32_t(m_addr[i]) << (8 * i);
        if (col == 0) m_regPreset = false;
    }
    if (!m_dataStarted && n > 0) dataIn(values[k++]);  // the first sets the column
    regPresetNow();
    if (m_column + (n - k) > g.pageUnits()) {
        for (; k < n; ++k) dataIn(values[k]);  // past the page: each one is a hazard
        return true;
    }
    m_counters.dataInCycles += n - k;
    if (g.busWidth == 16) {
        for (; k < n; ++k) putUnit(m_reg, m_column++, values[k]);
    } else {
        if constexpr (sizeof(T) == 1)
            std::memcpy(m_reg.data() + m_column, values + k, n - k);
        else
            narrowLow(m_reg.data() + m_column, values + k, n - k);
        m_column += static_cast<std::uint32_t>(n - k);
    }
    return true;
}

bool NandDevice::readDataRun(std::uint16_t* out, std::size_t n) {
    if (!m_present || !m_powered || !m_selected) {
        std::fill_n(out, n, std::uint16_t(0xFFFF));  // nothing drives the bus
        m_counters.floatingReads += n;
        return true;
    }
    settle();
    if (m_busy != Busy::None || m_out != Output::Data) return false;
    const auto& g = m_cfg.geometry;
    if (g.busWidth == 16 || m_cfg.strict || m_column + n > g.pageUnits()) {
        for (std::size_t k = 0; k < n; ++k) out[k] = dataOut();
        return true;
    }
    // 8-bit, in the page: the undriven upper byte reads 0xFF.
    regPresetNow();
    widenHigh(out, m_reg.data() + m_column, n);
    m_column += static_cast<std::uint32_t>(n);
    m_counters.dataOutCycles += n;
    return true;
}

const std::uint8_t* NandDevice::takeDataBytes(std::size_t n) {
    if (!m_present || !m_powered || !m_selected) return nullptr;
    settle();
    const auto& g = m_cfg.geometry;
    if (m_busy != Busy::None || m_out != Output::Data || g.busWidth != 8 || m_cfg.strict ||
        m_column + n > g.pageUnits())
        return nullptr;
    regPresetNow();
    const std::uint8_t* bytes = m_reg.data() + m_column;
    m_column += static_cast<std::uint32_t>(n);
    m_counters.dataOutCycles += n;
    return bytes;
}

bool NandDevice::peekDataRun(std::uint16_t* out, std::size_t n) {
    if (!m_present || !m_powered || !m_selected) {
        std::fill_n(out, n, std::uint16_t(0xFFFF));  // nothing drives the bus
        return true;
    }
    // Strict mode draws the undriven byte at each read: no look ahead.
    if (m_cfg.strict && m_cfg.geometry.busWidth == 8) return false;
    settle();
    if (m_busy != Busy::None || m_out != Output::Data) return false;
    regPresetNow();
    const std::uint32_t units = m_cfg.geometry.pageUnits();
    if (m_cfg.geometry.busWidth == 8 && m_column + n <= units) {
        widenHigh(out, m_reg.data() + m_column, n);
        return true;
    }
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t col = m_column + static_cast<std::uint32_t>(k);
        out[k] = drive(col < units ? getUnit(m_reg, col) : static_cast<std::uint16_t>(0xFFFF));
    }
    return true;
}

// Foretells the status output: reads before changesAt give now, later ones give then, as long as
// no other cycle or pin change comes between. False means the output cannot be foretold this way.
// Reads answered from it are booked with takeSteadyReads().
bool NandDevice::steadyOutput(std::uint16_t& now, std::uint64_t& changesAt, std::uint16_t& then) {
    if (!m_present || !m_powered || !m_selected) {
        now = then = 0xFFFF;  // the floating bus
        changesAt = kForever;
        return true;
    }
    if (m_cfg.strict && m_cfg.geometry.busWidth == 8) return false;  // a random undriven byte per read
    settle();
    if (m_out != Output::Status) return false;
    now = drive(status());
    if (m_busy == Busy::None) {
        then = now;
        changesAt = kForever;
        return true;
    }
    // Ready from m_busyUntil on, with the fail bit of the operation now running.
    const bool fail = (m_busy == Busy::Program || m_busy == Busy::Erase) ? m_pendingFail : m_lastFail;
    // Must agree with what finishBusy() and status() will produce. For an unprotected program that
    // is going to fail, the low byte of now is 0x80 and that of then is 0xE1.
    then = drive(static_cast<std::uint16_t>((m_wp ? 0 : 0x80) | 0x60 | (fail ? 0x01 : 0)));
    changesAt = m_busyUntil;
    return true;
}

// Adds the counts that n calls of readCycle() would have made, so the counters do not show that
// reads were skipped.
void NandDevice::takeSteadyReads(std::size_t n) {
    if (!m_present || !m_powered || !m_selected)
        m_counters.floatingReads += n;
    else
        m_counters.statusReads += n;
}

// --- commands ------------------------------------------------------------------------------

void NandDevice::command(std::uint8_t c) {
    // Each command byte's count, found in the map once.
    std::uint64_t*& count = m_commandCounts[c];
    if (count == nullptr) count = &m_counters.commands[c];
    ++*count;
    if (c == 0xFF) {
        reset();
        return;
    }
    if (c == 0x70) {
        ++m_counters.statusCommands;
        m_out = Output::Status;
        return;
    }
    // OTP mode entry: the record's command bytes, in order.
    const auto& entry = m_cfg.otp.entryCommands;
    if (!entry.empty() && !m_otpMode) {
        if (c == entry[m_otpEntryIndex]) {
            if (++m_otpEntryIndex == entry.size()) {
                m_otpMode = true;
                m_otpEntryIndex = 0;
            }
            return;
        }
        m_otpEntryIndex = (c == entry[0]) ? 1 : 0;
        if (m_otpEntryIndex == 1) return;
    }
    if (m_otpMode && m_cfg.otp.hasReadConfirm && c == m_cfg.otp.readConfirm && m_cmd == Cmd::Read) {
        startRead();
        return;
    }
    if (m_otpMode && m_cfg.otp.hasProgramConfirm && c == m_cfg.otp.programConfirm && m_cmd == Cmd::Program) {
        startProgram();
        return;
    }
    switch (c) {
        case 0x90:
            m_cmd = Cmd::Id;
            m_addr.clear();
            m_out = Output::None;
            return;
        case 0x00:
            m_cmd = Cmd::Read;
            m_addr.clear();
            // A bare 0x00 after a status read resumes the data output where it was.
            m_out = m_regValid ? Output::Data : Output::None;
            return;
        case 0x30:
            if (m_cmd != Cmd::Read || m_otpMode) break;
            startRead();
            return;
        case 0x80:
            m_cmd = Cmd::Program;
            m_addr.clear();
            m_regPreset = true;  // the page register presets to all ones
            m_regValid = false;
            m_dataStarted = false;
            m_out = Output::None;
            return;
        case 0x10:
            if (m_cmd != Cmd::Program || m_otpMode) break;
            startProgram();
            return;
        case 0x60:
            m_cmd = Cmd::Erase;
            m_addr.clear();
            m_out = Output::None;
            return;
        case 0xD0:
            if (m_cmd != Cmd::Erase || m_otpMode) break;
            startErase();
            return;
        case 0xEF:
            m_cmd = Cmd::SetFeature;
            m_addr.clear();
            m_featureBytes.clear();
            m_out = Output::None;
            return;
        default:
            break;
    }
    hazard(NandHazard::Kind::UnknownCommand, "command " + hex2(c));
    m_cmd = Cmd::None;
}

void NandDevice::address(std::uint8_t a) {
    ++m_counters.addressCycles;
    if (m_cmd == Cmd::None) {
        hazard(NandHazard::Kind::AddressCycles, "address " + hex2(a) + " without a command");
        return;
    }
    // Bytes are only collected here; their number and range are checked when the address is
    // decoded.
    m_addr.push_back(a);
    if (m_cmd == Cmd::Id) {
        m_out = Output::Id;
        m_idIndex = 0;
        return;
    }
    // An OTP read without a confirm command loads the page at the last address cycle.
    const auto& g = m_cfg.geometry;
    // startRead() empties the address but keeps the read command, so a further full set of address
    // cycles loads another page.
    if (m_otpMode && m_cmd == Cmd::Read && !m_cfg.otp.hasReadConfirm &&
        m_addr.size() == g.columnCycles + g.effectiveRowCycles())
        startRead();
}

void NandDevice::dataIn(std::uint16_t v) {
    if (m_cmd == Cmd::SetFeature) {
        // One feature address, then four parameter bytes.
        if (m_addr.size() != 1) {
            hazard(NandHazard::Kind::AddressCycles, "SET FEATURES data without its feature address");
            m_cmd = Cmd::None;
            return;
        }
        m_featureBytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
        if (m_featureBytes.size() < 4) return;
        if (m_addr[0] == 0x90) m_onChipEcc = (m_featureBytes[0] & 0x08) != 0;
        m_cmd = Cmd::None;
        return;
    }
    if (m_cmd != Cmd::Program) {
        ++m_counters.strayDataWrites;
        return;
    }
    ++m_counters.dataInCycles;
    const auto& g = m_cfg.geometry;
    if (!m_dataStarted) {
        // Data input begins at the column of the address.
        m_dataStarted = true;
        m_column = 0;
        for (unsigned i = 0; i < g.columnCycles && i < m_addr.size(); ++i) m_column |= std::uint32_t(m_addr[i]) << (8 * i);
        if (m_otpMode && !m_cfg.otp.hasProgramConfirm) {
            if (!decodeAddress(true, "OTP program")) {
                m_cmd = Cmd::None;
                return;
            }
            if (otpPageLocked(m_row)) {
                // Programmed once already: the data cycles are ignored, the status shows fail.
                m_lastFail = true;
                m_cmd = Cmd::None;
                return;
            }
            ++m_counters.otpPrograms;
            ++m_otpPages[m_row].programs;  // its content: erased until the words arrive
        }
    }
    const std::uint32_t col = m_column++;
    if (col >= g.pageUnits()) {
        hazard(NandHazard::Kind::AddressOutOfRange, "data input past the page at column " + std::to_string(col));
        return;
    }
    const std::uint16_t w = g.busWidth == 16 ? v : static_cast<std::uint16_t>(v & 0xFF);
    if (m_otpMode && !m_cfg.otp.hasProgramConfirm) {
        // This OTP area programs each word as it arrives.
        Page& pg = m_otpPages[m_row];
        std::vector<std::uint8_t>& d = contentOf(pg);
        putUnit(d, col, static_cast<std::uint16_t>(getUnit(d, col) & w));
        pg.data = m_store->intern(d.data());
        return;
    }
    regPresetNow();
    putUnit(m_reg, col, w);
}

// Turns the collected bytes into m_row and m_column. A wrong number of cycles is reported but
// decoding goes on: missing bytes count as zero and extra ones are ignored. Only a row past the
// device fails, and then both members keep their old values.
bool NandDevice::decodeAddress(bool withColumn, const char* op) {
    const auto& g = m_cfg.geometry;
    const unsigned colCycles = withColumn ? g.columnCycles : 0;
    const unsigned expected = colCycles + g.effectiveRowCycles();
    if (m_addr.size() != expected)
        hazard(NandHazard::Kind::AddressCycles, std::string(op) + ": " + std::to_string(m_addr.size()) +
                                                    " address cycles, expected " + std::to_string(expected));
    std::uint32_t col = 0, row = 0;
    for (unsigned i = 0; i < colCycles && i < m_addr.size(); ++i) col |= std::uint32_t(m_addr[i]) << (8 * i);
    // Row bytes follow the column bytes. With 2 column cycles, the address 00 00 41 01 gives row
    // 0x0141 = 321, which with 64 pages per block is block 5, page 1.
    for (unsigned i = 0; i < g.effectiveRowCycles() && colCycles + i < m_addr.size(); ++i)
        row |= std::uint32_t(m_addr[colCycles + i]) << (8 * i);
    if (row >= g.rows()) {
        hazard(NandHazard::Kind::AddressOutOfRange, std::string(op) + ": row " + std::to_string(row) + " past the device");
        return false;
    }
    if (withColumn && col >= g.pageUnits())
        hazard(NandHazard::Kind::AddressOutOfRange, std::string(op) + ": column " + std::to_string(col) + " past the page");
    m_row = row;
    if (withColumn) m_column = col;
    return true;
}

void NandDevice::startRead() {
    const auto& g = m_cfg.geometry;
    if (m_addr.empty()) {
        // 0x30 without a new address reads the last page again.
    } else if (!decodeAddress(true, "read")) {
        m_cmd = Cmd::None;
        return;
    }
    m_addr.clear();
    const std::uint32_t block = m_row / g.pagesPerBlock, page = m_row % g.pagesPerBlock;
    const auto& store = m_otpMode ? m_otpPages : m_pages;
    auto it = store.find(m_row);
    m_regPreset = false;  // the register is loaded whole
    if (it != store.end() && it->second.data)
        std::copy_n(it->second.data.get(), m_reg.size(), m_reg.begin());
    else
        std::fill(m_reg.begin(), m_reg.end(), 0xFF);
    // Planned bit flips of this page.
    for (std::size_t i = 0; i < m_faults.size();) {
        NandFault& f = m_faults[i];
        if (f.kind == NandFault::Kind::BitFlip && (f.block == NandFault::kAny || f.block == block) &&
            (f.page == NandFault::kAny || f.page == page) && f.column < g.pageUnits()) {
            putUnit(m_reg, f.column, static_cast<std::uint16_t>(getUnit(m_reg, f.column) ^ f.bits));
            if (f.once) {
                m_faults.erase(m_faults.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
        }
        ++i;
    }
    // A weak page: now and then one bit reads the other way.
    if (m_cfg.flipRate > 0 && std::uniform_real_distribution<double>(0, 1)(m_flipRng) < m_cfg.flipRate) {
        const std::size_t bit = std::uniform_int_distribution<std::size_t>(0, m_reg.size() * 8 - 1)(m_flipRng);
        m_reg[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    }
    m_regValid = true;
    m_out = Output::Data;
    ++m_counters.pageReads;
    NandFault* nr = matchFault(NandFault::Kind::NeverReady, block, page);
    const bool otpInstant = m_otpMode && !m_cfg.otp.hasReadConfirm;
    if (otpInstant && nr == nullptr) return;
    startBusy(Busy::Read, m_cfg.timing.tR, nr != nullptr);
    spend(nr);
}

void NandDevice::startProgram() {
    const auto& g = m_cfg.geometry;
    if (!acceptWrite(true, "program")) return;
    const std::uint32_t block = m_row / g.pagesPerBlock, page = m_row % g.pagesPerBlock;
    if (m_otpMode && otpPageLocked(m_row)) {
        // An OTP page programs once: a further program is refused and reports fail.
        m_pendingFail = true;
        startBusy(Busy::Program, m_cfg.timing.tPROG, false);
        return;
    }
    if (m_otpMode) ++m_counters.otpPrograms;
    NandFault* pf = m_otpMode ? nullptr : matchFault(NandFault::Kind::ProgramFail, block, page);
    runWrite(pf, !m_otpMode && wornOut(block), &NandDevice::commitProgram, Busy::Program, m_cfg.timing.tPROG, block,
             page);
}

void NandDevice::startErase() {
    const auto& g = m_cfg.geometry;
    if (!acceptWrite(false, "erase")) return;
    const std::uint32_t block = m_row / g.pagesPerBlock;
    m_row = block * g.pagesPerBlock;
    m_regValid = false;
    NandFault* ef = matchFault(NandFault::Kind::EraseFail, block, NandFault::kAny);
    runWrite(ef, wornOut(block), &NandDevice::commitErase, Busy::Erase, m_cfg.timing.tBERS, block, NandFault::kAny);
}

bool NandDevice::acceptWrite(bool withColumn, const char* op) {
    const bool ok = decodeAddress(withColumn, op);
    // The command is used up whether it is accepted or not, so a second confirm is reported as
    // misplaced. A refused operation does not make the device busy.
    m_cmd = Cmd::None;
    m_addr.clear();
    if (!ok) return false;
    if (m_wp) {
        // A protected device ignores the program or erase; the status shows the protection.
        ++m_counters.protectedRejects;
        return false;
    }
    return true;
}

bool NandDevice::wornOut(std::uint32_t block) const {
    return m_cfg.wearLimit != 0 && eraseCount(block) >= m_cfg.wearLimit;
}

void NandDevice::runWrite(NandFault* fail, bool worn, void (NandDevice::*commit)(), Busy kind, std::uint64_t ns,
                          std::uint32_t block, std::uint32_t page) {
    m_pendingFail = fail != nullptr || worn;
    spend(fail);
    if (!m_pendingFail) (this->*commit)();
    NandFault* nr = matchFault(NandFault::Kind::NeverReady, block, page);
    startBusy(kind, ns, nr != nullptr);
    spend(nr);
}

void NandDevice::reset() {
    ++m_counters.resets;
    std::uint64_t t = m_cfg.timing.tRstIdle;
    if (m_busy == Busy::Program || m_busy == Busy::Erase) {
        // The running operation is abandoned: its cells stay as they were.
        ++m_counters.aborts;
        // The reset time depends on what is interrupted, so it is chosen while m_busy still names
        // the operation. A read or an earlier reset uses the idle time.
        t = m_busy == Busy::Program ? m_cfg.timing.tRstProgram : m_cfg.timing.tRstErase;
        undoBusy();
    }
    const bool stuck = stuckForever();
    m_busy = Busy::None;
    clearCommandState();
    m_pendingFail = false;
    startBusy(Busy::Reset, t, stuck);
}

// --- set-up and inspection -------------------------------------------------------------------

void NandDevice::setFactoryBad(std::uint32_t block) {
    if (block >= m_cfg.geometry.blocks) return;
    // The list holds each block once, while the marks are written again on every call.
    if (std::find(m_factoryBad.begin(), m_factoryBad.end(), block) == m_factoryBad.end())
        m_factoryBad.push_back(block);
    writeMarks(block);
}

void NandDevice::loadPage(std::uint32_t block, std::uint32_t page, const std::vector<std::uint8_t>& bytes) {
    const auto& g = m_cfg.geometry;
    if (block >= g.blocks || page >= g.pagesPerBlock) return;
    loadPage(block, page, bytes.data(), bytes.size());
}

void NandDevice::loadPage(std::uint32_t block, std::uint32_t page, const std::uint8_t* bytes, std::size_t n) {
    const auto& g = m_cfg.geometry;
    if (block >= g.blocks || page >= g.pagesPerBlock) return;
    std::fill(m_tmp.begin(), m_tmp.end(), 0xFF);
    std::copy_n(bytes, std::min(n, m_tmp.size()), m_tmp.begin());
    const std::uint32_t row = block * g.pagesPerBlock + page;
    if (PageStore::Page data = m_store->intern(m_tmp.data()))
        m_pages[row].data = std::move(data);
    else if (auto it = m_pages.find(row); it != m_pages.end() && it->second.programs == 0)
        m_pages.erase(it);  // erased, as if never programmed
    else if (it != m_pages.end())
        it->second.data = nullptr;
}

std::vector<std::uint8_t> NandDevice::pageBytes(std::uint32_t block, std::uint32_t page) const {
    const auto& g = m_cfg.geometry;
    auto it = m_pages.find(block * g.pagesPerBlock + page);
    if (block >= g.blocks || page >= g.pagesPerBlock || it == m_pages.end() || !it->second.data)
        return std::vector<std::uint8_t>(m_reg.size(), 0xFF);
    return {it->second.data.get(), it->second.data.get() + m_reg.size()};
}

const std::uint8_t* NandDevice::pageData(std::uint32_t block, std::uint32_t page) const {
    const auto& g = m_cfg.geometry;
    if (block >= g.blocks || page >= g.pagesPerBlock) return nullptr;
    auto it = m_pages.find(block * g.pagesPerBlock + page);
    return it == m_pages.end() ? nullptr : it->second.data.get();
}

bool NandDevice::otpPageLocked(std::uint32_t row) {
    auto it = m_otpPages.find(row);
    if (it == m_otpPages.end() || it->second.programs == 0) return false;
    ++m_counters.otpRefused;
    return true;
}

std::vector<std::uint8_t> NandDevice::otpPageBytes(std::uint32_t block, std::uint32_t page) const {
    auto it = m_otpPages.find(block * m_cfg.geometry.pagesPerBlock + page);
    if (it == m_otpPages.end() || !it->second.data) return std::vector<std::uint8_t>(m_reg.size(), 0xFF);
    return {it->second.data.get(), it->second.data.get() + m_reg.size()};
}

std::uint16_t NandDevice::unit(std::uint32_t block, std::uint32_t page, std::uint32_t column) const {
    const std::uint16_t erased = m_cfg.geometry.busWidth == 16 ? 0xFFFF : 0xFF;
    if (column >= m_cfg.geometry.pageUnits() || block >= m_cfg.geometry.blocks) return erased;
    auto it = m_pages.find(block * m_cfg.geometry.pagesPerBlock + page);
    if (it == m_pages.end() || !it->second.data) return erased;
    const std::uint8_t* d = it->second.data.get();
    return m_cfg.geometry.busWidth == 16 ? static_cast<std::uint16_t>(d[2 * column] | (d[2 * column + 1] << 8))
                                         : d[column];
}

bool NandDevice::pageErased(std::uint32_t block, std::uint32_t page) const {
    auto it = m_pages.find(block * m_cfg.geometry.pagesPerBlock + page);
    return it == m_pages.end() || !it->second.data;  // the store keeps no all-0xFF content
}

bool NandDevice::blockErased(std::uint32_t block) const {
    for (std::uint32_t p = 0; p < m_cfg.geometry.pagesPerBlock; ++p)
        if (!pageErased(block, p)) return false;
    return true;
}

// Counts programs since the last erase of the block. OTP pages are not covered.
unsigned NandDevice::programCount(std::uint32_t block, std::uint32_t page) const {
    auto it = m_pages.find(block * m_cfg.geometry.pagesPerBlock + page);
    return it == m_pages.end() ? 0 : it->second.programs;
}

// Failed erases are not included, and aborted ones are taken back.
std::uint64_t NandDevice::eraseCount(std::uint32_t block) const {
    auto it = m_eraseCounts.find(block);
    return it == m_eraseCounts.end() ? 0 : it->second;
}

void NandDevice::setEraseCount(std::uint32_t block, std::uint64_t count) {
    if (block >= m_cfg.geometry.blocks) return;
    if (count == 0)
        m_eraseCounts.erase(block);
    else
        m_eraseCounts[block] = count;
}

void NandDevice::clearCounters() {
    m_counters = {};
    m_commandCounts.fill(nullptr);
    m_programOrder.clear();
}

}  // namespace sim
