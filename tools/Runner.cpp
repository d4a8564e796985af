#include "Runner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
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
#include "SimProgrammer.h"
#include "StdNand.h"
#include "VirtualClock.h"
#include "ose/DebugText.h"

namespace nandprog {

namespace {

constexpr std::uint32_t kPageBytes = kDevicePageBytes;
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

/// The code of the operation the host names (CurOpPtrGet) while it runs `op`.
std::uint32_t hostOpCode(Op op) {
    switch (op) {
        case Op::IdCheck: return AlgorithmTypes::IDCHECK;
        case Op::Erase: return AlgorithmTypes::ERASE;
        case Op::BlankCheck: return AlgorithmTypes::BLANKCHECK;
        case Op::Program: return AlgorithmTypes::PROGRAM;
        case Op::Verify: return AlgorithmTypes::VERIFY;
        case Op::Read: return AlgorithmTypes::READ;
        default: return AlgorithmTypes::NO_OP;
    }
}

std::vector<std::uint8_t> loadImage(const Job& job) {
    if (job.generateBlocks) return generateImage(*job.generateBlocks, job.seed);
    if (job.image.empty()) return {};
    std::ifstream f(job.image, std::ios::binary);
    const std::string where = job.imageWhere.empty() ? std::string("command line") : job.imageWhere;
    if (!f) throw JobError(where, 0, "cannot read the image '" + job.image + "'");
    std::vector<std::uint8_t> img((std::istreambuf_iterator<char>(f)), {});
    if (img.empty()) throw JobError(where, 0, "the image '" + job.image + "' is empty");
    if (img.size() > std::size_t(kDeviceBlocks) * kBlockBytes)
        throw JobError(where, 0, "the image '" + job.image + "' is larger than the device");
    // A short last block is padded with erased bytes.
    img.resize((img.size() + kBlockBytes - 1) / kBlockBytes * kBlockBytes, 0xFF);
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
            d.bits = 0x01;
            break;
        case FaultSpec::Kind::Busy: d.kind = sim::NandFault::Kind::NeverReady; break;
        case FaultSpec::Kind::WrongId: {
            d.kind = sim::NandFault::Kind::WrongId;
            const auto& ids = cfg.idBytes;
            d.bits = static_cast<std::uint16_t>((ids.empty() ? 0 : ids[f.column % ids.size()]) ^ 0x01);
            break;
        }
        case FaultSpec::Kind::Empty: break;
    }
    return d;
}

// Host settings are numbers where they parse as one, texts otherwise.
void applySetting(sim::SimHost& host, const std::string& name, const std::string& value) {
    host.setText(name, value);
    try {
        host.setValue(name, parseNumber(value));
    } catch (const std::invalid_argument&) {
    }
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
    job.ops = parseOps("powerup,idcheck,erase,blankcheck,program,verify,powerdown");
    job.sockets = 0x0F;
    // Each socket's bad blocks fall within the image's blocks, so that the block
    // maps show the image placed around them.
    for (unsigned s = 0; s < 4; ++s) job.bad[s] = drawBadBlocks(job.seed, s, 2 + s, *job.generateBlocks);
    job.set("Skip Last Free Space", "1");
    const int skip = schemeIdByName("Skip Bad Blocks");
    job.set("Bad block handling type", std::to_string(skip >= 0 ? skip : 0));
    return job;
}

JobOutcome runJob(const Job& job, std::ostream& log) {
    JobOutcome out;
    std::vector<std::uint8_t> image = loadImage(job);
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

    // The sockets and their devices.
    std::array<sim::NandDevice*, 4> dev{};
    for (unsigned i = 0; i < 4; ++i) {
        out.sockets[i].fitted = (job.sockets >> i) & 1;
        if (!out.sockets[i].fitted) {
            programmer.insert(i, nullptr);
            continue;
        }
        sim::NandConfig cfg;
        cfg.randomSeed = job.seed + i;
        for (std::size_t k = 0; k < job.badMark.size(); ++k) {
            const std::uint32_t column = cfg.geometry.mainUnits + job.badMark[k];
            if (k == 0)
                cfg.markColumn = column;
            else
                cfg.extraMarkColumns.push_back(column);
        }
        auto d = std::make_unique<sim::NandDevice>(cfg);
        std::set<std::uint32_t> bad;
        if (auto it = job.bad.find(i); it != job.bad.end()) bad.insert(it->second.begin(), it->second.end());
        if (auto it = job.randomBad.find(i); it != job.randomBad.end())
            for (auto b : drawBadBlocks(job.seed, i, it->second)) bad.insert(b);
        for (auto b : bad) d->setFactoryBad(b);
        for (const auto& f : job.faults) {
            if (f.socket != i) continue;
            if (f.kind == FaultSpec::Kind::Empty)
                d->setPresent(false);
            else
                d->inject(toDeviceFault(f, cfg));
        }
        d->expectHazards(true);  // reported in the summary instead
        dev[i] = d.get();
        programmer.insert(i, std::move(d));
    }
    host.setActiveMask(job.sockets);

    // The job's settings, image and selections, as the operator set them up.
    for (const auto& [name, value] : job.settings) applySetting(host, name, value);
    const std::uint32_t imageBlocks = static_cast<std::uint32_t>(image.size() / kBlockBytes);
    host.setImage(image);
    // The programmer's work space: schemes keep copies of image blocks there.
    host.setWorkSpaceSize(1u << 20);
    host.setJobInfo(18, std::to_string(image.size()));
    const bool programs = std::find(job.ops.begin(), job.ops.end(), Op::Program) != job.ops.end();
    host.setJobType(programs ? 1 : 0);
    for (std::uint32_t b = imageBlocks; b < kDeviceBlocks; ++b) host.select(1, b, false);

    std::vector<std::uint8_t> readBack;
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
        ImagePageInfo w = window(image);
        w.data_source = 4;
        return w;
    };

