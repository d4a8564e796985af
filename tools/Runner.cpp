#include "Runner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>

#include "BadBlockMgr.h"
#include "FlashAlg64.h"
#include "ModuleLoader.h"
#include "SPA_34MS01G200_FBGA63.h"
#include "NandDevice.h"
#include "PageStore.h"
#include "Settings.h"
#include "SimProgrammer.h"
#include "StdNand.h"
#include "VirtualClock.h"
#include "ose/DebugText.h"

namespace nandprog {

namespace {

constexpr std::uint32_t kPageBytes = kDevicePageBytes;
constexpr std::uint32_t kMainBytes = 2048;
constexpr std::uint32_t kBlockBytes = kDevicePages * kPageBytes;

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

// The job's image, read once and shared from here on (the host, the windows and
// the devices' page store all use this one copy). Its size is checked before a
// byte is read.
std::shared_ptr<std::vector<std::uint8_t>> loadImage(const Job& job) {
    if (job.generateBlocks) return std::make_shared<std::vector<std::uint8_t>>(generateImage(*job.generateBlocks, job.seed));
    if (job.image.empty()) return std::make_shared<std::vector<std::uint8_t>>();
    const std::string where = job.imageWhere.empty() ? std::string("command line") : job.imageWhere;
    const std::string name = "the image '" + job.image + "'";
    std::error_code ec;
    if (std::filesystem::is_directory(job.image, ec)) throw JobError(where, 0, name + " is a folder");
    const std::uint64_t size = std::filesystem::file_size(job.image, ec);
    if (ec) throw JobError(where, 0, "cannot read " + name);
    if (size == 0) throw JobError(where, 0, name + " is empty");
    // The file's pages: with their spare areas, or data only (nandwrite's default).
    const std::uint64_t filePage = job.dataOnly ? kMainBytes : kPageBytes;
    if (size % filePage != 0 && !job.pad)
        throw JobError(where, 0, name + " is " + std::to_string(size) + " bytes, not a whole number of " +
                                     std::to_string(filePage) + "-byte pages (--pad fills the last one with 0xFF)");
    const std::uint64_t pages = (size + filePage - 1) / filePage;
    if (pages > std::uint64_t(kDeviceBlocks) * kDevicePages)
        throw JobError(where, 0, name + " is larger than the device (" + std::to_string(pages) + " pages of " +
                                     std::to_string(filePage) + " bytes, the device has " +
                                     std::to_string(kDeviceBlocks * kDevicePages) + ")");
    std::ifstream f(job.image, std::ios::binary);
    if (!f) throw JobError(where, 0, "cannot read " + name);
    // A short last block is filled with erased pages.
    const std::uint64_t blocks = (pages + kDevicePages - 1) / kDevicePages;
    auto img = std::make_shared<std::vector<std::uint8_t>>(blocks * kBlockBytes, 0xFF);
    if (!job.dataOnly) {
        f.read(reinterpret_cast<char*>(img->data()), static_cast<std::streamsize>(size));
    } else {
        for (std::uint64_t p = 0; p < pages && f; ++p)
            f.read(reinterpret_cast<char*>(img->data() + p * kPageBytes), kMainBytes);
        f.clear();  // the last page may be short
    }
    if (f.bad()) throw JobError(where, 0, "cannot read " + name);
    return img;
}

sim::NandFault toDeviceFault(const FaultSpec& f, const sim::NandConfig& cfg) {
    sim::NandFault d;
    d.block = f.block.value_or(sim::NandFault::kAny);
    d.page = f.page.value_or(sim::NandFault::kAny);
    d.column = f.column;
    switch (f.kind) {
        case FaultSpec::Kind::Program: d.kind = sim::NandFault::Kind::ProgramFail; break;
        case FaultSpec::Kind::Erase: d.kind = sim::NandFault::Kind::EraseFail; break;
        case FaultSpec::Kind::BitFlip:
            d.kind = sim::NandFault::Kind::BitFlip;
            d.bits = static_cast<std::uint16_t>((1u << std::min<std::uint32_t>(f.bits, 8)) - 1);
            break;
        case FaultSpec::Kind::Busy: d.kind = sim::NandFault::Kind::NeverReady; break;
        case FaultSpec::Kind::WrongId: {
            d.kind = sim::NandFault::Kind::WrongId;
            const auto& ids = cfg.idBytes;
            d.bits = static_cast<std::uint16_t>((ids.empty() ? 0 : ids[f.column % ids.size()]) ^ 0x01);
            break;
        }
        case FaultSpec::Kind::Empty:
        case FaultSpec::Kind::Stop: break;
    }
    return d;
}

// The device faults of one planted fault: a bit flip of more than eight bits goes
// on in the following bytes.
std::vector<sim::NandFault> toDeviceFaults(const FaultSpec& f, const sim::NandConfig& cfg) {
    std::vector<sim::NandFault> out{toDeviceFault(f, cfg)};
    if (f.kind != FaultSpec::Kind::BitFlip) return out;
    for (std::uint32_t left = f.bits > 8 ? f.bits - 8 : 0, col = f.column + 1; left > 0; ++col) {
        sim::NandFault more = out.front();
        more.column = col;
        more.bits = static_cast<std::uint16_t>((1u << std::min<std::uint32_t>(left, 8)) - 1);
        out.push_back(more);
        left -= std::min<std::uint32_t>(left, 8);
    }
    return out;
}

}  // namespace

int schemeIdByName(const std::string& displayName) {
    for (int id = 0; id < 1024; ++id) {
        BadBlockMgr::BBSchemeQuery q = nullptr;
        if (!BadBlockMgr::GetBBSchemeCallBack(id, &q) || q == nullptr) continue;
        const char* name = nullptr;
        if (BadBlockMgr::BBSchemeGetName(q, &name) && name != nullptr && displayName == name) return id;
    }
    return -1;
}

std::string listSchemes() {
    std::ostringstream s;
    int n = 0;
    for (int id = 0; id < 1024; ++id) {
        BadBlockMgr::BBSchemeQuery q = nullptr;
        if (!BadBlockMgr::GetBBSchemeCallBack(id, &q) || q == nullptr) continue;
        const char* name = nullptr;
        BadBlockMgr::BBSchemeGetName(q, &name);
        char line[160];
        std::snprintf(line, sizeof line, "%5d  %s\n", id, name ? name : "(no name)");
        s << line;
        ++n;
    }
    s << n << " schemes registered (the ID is the value of \"Bad block handling type\")\n";
    return s.str();
}

Job demoJob() {
    Job job;
    job.source = "built-in demo";
    job.generateBlocks = 64;
    job.seed = 2026;
    job.ops = parseOps("idcheck,erase,blankcheck,program,verify");
    job.sockets = 0x0F;
    // Each socket's bad blocks fall within the image's blocks, so that the block
    // maps show the image placed around them.
    for (unsigned s = 0; s < 4; ++s) job.randomBad[s] = 2 + s;
    job.randomBadSpan = *job.generateBlocks;
    const int skip = schemeIdByName("Skip Bad Blocks");
    job.set("Bad block handling type", std::to_string(skip >= 0 ? skip : 0));
    return job;
}

namespace {

// The dump and load folders are checked before the job runs: a job whose results
// cannot be written, or whose devices cannot be read, is a bad job.
void checkFolders(const Job& job) {
    std::error_code ec;
    if (!job.dumpDir.empty()) {
        if (std::filesystem::exists(job.dumpDir, ec) && !std::filesystem::is_directory(job.dumpDir, ec))
            throw JobError("dump", 0, "'" + job.dumpDir + "' exists and is not a folder");
        std::filesystem::create_directories(job.dumpDir, ec);
        if (ec) throw JobError("dump", 0, "cannot create the folder '" + job.dumpDir + "': " + ec.message());
    }
    if (!job.loadDir.empty()) {
        if (!std::filesystem::is_directory(job.loadDir, ec))
            throw JobError("load", 0, "'" + job.loadDir + "' is not a folder of an earlier dump");
        for (unsigned i = 0; i < 4; ++i) {
            if (!((job.sockets >> i) & 1) || !((job.loadSockets >> i) & 1)) continue;
            const auto bin = std::filesystem::path(job.loadDir) / ("socket" + std::to_string(i) + ".bin");
            if (!std::filesystem::is_regular_file(bin, ec))
                throw JobError("load", 0, "'" + bin.string() + "' is missing (socket " + std::to_string(i) +
                                              " holds a device)");
        }
    }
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

// The blocks an operation has done on `dev`, from the device's counters since it began.
std::uint64_t blocksDone(const std::string& op, const sim::NandCounters& now, const sim::NandCounters& start) {
    if (op == "erase") return now.blockErases - start.blockErases;
    if (op == "program") return (now.pagePrograms - start.pagePrograms) / kDevicePages;
    return (now.pageReads - start.pageReads) / kDevicePages;
}

}  // namespace

JobOutcome runJob(const Job& job, std::ostream& log) {
    JobOutcome out;
    const bool programs = hasOp(job, Op::Program);
    const bool verifies = hasOp(job, Op::Verify);
    const std::shared_ptr<std::vector<std::uint8_t>> image = loadImage(job);
    if ((programs || verifies) && image->empty())
        throw JobError(job.source.empty() ? std::string("command line") : job.source, 0,
                       std::string("the job ") + (programs ? "programs" : "verifies") +
                           " but names no image (image = FILE or generate = BLOCKS)");
    checkFolders(job);
    const auto hostStart = std::chrono::steady_clock::now();
    const std::uint64_t clockStart = sim::VirtualClock::nowNs();

    sim::SimProgrammer::Options options;
    options.fittedSockets = 0;  // the job's own devices go in below
    options.activeSockets = job.sockets;
    options.fpga.version = job.fpga.version;
    options.fpga.revision = job.fpga.revision;
    sim::SimProgrammer programmer(options);
    programmer.fpga().expectHazards(true);  // reported in the summary instead
    sim::SimHost& host = programmer.host();
    host.setErrorMode(sim::SimHost::ErrorMode::Throw);
    host.setReportPolicy(sim::SimHost::ReportPolicy::DropFailing);

    // The devices share one page store that knows the image's pages: a page that
    // several sockets hold, or that the image holds, is in memory once.
    auto store = std::make_shared<sim::PageStore>(kPageBytes);
    store->adopt(image);
    std::array<sim::NandDevice*, 4> dev{};
    for (unsigned i = 0; i < 4; ++i) {
        out.sockets[i].fitted = (job.sockets >> i) & 1;
        if (!out.sockets[i].fitted) {
            programmer.insert(i, nullptr);
            continue;
        }
        sim::NandConfig cfg;
        cfg.randomSeed = job.seed + i;
        if (job.badZeroPages) cfg.markForm = sim::BadMarkForm::ZeroPages;
        for (std::size_t k = 0; k < job.badMark.size(); ++k) {
            const std::uint32_t column = cfg.geometry.mainUnits + job.badMark[k];
            if (k == 0)
                cfg.markColumn = column;
            else
                cfg.extraMarkColumns.push_back(column);
        }
        cfg.wearLimit = job.wear;
        cfg.flipRate = job.flipRate;
        auto d = std::make_unique<sim::NandDevice>(cfg);
        d->shareStore(store);
        if (!job.loadDir.empty() && ((job.loadSockets >> i) & 1)) {
            try {
                loadSocket(*d, job.loadDir, i);
            } catch (const std::runtime_error& e) {
                throw JobError("load", 0, e.what());
            }
        }
        std::set<std::uint32_t> bad;
        if (auto it = job.bad.find(i); it != job.bad.end()) bad.insert(it->second.begin(), it->second.end());
        if (auto it = job.randomBad.find(i); it != job.randomBad.end())
            for (auto b : drawBadBlocks(job.seed, i, it->second, job.randomBadSpan.value_or(kDeviceBlocks))) bad.insert(b);
        for (auto b : bad) d->setFactoryBad(b);
        for (const auto& f : job.faults) {
            if (f.socket != i) continue;
            if (f.kind == FaultSpec::Kind::Empty)
                d->setPresent(false);
            else
                for (const auto& df : toDeviceFaults(f, cfg)) d->inject(df);
        }
        d->expectHazards(true);  // reported in the summary instead
        dev[i] = d.get();
        programmer.insert(i, std::move(d));
    }
    host.setActiveMask(job.sockets);

    // The settings as the host's database gives them, then the job's.
    for (const auto& d : deviceSettings())
        if (d.value) host.setValue(d.name, *d.value);
    for (const auto& [name, value] : job.settings) host.setValue(name, parseNumber(value));
    for (const auto& [name, text] : job.texts) host.setText(name, text);
    const auto settingValue = [&](const char* name) -> std::uint32_t {
        if (auto v = job.setting(name)) return parseNumber(*v);
        for (const auto& d : deviceSettings())
            if (d.name == std::string(name)) return d.value.value_or(0);
        return 0;
    };
    if (job.stopAfter) host.stopAfter(static_cast<int>(*job.stopAfter));

    // The image and the selections, as the operator set them up.
    const std::uint32_t imageBlocks = static_cast<std::uint32_t>(image->size() / kBlockBytes);
    host.shareImage(image);
    // The programmer's work space: schemes keep copies of image blocks there.
    host.setWorkSpaceSize(1u << 20);
    host.setJobInfo(18, std::to_string(image->size()));
    host.setJobType(programs ? 1 : 0);
    for (std::uint32_t b = imageBlocks; b < kDeviceBlocks; ++b) host.select(1, b, false);

    auto window = [&](std::vector<std::uint8_t>& buf) {
        ImagePageInfo w{};
        w.beg_data_p = buf.data();
        w.end_data_p = buf.data() + buf.size() - 1;
        w.setBegAddr(0);
        w.beg_sector = 0;
        w.num_sectors = static_cast<std::uint32_t>(buf.size() / kBlockBytes);
        w.data_source = 1;
        w.stream_pos = 0;
        return w;
    };
    // The host holds the image in its mass storage too: program and verify may stream it.
    auto imageWindow = [&] {
        ImagePageInfo w = window(*image);
        w.data_source = 4;
        return w;
    };
    // A real host's window covers the device: the blocks past the image's end
    // that the scheme selected (its tables) are in it, as erased bytes, in a
    // second window after the image's; the blocks between are not selected and
    // stay erased.
    std::vector<std::uint8_t> tail;
    const std::uint32_t imageEnd = static_cast<std::uint32_t>((image->size() + kBlockBytes - 1) / kBlockBytes);
    auto overWindows = [&](const std::function<int(ImagePageInfo&)>& op) {
        ImagePageInfo w = imageWindow();
        int rc = op(w);
        std::uint32_t end = imageEnd;
        for (std::uint32_t b = imageEnd; b < kDeviceBlocks; ++b)
            if (host.selected(1, b)) end = b + 1;
        if (rc != 0 || end == imageEnd || image->empty()) return rc;
        tail.assign(std::size_t(end - imageEnd) * kBlockBytes, 0xFF);
        ImagePageInfo t = window(tail);
        t.setBegAddr(std::uint64_t(imageEnd) * kBlockBytes);
        t.beg_sector = imageEnd;
        return op(t);
    };

    std::size_t logShown = 0;
    auto flushLog = [&] {
        const auto lines = host.eventLog();
        for (; logShown < lines.size(); ++logShown)
            if (!job.quiet) log << lines[logShown] << (lines[logShown].empty() || lines[logShown].back() != '\n' ? "\n" : "");
    };

    // Progress on the standard error stream, once the job has run for a second.
    struct Progress {
        std::string op;
        std::uint32_t blocks = 0;
        int socket = -1;  // the socket whose counters measure it
        std::uint8_t sockets = 0;  // the sockets it runs on
        sim::NandCounters start;
        std::chrono::steady_clock::time_point last{};
        bool shown = false;
    } progress;
    const auto showProgress = [&](bool last) {
        if (progress.socket < 0 || progress.blocks == 0 || dev[progress.socket] == nullptr) return;
        const auto now = std::chrono::steady_clock::now();
        if (!last && (now - hostStart < std::chrono::seconds(1) || now - progress.last < std::chrono::milliseconds(100)))
            return;
        if (last && !progress.shown) return;
        progress.last = now;
        progress.shown = true;
        const std::uint64_t done =
            std::min<std::uint64_t>(blocksDone(progress.op, dev[progress.socket]->counters(), progress.start), progress.blocks);
        // Failed: in an earlier operation, or dropped by the engine in this one. A
        // socket this operation leaves out (a read takes one socket at a time) runs on.
        unsigned failed = 0, active = 0;
        const std::uint8_t mask = host.activeMask();
        for (unsigned i = 0; i < 4; ++i) {
            if (!out.sockets[i].fitted) continue;
            const bool dropped = ((progress.sockets >> i) & 1) && !((mask >> i) & 1);
            (!out.sockets[i].pass || dropped) ? ++failed : ++active;
        }
        std::fprintf(stderr, "\r%-10s %3u%% of %u blocks, sockets: %u running, %u failed%s", progress.op.c_str(),
                     static_cast<unsigned>(last ? 100 : done * 100 / progress.blocks), progress.blocks, active, failed,
                     last ? "\n" : "");
        std::fflush(stderr);
    };
    if (job.progress) host.onSysEventCheck = [&] { showProgress(false); };

    // Failure reports and errors raised while an operation ran belong to it.
    const auto attribute = [&](const std::string& name, std::size_t reportsBefore, std::size_t errorsBefore,
                               std::size_t logBefore, int rc, std::uint8_t activeAtStart) {
        const auto reports = host.failReports();
        const auto lines = host.eventLog();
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
                SocketOutcome& so = out.sockets[i];
                if (!((reports[k].mask >> i) & 1) || !so.fitted || !so.pass) continue;
                so.pass = false;
                so.failedOp = name;
                so.reportOp = static_cast<int>(reports[k].op);
                so.errorAddress = reports[k].address;
                // An address is shown where it means something, or where the report
                // gives one that is not 0 (a scheme's refusal may name the block).
                so.hasAddress = !addressMeaning(so.reportOp, so.errorAddress, name).empty() || so.errorAddress != 0;
                const std::string reason = postedBefore(reports[k]);
                if (!so.hasAddress)
                    so.failure = name == "powerdown" ? "its bad blocks changed during the job, or a re-scan failed"
                                                     : std::string("its device was refused (") + opCodeName(reports[k].op) +
                                                           " failure report)";
                // A refusal (no device operation ran) says why where the scheme said it.
                const bool refusal = name == "initialize" || name == "powerup" || name == "powerdown";
                if (refusal && !reason.empty()) so.failure += (so.failure.empty() ? "" : ": ") + reason;
            }
        std::string problem;
        const auto errors = host.errors();
        for (std::size_t k = errorsBefore; k < errors.size(); ++k) {
            const auto& e = errors[k];
            if (e.handled) continue;  // the algorithm caught it itself: no failure of the job
            const std::string text = "error " + std::to_string(e.code) + " at " + e.file + " line " +
                                     std::to_string(e.line) + (e.text ? ": " + *e.text : std::string());
            out.errors.push_back(name + ": " + text);
            if (problem.empty()) problem = text;
        }
        if (problem.empty() && rc != 0 && !(rc == 1 && job.stopAfter)) problem = name + " answered " + std::to_string(rc);
        if (rc == 1 && job.stopAfter && host.sysEventChecks() > *job.stopAfter)
            problem = "stopped at the operator's request";
        // An operation that failed as a whole fails every socket it ran on.
        if (!problem.empty() && name != "initialize")
            for (unsigned i = 0; i < 4; ++i) {
                SocketOutcome& so = out.sockets[i];
                if (!((activeAtStart >> i) & 1) || !so.fitted || !so.pass) continue;
                so.pass = false;
                so.failedOp = name;
                so.failure = problem;
            }
        return problem;
    };

