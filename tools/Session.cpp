#include "Session.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "AlgorithmTypes.h"
#include "BadBlockMgr.h"
#include "Devices.h"
#include "Faults.h"
#include "FlashAlg64.h"
#include "NandDevice.h"
#include "PageStore.h"
#include "Settings.h"
#include "SPA_34MS01G200_FBGA63.h"
#include "StdNand.h"
#include "VirtualClock.h"

namespace nandprog {

namespace {

constexpr std::uint32_t kBlockBytes = kDevicePages * kDevicePageBytes;

const char* opCodeName(AlgorithmTypes::DEV_OP_E op) {
    switch (op) {
        case AlgorithmTypes::IDCHECK: return "idcheck";
        case AlgorithmTypes::BLANKCHECK: return "blankcheck";
        case AlgorithmTypes::ERASE: return "erase";
        case AlgorithmTypes::PROGRAM: return "program";
        case AlgorithmTypes::VERIFY: return "verify";
        case AlgorithmTypes::READ: return "read";
        case AlgorithmTypes::BADBLOCK: return "bad block check";
        default: return "operation";
    }
}

/// The code of the operation the host names (CurOpPtrGet) while it runs the
/// operation of nandprog's name `op`.
std::uint32_t hostOpCode(const std::string& op) {
    if (op == "idcheck") return HostOp::IDCHECK;
    if (op == "erase") return HostOp::ERASE;
    if (op == "blankcheck") return HostOp::BLANKCHECK;
    if (op == "program") return HostOp::PROGRAM;
    if (op == "verify") return HostOp::VERIFY;
    if (op == "read") return HostOp::READ;
    return HostOp::POWER;
}

// The data path that carried the work between two readings of the FPGA's counters.
const char* dataPath(const sim::SequencerCounters& now, const sim::SequencerCounters& before) {
    if (now.streamedBytes != before.streamedBytes) return "Quick-Lance streaming";
    if (now.programStarts + now.compareStarts != before.programStarts + before.compareStarts) return "FPGA sequencer";
    return "processor";
}

bool hasOp(const Job& job, Op op) { return std::find(job.ops.begin(), job.ops.end(), op) != job.ops.end(); }

// The blocks an operation goes over, for the progress line.
std::uint32_t opBlocks(const std::string& op, std::uint32_t imageBlocks) {
    if (op == "program" || op == "verify" || (op == "read" && imageBlocks != 0)) return imageBlocks;
    return kDeviceBlocks;
}

}  // namespace

void setUpHost(sim::SimHost& host, const Job& job, std::shared_ptr<const std::vector<std::uint8_t>> image) {
    // The settings as the host's database gives them, then the job's.
    for (const auto& d : deviceSettings())
        if (d.value) host.setValue(d.name, *d.value);
    for (const auto& [name, value] : job.settings) host.setValue(name, parseNumber(value));
    for (const auto& [name, text] : job.texts) host.setText(name, text);
    if (job.stopAfter) host.stopAfter(static_cast<int>(*job.stopAfter));
    // The image and the selections, as the operator set them up.
    const std::uint32_t imageBlocks = static_cast<std::uint32_t>(image->size() / kBlockBytes);
    host.setJobInfo(18, std::to_string(image->size()));
    host.shareImage(std::move(image));
    // The programmer's work space: schemes keep copies of image blocks there.
    host.setWorkSpaceSize(1u << 20);
    host.setJobType(hasOp(job, Op::Program) ? 1 : 0);
    for (std::uint32_t b = imageBlocks; b < kDeviceBlocks; ++b) host.select(1, b, false);
}

Session::Session(const Job& job, std::shared_ptr<std::vector<std::uint8_t>> image, std::ostream& log,
                 JobOutcome& out)
    : m_job(job),
      m_image(std::move(image)),
      m_log(log),
      m_out(out),
      m_hostStart(std::chrono::steady_clock::now()),
      m_clockStart(sim::VirtualClock::nowNs()) {
    sim::SimProgrammer::Options options;
    options.fittedSockets = 0;  // the job's own devices go in below
    options.activeSockets = job.sockets;
    options.fpga.version = job.fpga.version;
    options.fpga.revision = job.fpga.revision;
    m_programmer = std::make_unique<sim::SimProgrammer>(options);
    m_programmer->fpga().expectHazards(true);  // reported in the summary instead
    sim::SimHost& h = host();
    h.setErrorMode(sim::SimHost::ErrorMode::Throw);
    h.setReportPolicy(sim::SimHost::ReportPolicy::DropFailing);

    // The devices share one page store that knows the image's pages: a page that
    // several sockets hold, or that the image holds, is in memory once.
    auto store = std::make_shared<sim::PageStore>(kDevicePageBytes);
    store->adopt(m_image);
    for (unsigned i = 0; i < 4; ++i) {
        out.sockets[i].fitted = (job.sockets >> i) & 1;
        if (!out.sockets[i].fitted) {
            m_programmer->insert(i, nullptr);
            continue;
        }
        auto d = buildDevice(job, i, store);
        m_dev[i] = d.get();
        m_programmer->insert(i, std::move(d));
    }
    h.setActiveMask(job.sockets);
    setUpHost(h, job, m_image);
    m_imageBlocks = static_cast<std::uint32_t>(m_image->size() / kBlockBytes);
    m_progress = std::make_unique<Progress>(m_dev, m_out, h, m_hostStart);
    if (job.progress) h.onSysEventCheck = [this] { m_progress->show(false); };
}

Session::~Session() { host().onSysEventCheck = nullptr; }

std::uint32_t Session::setting(const char* name) const {
    if (auto v = m_job.setting(name)) return parseNumber(*v);
    for (const auto& d : deviceSettings())
        if (d.name == std::string(name)) return d.value.value_or(0);
    return 0;
}

ImagePageInfo Session::window(std::vector<std::uint8_t>& buf) {
    ImagePageInfo w{};
    w.beg_data_p = buf.data();
    w.end_data_p = buf.data() + buf.size() - 1;
    w.setBegAddr(0);
    w.beg_sector = 0;
    w.num_sectors = static_cast<std::uint32_t>(buf.size() / kBlockBytes);
    w.data_source = 1;
    w.stream_pos = 0;
    return w;
}

ImagePageInfo Session::imageWindow() {
    ImagePageInfo w = window(*m_image);
    w.data_source = 4;
    return w;
}

void Session::flushLog() {
    const auto lines = host().eventLog();
    for (; m_logShown < lines.size(); ++m_logShown)
        if (!m_job.quiet)
            m_log << lines[m_logShown] << (lines[m_logShown].empty() || lines[m_logShown].back() != '\n' ? "\n" : "");
}

std::string Session::call(const std::string& name, const std::function<int()>& fn) {
    sim::SimHost& h = host();
    OpOutcome op;
    op.name = name;
    op.sockets = h.activeMask();
    const bool deviceOp = name != "initialize" && name != "powerup" && name != "powerdown";
    if (deviceOp)
        for (unsigned i = 0; i < 4; ++i)
            if ((op.sockets >> i) & 1) m_out.sockets[i].ran = true;
    m_progress->begin(name, opBlocks(name, m_imageBlocks), op.sockets);
    h.setCurOp(hostOpCode(name));
    const std::size_t reportsBefore = h.failReports().size(), errorsBefore = h.errors().size(),
                      logBefore = h.eventLog().size();
    std::uint64_t readsBefore = 0;
    for (unsigned i = 0; i < 4; ++i)
        if (((op.sockets >> i) & 1) && m_dev[i] != nullptr) readsBefore += m_dev[i]->counters().pageReads;
    const std::uint64_t t0 = sim::VirtualClock::nowNs();
    const sim::SequencerCounters seqBefore = m_programmer->fpga().sequencerCounters();
    int rc = 0;
    try {
        rc = fn();
    } catch (const HostErrorAbort&) {
        rc = -1;  // the error itself is in the host's record
    }
    op.deviceNs = sim::VirtualClock::nowNs() - t0;
    if (deviceOp) op.path = dataPath(m_programmer->fpga().sequencerCounters(), seqBefore);
    op.result = rc;
    if (name == "verify") {
        // The engine says which pages it left out because the program
        // compared them; a verify that read no page compared none.
        if (auto* nand = dynamic_cast<StdNand*>(m_alg)) op.note = nand->VerifyNoteGet();
        std::uint64_t reads = 0;
        for (unsigned i = 0; i < 4; ++i)
            if (((op.sockets >> i) & 1) && m_dev[i] != nullptr) reads += m_dev[i]->counters().pageReads;
        if (rc == 0 && reads == readsBefore) {
            op.path.clear();
            if (op.note.empty()) op.note = "compared no page";
        }
    }
    m_progress->show(true);
    flushLog();
    m_out.ops.push_back(op);
    return attribute(name, reportsBefore, errorsBefore, logBefore, rc, op.sockets);
}

// Failure reports and errors raised while an operation ran belong to it.
std::string Session::attribute(const std::string& name, std::size_t reportsBefore, std::size_t errorsBefore,
                               std::size_t logBefore, int rc, std::uint8_t activeAtStart) {
    sim::SimHost& h = host();
    const auto reports = h.failReports();
    const auto lines = h.eventLog();
    // Why a scheme refused a device: the event-log line it posted in this
    // operation just before its report ("Block 0 is bad on Skt2"), trimmed.
    const auto postedBefore = [&](const auto& report) {
        const std::size_t at = std::min(report.eventLogAt, lines.size());
        if (at <= logBefore) return std::string();
        const std::string& line = lines[at - 1];
        const auto first = line.find_first_not_of(" \t\r\n");
        if (first == std::string::npos) return std::string();
        return line.substr(first, line.find_last_not_of(" \t\r\n") + 1 - first);
    };
    for (std::size_t k = reportsBefore; k < reports.size(); ++k)
        for (unsigned i = 0; i < 4; ++i) {
            SocketOutcome& so = m_out.sockets[i];
            if (!((reports[k].mask >> i) & 1) || !so.fitted || !so.pass) continue;
            so.pass = false;
            so.failedOp = name;
            so.reportOp = static_cast<int>(reports[k].op);
            so.errorAddress = reports[k].address;
            // An address is shown where it means something, or where the report
            // gives one that is not 0 (a scheme's refusal may name the block).
            so.hasAddress = !addressMeaning(so.reportOp, so.errorAddress, name).empty() || so.errorAddress != 0;
            // An identifier that failed: what the socket answered against what was
            // expected (the engine's report names the byte and its expected value).
            const std::string reason = reports[k].op == AlgorithmTypes::IDCHECK
                                           ? identifierReason(i, reports[k].address, reports[k].data)
                                           : postedBefore(reports[k]);
            if (!so.hasAddress)
                so.failure = name == "powerdown" ? "its bad blocks changed during the job, or a re-scan failed"
                                                 : std::string("its device was refused (") + opCodeName(reports[k].op) +
                                                       " failure report)";
            // A refusal (no device operation ran) says why where the scheme said it.
            const bool refusal = name == "initialize" || name == "powerup" || name == "powerdown";
            if ((refusal || reports[k].op == AlgorithmTypes::IDCHECK) && !reason.empty())
                so.failure += (so.failure.empty() ? "" : ": ") + reason;
        }
    std::string problem;
    const auto errors = h.errors();
    for (std::size_t k = errorsBefore; k < errors.size(); ++k) {
        const auto& e = errors[k];
        if (e.handled) continue;  // the algorithm caught it itself: no failure of the job
        const std::string text = "error " + std::to_string(e.code) + " at " + e.file + " line " +
                                 std::to_string(e.line) + (e.text ? ": " + *e.text : std::string());
        m_out.errors.push_back(name + ": " + text);
        if (problem.empty()) problem = text;
    }
    if (problem.empty() && rc != 0 && !(rc == 1 && m_job.stopAfter)) problem = name + " answered " + std::to_string(rc);
    if (rc == 1 && m_job.stopAfter && h.sysEventChecks() > *m_job.stopAfter) problem = "stopped at the operator's request";
    // An operation that failed as a whole fails every socket it ran on.
    if (!problem.empty() && name != "initialize")
        for (unsigned i = 0; i < 4; ++i) {
            SocketOutcome& so = m_out.sockets[i];
            if (!((activeAtStart >> i) & 1) || !so.fitted || !so.pass) continue;
            so.pass = false;
            so.failedOp = name;
            so.failure = problem;
        }
    return problem;
}

std::string Session::identifierReason(unsigned i, std::uint32_t address, std::uint16_t expected) const {
    if (m_dev[i] == nullptr) return {};
    // The byte the engine compared: the maker's or the device's (address 0,
    // told apart by the value expected), or extra byte n (0xED00 + n).
    unsigned byte = 0;
    std::string which;
    if (address >= 0xED00 && address < 0xED10) {
        byte = 2 + (address - 0xED00);
        which = "extra identifier byte " + std::to_string(address - 0xED00);
    } else if (expected == SPA_34MS01G200_FBGA63::DevParms.ManufacturerID) {
        which = "maker identifier";
    } else {
        byte = 1;
        which = "device identifier";
    }
    char want[16];
    std::snprintf(want, sizeof want, "0x%02X", static_cast<unsigned>(expected & 0xFF));
    const bool absent = std::any_of(m_job.faults.begin(), m_job.faults.end(), [&](const FaultSpec& f) {
        return f.kind == FaultSpec::Kind::Empty && f.socket == i;
    });
    if (absent)
        return std::string("no device answered the identifier read (the socket's bus floats and reads 0xFF; the ") +
               which + " " + want + " was expected)";
    // What the device in the socket answers for that byte, its planted faults included.
    const auto& cfg = m_dev[i]->config();
    unsigned got = cfg.idBytes.empty() ? 0xFF : cfg.idBytes[byte % cfg.idBytes.size()];
    for (const auto& f : m_job.faults)
        if (f.kind == FaultSpec::Kind::WrongId && f.socket == i && f.column == byte)
            for (const auto& d : toDeviceFaults(f, cfg)) got = d.bits & 0xFF;
    char read[16];
    std::snprintf(read, sizeof read, "0x%02X", got);
    return "the " + which + " read " + read + ", " + want + " expected";
}

bool Session::stopRequested() { return m_job.stopAfter && host().sysEventChecks() > *m_job.stopAfter; }

bool Session::stopNow(const std::string& after) {
    std::uint8_t alive = 0;
    for (unsigned i = 0; i < 4; ++i)
        if (m_out.sockets[i].fitted && m_out.sockets[i].pass) alive |= std::uint8_t(1u << i);
    if (stopRequested()) {
        m_out.stopped = "the operator asked to stop (during " + after + ")";
        return true;
    }
    if ((host().activeMask() & alive) == 0) {
        m_out.stopped = "every socket failed (after " + after + ")";
        return true;
    }
    return false;
}

void Session::noneRan(const std::string& why) {
    for (auto& so : m_out.sockets)
        if (so.fitted) so.notRun = why;
}

void Session::takeFoundBadBlocks(FlashAlg64& alg) {
    if (auto* nand = dynamic_cast<StdNand*>(&alg); nand && nand->BBMgrGet())
        for (unsigned i = 0; i < 4; ++i) {
            std::uint32_t* table = nullptr;
            const std::uint32_t n = nand->BBMgrGet()->GetBadBlockTable(i, &table);
            m_out.sockets[i].badFound.assign(table, table ? table + n : table);
        }
}

void Session::countPlacedImagePages() {
    auto* nand = dynamic_cast<StdNand*>(m_alg);
    BadBlockMgr* scheme = nand != nullptr ? nand->BBMgrGet() : nullptr;
    if (scheme == nullptr || m_image->empty()) return;
    sim::SimHost& h = host();
    const std::size_t errorsBefore = h.errors().size();
    const std::uint32_t programs = scheme->NumBlocksProgGet();
    // An image page with data is placed on a socket when the scheme translates
    // its block to a block of that device and the page there was programmed
    // (a scheme may still leave a translated page out, or a block bad elsewhere).
    std::array<std::uint64_t, 4> placed{};
    std::uint64_t dataPages = 0;
    try {
        for (std::uint32_t b = 0; b < m_imageBlocks; ++b) {
            std::uint64_t withData = 0;
            std::array<bool, kDevicePages> data{};
            for (std::uint32_t p = 0; p < kDevicePages; ++p) {
                const std::uint8_t* page = m_image->data() + (std::size_t(b) * kDevicePages + p) * kDevicePageBytes;
                data[p] = std::any_of(page, page + kDevicePageBytes, [](std::uint8_t v) { return v != 0xFF; });
                withData += data[p] ? 1 : 0;
            }
            if (withData == 0) continue;
            dataPages += withData;
            if (b >= programs || !h.SectorSelectGet(SECTOR_SEL_PROGRAM, b)) continue;
            std::uint32_t phys[4] = {b, b, b, b};
            scheme->BlockNumTranslate(b, phys);
            for (unsigned i = 0; i < 4; ++i) {
                if (phys[i] >= kDeviceBlocks || m_dev[i] == nullptr) continue;
                for (std::uint32_t p = 0; p < kDevicePages; ++p)
                    if (data[p] && !m_dev[i]->pageErased(phys[i], p)) ++placed[i];
            }
        }
    } catch (const HostErrorAbort&) {
        return;  // a scheme that cannot translate here gives no count
    }
    if (h.errors().size() != errorsBefore) return;
    for (unsigned i = 0; i < 4; ++i) {
        SocketOutcome& so = m_out.sockets[i];
        if (!so.fitted) continue;
        so.placedKnown = true;
        so.imageDataPages = dataPages;
        so.imagePagesPlaced = placed[i];
    }
}

void Session::warnMisspelledSettings() {
    const auto asked = host().settingQueries();
    const std::set<std::string> read(asked.begin(), asked.end());
    std::vector<std::string> known(read.begin(), read.end());
    for (const auto& d : deviceSettings()) known.emplace_back(d.name);
    for (const auto& t : textSettings()) known.emplace_back(t.name);
    const auto check = [&](const std::string& name, const std::string& shown) {
        if (read.count(name)) return;
        const auto near = nearestSettingName(name, known);
        if (!near) return;
        const std::string w = "the setting \"" + name + "\" = " + shown +
                              " was not read when the engine and the scheme initialised; did you mean \"" + *near + "\"?";
        m_early.insert(name);
        m_out.warnings.push_back(w);
        if (!m_job.quiet) m_log << "nandprog: warning: " << w << '\n';
    };
    for (const auto& [name, value] : m_job.settings) check(name, value);
    for (const auto& [name, text] : m_job.texts) check(name, "\"" + text + "\"");
}

void Session::finish(bool initialized) {
    sim::SimHost& h = host();
    h.onSysEventCheck = nullptr;
    // A setting the job gave that nothing read had no effect: say so.
    if (initialized) {
        const auto asked = h.settingQueries();
        const std::set<std::string> read(asked.begin(), asked.end());
        for (const auto& [name, value] : m_job.settings)
            if (!read.count(name) && !m_early.count(name))
                m_out.warnings.push_back("the setting \"" + name + "\" = " + value +
                                         " was never read by the engine or the scheme");
        for (const auto& [name, text] : m_job.texts)
            if (!read.count(name) && !m_early.count(name))
                m_out.warnings.push_back("the setting \"" + name + "\" = \"" + text +
                                         "\" was never read by the engine or the scheme");
    }
    // A setting read as the other kind than the job gave it was missing to its reader.
    for (const auto& name : h.settingsAskedAsText())
        if (m_job.setting(name))
            m_out.errors.push_back("the setting \"" + name +
                                   "\" is read as a text, and the job gives a number (give it in quotes)");
    for (const auto& name : h.settingsAskedAsNumber())
        if (m_job.text(name))
            m_out.errors.push_back("the setting \"" + name + "\" is read as a number, and the job gives a text");
    for (unsigned i = 0; i < 4; ++i) {
        if (m_dev[i] == nullptr) continue;
        auto& so = m_out.sockets[i];
        so.factoryBad = m_dev[i]->factoryBadBlocks();
        std::sort(so.factoryBad.begin(), so.factoryBad.end());
        so.pagesProgrammed = m_dev[i]->counters().pagePrograms;
        so.blockMap = blockMap(*m_dev[i], so.badFound);
        for (const auto& hz : m_dev[i]->hazards())
            m_out.hazards.push_back("socket " + std::to_string(i) + ": " + sim::toString(hz.kind) + " (" + hz.what + ")");
    }
    if (!m_job.dumpDir.empty()) {
        try {
            for (unsigned i = 0; i < 4; ++i)
                if (m_dev[i] != nullptr && ((m_job.dumpSockets >> i) & 1))
                    dumpSocket(*m_dev[i], m_job.dumpDir, i, m_job.dumpFirstBlock, m_job.dumpBlockCount);
        } catch (const std::exception& e) {
            m_out.dumpError = e.what();
        }
    }
    // The data path that ran, as the FPGA's counters show it: decided only where a
    // device operation ran.
    if (std::any_of(m_out.ops.begin(), m_out.ops.end(), [](const OpOutcome& op) { return !op.path.empty(); }))
        m_out.path = dataPath(m_programmer->fpga().sequencerCounters(), {});
    for (const auto& hz : m_programmer->fpga().hazards()) m_out.hazards.push_back("FPGA: " + hz);
    m_out.deviceNs = sim::VirtualClock::nowNs() - m_clockStart;
    m_out.hostSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_hostStart).count();
}

}  // namespace nandprog