    std::size_t logShown = 0;
    auto flushLog = [&] {
        const auto lines = host.eventLog();
        for (; logShown < lines.size(); ++logShown)
            if (!job.quiet) log << lines[logShown] << (lines[logShown].empty() || lines[logShown].back() != '\n' ? "\n" : "");
    };

    // The adapter fitted: the module reads it from its device record.
    struct RecordsBack {
        ~RecordsBack() { SPA_34MS01G200_FBGA63::ResetRecords(); }
    } recordsBack;
    if (job.adapter) SPA_34MS01G200_FBGA63::DevParms.AdapterNum = *job.adapter;
    {
        tools::ModuleLoader loader(host);
        loader.load();
        KTAlgorithm* alg = loader.link();
        if (alg == nullptr) throw std::runtime_error("the module answered signal 3 without an algorithm object");
        auto* flash = FlashAlg64::FromFace(alg);
        auto run = [&](const char* name, auto&& call) {
            const std::uint64_t opStart = sim::VirtualClock::nowNs();
            struct OpTime {
                JobOutcome& o;
                const char* n;
                std::uint64_t t0;
                ~OpTime() { o.opDeviceNs.emplace_back(n, sim::VirtualClock::nowNs() - t0); }
            } opTime{out, name, opStart};
            int rc = 0;
            try {
                rc = call();
            } catch (const HostErrorAbort& e) {
                out.errors.push_back(std::string(name) + ": " + e.what());
                rc = -1;
            }
            out.opResults.emplace_back(name, rc);
            flushLog();
            return rc;
        };
        run("initialize", [&] {
            alg->Initialize();
            return 0;
        });
        const auto runVerify = [&] {
            host.setCurOp(AlgorithmTypes::VERIFY);
            run("verify", [&] {
                ImagePageInfo w = imageWindow();
                return flash->Verify(w);
            });
        };
        const bool verifyAfter = job.setting("Verify After Programming").value_or("0") == "1";
        const bool hasVerify = std::find(job.ops.begin(), job.ops.end(), Op::Verify) != job.ops.end();
        for (Op op : job.ops) {
            host.setCurOp(hostOpCode(op));
            switch (op) {
                case Op::PowerUp:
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
                    break;
                case Op::IdCheck: run("idcheck", [&] { return flash->IDCheck() ? 0 : 1; }); break;
                case Op::Erase: run("erase", [&] { return flash->Erase(); }); break;
                case Op::BlankCheck: run("blankcheck", [&] { return flash->BlankCheck(); }); break;
                case Op::Program:
                    if (image.empty()) {
                        out.errors.push_back("program: the job has no image");
                        break;
                    }
                    run("program", [&] {
                        ImagePageInfo w = imageWindow();
                        return flash->Program(w);
                    });
                    if (verifyAfter && !hasVerify) runVerify();
                    break;
                case Op::Verify:
                    if (image.empty()) {
                        out.errors.push_back("verify: the job has no image");
                        break;
                    }
                    runVerify();
                    break;
                case Op::Read:
                    readBack.assign(image.empty() ? std::size_t(kDeviceBlocks) * kBlockBytes : image.size(), 0xFF);
                    run("read", [&] {
                        ImagePageInfo w = window(readBack);
                        return flash->Read(w);
                    });
                    break;
                case Op::PowerDown:
                    run("powerdown", [&] {
                        flash->PowerDown();
                        return 0;
                    });
                    break;
            }
        }
        if (!loader.unlink()) out.errors.push_back("the module did not answer signal 4");
        flushLog();
    }

    // Per-socket results: the first failure report that names the socket.
    for (const auto& r : host.failReports())
        for (unsigned i = 0; i < 4; ++i)
            if (((r.mask >> i) & 1) && out.sockets[i].pass && out.sockets[i].fitted) {
                out.sockets[i].pass = false;
                out.sockets[i].failedOp = opCodeName(r.op);
                out.sockets[i].errorAddress = r.address;
            }
    for (const auto& e : host.errors())
        if (!e.thrown) out.errors.push_back("error " + std::to_string(e.code) + " at " + e.file + " line " +
                                            std::to_string(e.line) + (e.text ? ": " + *e.text : std::string()));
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
        for (unsigned i = 0; i < 4; ++i)
            if (dev[i] != nullptr) dumpSocket(*dev[i], job.dumpDir, i);
        if (!readBack.empty()) {
            std::ofstream f(std::filesystem::path(job.dumpDir) / "read.bin", std::ios::binary);
            f.write(reinterpret_cast<const char*>(readBack.data()), static_cast<std::streamsize>(readBack.size()));
        }
    }
    // The data path that ran, as the FPGA's counters show it.
    const sim::SequencerCounters& seq = programmer.fpga().sequencerCounters();
    out.path = seq.streamedBytes != 0 ? "Quick-Lance streaming"
               : (seq.programStarts + seq.compareStarts) != 0 ? "FPGA sequencer"
                                                               : "processor";
    for (const auto& h : programmer.fpga().hazards()) out.hazards.push_back("FPGA: " + h);
    out.deviceNs = sim::VirtualClock::nowNs() - clockStart;
    out.hostSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - hostStart).count();
    return out;
}

}  // namespace nandprog