    // The adapter fitted: the module reads it from its device record.
    struct RecordsBack {
        ~RecordsBack() { SPA_34MS01G200_FBGA63::ResetRecords(); }
    } recordsBack;
    if (job.adapter) SPA_34MS01G200_FBGA63::DevParms.AdapterNum = *job.adapter;
    bool initialized = false;
    {
        tools::ModuleLoader loader(host);
        loader.load();
        KTAlgorithm* alg = loader.link();
        if (alg == nullptr) throw std::runtime_error("the module answered signal 3 without an algorithm object");
        auto* flash = FlashAlg64::FromFace(alg);
        const bool verifyAfter = settingValue("Verify After Programming") == 1;
        // One host call: its device time, its result, what it failed.
        auto run = [&](const std::string& name, auto&& call) {
            OpOutcome op;
            op.name = name;
            op.sockets = host.activeMask();
            const bool deviceOp = name != "initialize" && name != "powerup" && name != "powerdown";
            if (deviceOp)
                for (unsigned i = 0; i < 4; ++i)
                    if ((op.sockets >> i) & 1) out.sockets[i].ran = true;
            progress.op = name;
            progress.blocks = opBlocks(name, imageBlocks);
            progress.socket = -1;
            progress.sockets = op.sockets;
            for (unsigned i = 0; i < 4 && progress.socket < 0; ++i)
                if (((op.sockets >> i) & 1) && dev[i] != nullptr) progress.socket = static_cast<int>(i);
            if (progress.socket >= 0) progress.start = dev[progress.socket]->counters();
            progress.shown = false;
            host.setCurOp(hostOpCode(name));
            const std::size_t reportsBefore = host.failReports().size(), errorsBefore = host.errors().size(),
                              logBefore = host.eventLog().size();
            std::uint64_t readsBefore = 0;
            for (unsigned i = 0; i < 4; ++i)
                if (((op.sockets >> i) & 1) && dev[i] != nullptr) readsBefore += dev[i]->counters().pageReads;
            const std::uint64_t t0 = sim::VirtualClock::nowNs();
            const sim::SequencerCounters seqBefore = programmer.fpga().sequencerCounters();
            int rc = 0;
            try {
                rc = call();
            } catch (const HostErrorAbort&) {
                rc = -1;  // the error itself is in the host's record
            }
            op.deviceNs = sim::VirtualClock::nowNs() - t0;
            if (deviceOp) op.path = dataPath(programmer.fpga().sequencerCounters(), seqBefore);
            op.result = rc;
            if (name == "verify") {
                // The engine says which pages it left out because the program
                // compared them; a verify that read no page compared none.
                if (auto* nand = dynamic_cast<StdNand*>(flash)) op.note = nand->VerifyNoteGet();
                std::uint64_t reads = 0;
                for (unsigned i = 0; i < 4; ++i)
                    if (((op.sockets >> i) & 1) && dev[i] != nullptr) reads += dev[i]->counters().pageReads;
                if (rc == 0 && reads == readsBefore) {
                    op.path.clear();
                    if (op.note.empty()) op.note = "compared no page";
                }
            }
            showProgress(true);
            flushLog();
            out.ops.push_back(op);
            return attribute(name, reportsBefore, errorsBefore, logBefore, rc, op.sockets);
        };
        const std::string initProblem = run("initialize", [&] {
            alg->Initialize();
            return 0;
        });
        initialized = initProblem.empty();
        if (!initialized) {
            for (auto& so : out.sockets)
                if (so.fitted) so.notRun = "the initialisation failed (" + initProblem + ")";
        } else {
            // The host's sequence: power up, the job's device operations in their
            // order, power down. The job stops when every socket has failed or the
            // operator asked to stop; the devices are powered down in any case.
            const auto stopNow = [&](const std::string& after) {
                std::uint8_t alive = 0;
                for (unsigned i = 0; i < 4; ++i)
                    if (out.sockets[i].fitted && out.sockets[i].pass) alive |= std::uint8_t(1u << i);
                if (job.stopAfter && host.sysEventChecks() > *job.stopAfter) {
                    out.stopped = "the operator asked to stop (during " + after + ")";
                    return true;
                }
                if ((host.activeMask() & alive) == 0) {
                    out.stopped = "every socket failed (after " + after + ")";
                    return true;
                }
                return false;
            };
            run("powerup", [&] {
                flash->PowerUp();
                return 0;
            });
            // The bad blocks the algorithm found, as its scheme lists them.
            if (auto* nand = dynamic_cast<StdNand*>(flash); nand && nand->BBMgrGet())
                for (unsigned i = 0; i < 4; ++i) {
                    std::uint32_t* table = nullptr;
                    const std::uint32_t n = nand->BBMgrGet()->GetBadBlockTable(i, &table);
                    out.sockets[i].badFound.assign(table, table ? table + n : table);
                }
            std::vector<std::uint8_t> readBack;
            bool stop = stopNow("powerup");
            for (Op op : job.ops) {
                if (stop) break;
                switch (op) {
                    case Op::PowerUp:
                    case Op::PowerDown: continue;  // the host runs them in any case
                    case Op::IdCheck: run("idcheck", [&] { return flash->IDCheck() ? 0 : 1; }); break;
                    case Op::Erase: run("erase", [&] { return flash->Erase(); }); break;
                    case Op::BlankCheck: run("blankcheck", [&] { return flash->BlankCheck(); }); break;
                    case Op::Program:
                        run("program", [&] { return overWindows([&](ImagePageInfo& w) { return flash->Program(w); }); });
                        if (verifyAfter && !verifies && !stopNow("program"))
                            run("verify", [&] { return overWindows([&](ImagePageInfo& w) { return flash->Verify(w); }); });
                        break;
                    case Op::Verify:
                        run("verify", [&] { return overWindows([&](ImagePageInfo& w) { return flash->Verify(w); }); });
                        break;
                    case Op::Read: {
                        // The programmer reads one socket at a time: each active
                        // socket alone, into a file of its own.
                        const std::uint8_t active = host.activeMask();
                        readBack.assign(image->empty() ? std::size_t(kDeviceBlocks) * kBlockBytes : image->size(), 0xFF);
                        bool firstRead = true;
                        for (unsigned i = 0; i < 4 && !stop; ++i) {
                            if (!((active >> i) & 1)) continue;
                            std::fill(readBack.begin(), readBack.end(), 0xFF);
                            host.setActiveMask(static_cast<std::uint8_t>(1u << i));
                            run("read", [&] {
                                ImagePageInfo w = window(readBack);
                                return flash->Read(w);
                            });
                            // readI.bin per socket; read.bin is the first socket's read.
                            if (!job.dumpDir.empty() && out.sockets[i].pass)
                                for (const std::string& name :
                                     {"read" + std::to_string(i) + ".bin", std::string(firstRead ? "read.bin" : "")}) {
                                    if (name.empty()) continue;
                                    const auto file = std::filesystem::path(job.dumpDir) / name;
                                    std::ofstream f(file, std::ios::binary | std::ios::trunc);
                                    f.write(reinterpret_cast<const char*>(readBack.data()),
                                            static_cast<std::streamsize>(readBack.size()));
                                    if (!f) out.dumpError = file.string() + ": write failed";
                                }
                            firstRead = false;
                            std::uint8_t back = 0;
                            for (unsigned k = 0; k < 4; ++k)
                                if (((active >> k) & 1) && out.sockets[k].pass) back |= std::uint8_t(1u << k);
                            host.setActiveMask(back);
                            if (job.stopAfter && host.sysEventChecks() > *job.stopAfter) stop = true;
                        }
                        break;
                    }
                }
                stop = stop || stopNow(opName(op));
            }
            run("powerdown", [&] {
                flash->PowerDown();
                return 0;
            });
        }
        if (!loader.unlink()) out.errors.push_back("the module did not answer signal 4");
        flushLog();
    }
    host.onSysEventCheck = nullptr;

    // A setting the job gave that nothing read had no effect: say so.
    if (initialized) {
        const auto asked = host.settingQueries();
        const std::set<std::string> read(asked.begin(), asked.end());
        for (const auto& [name, value] : job.settings)
            if (!read.count(name))
                out.warnings.push_back("the setting \"" + name + "\" = " + value +
                                       " was never read by the engine or the scheme");
        for (const auto& [name, text] : job.texts)
            if (!read.count(name))
                out.warnings.push_back("the setting \"" + name + "\" = \"" + text +
                                       "\" was never read by the engine or the scheme");
    }
    // A setting read as the other kind than the job gave it was missing to its reader.
    for (const auto& name : host.settingsAskedAsText())
        if (job.setting(name))
            out.errors.push_back("the setting \"" + name + "\" is read as a text, and the job gives a number (give it in quotes)");
    for (const auto& name : host.settingsAskedAsNumber())
        if (job.text(name))
            out.errors.push_back("the setting \"" + name + "\" is read as a number, and the job gives a text");
    for (unsigned i = 0; i < 4; ++i) {
        if (dev[i] == nullptr) continue;
        auto& so = out.sockets[i];
        so.factoryBad = dev[i]->factoryBadBlocks();
        std::sort(so.factoryBad.begin(), so.factoryBad.end());
        so.pagesProgrammed = dev[i]->counters().pagePrograms;
        so.blockMap = blockMap(*dev[i], so.badFound);
        for (const auto& h : dev[i]->hazards())
            out.hazards.push_back("socket " + std::to_string(i) + ": " + sim::toString(h.kind) + " (" + h.what + ")");
    }
    if (!job.dumpDir.empty()) {
        try {
            for (unsigned i = 0; i < 4; ++i)
                if (dev[i] != nullptr && ((job.dumpSockets >> i) & 1))
                    dumpSocket(*dev[i], job.dumpDir, i, job.dumpFirstBlock, job.dumpBlockCount);
        } catch (const std::exception& e) {
            out.dumpError = e.what();
        }
    }
    // The data path that ran, as the FPGA's counters show it: decided only where a
    // device operation ran.
    if (std::any_of(out.ops.begin(), out.ops.end(), [](const OpOutcome& op) { return !op.path.empty(); }))
        out.path = dataPath(programmer.fpga().sequencerCounters(), {});
    for (const auto& h : programmer.fpga().hazards()) out.hazards.push_back("FPGA: " + h);
    out.deviceNs = sim::VirtualClock::nowNs() - clockStart;
    out.hostSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - hostStart).count();
    return out;
}


}  // namespace nandprog
