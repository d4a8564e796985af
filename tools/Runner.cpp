#include "Runner.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "BadBlockMgr.h"
#include "DeviceFiles.h"
#include "FlashAlg64.h"
#include "ModuleLoader.h"
#include "SPA_34MS01G200_FBGA63.h"
#include "Session.h"

namespace nandprog {

// Tries IDs 0 to 1023 in turn and returns the first whose name matches exactly; a scheme
// registered under a higher ID is not found.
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

bool hasOp(const Job& job, Op op) { return std::find(job.ops.begin(), job.ops.end(), op) != job.ops.end(); }

// What makes a job bad before it runs: an image it needs and does not name, the
// folders it cannot write or read.
void checkJob(const Job& job, const std::vector<std::uint8_t>& image) {
    const bool programs = hasOp(job, Op::Program), verifies = hasOp(job, Op::Verify);
    if ((programs || verifies) && image.empty())
        throw JobError(job.source.empty() ? std::string("command line") : job.source, 0,
                       std::string("the job ") + (programs ? "programs" : "verifies") +
                           " but names no image (image = FILE or generate = BLOCKS)");
    // The engine reads the maker and device bytes of the identifier and the
    // extra bytes "extra ID: check extra IDs" asks for (1 to 10): a wrong byte
    // past those is never read, and a fault that cannot act is a bad fault.
    std::uint32_t extra = 0;
    if (const auto v = job.setting("extra ID: check extra IDs")) {
        try {
            extra = parseNumber(*v);
        } catch (const std::exception&) {
            extra = 0;
        }
        if (extra > 10) extra = 0;
    }
    for (const auto& f : job.faults)
        if (f.kind == FaultSpec::Kind::WrongId && f.column >= 2 + extra)
            throw JobError(job.source.empty() ? std::string("command line") : job.source, 0,
                           "fault '" + f.text + "': the engine reads identifier bytes 0 to " +
                               std::to_string(1 + extra) + " (with \"extra ID: check extra IDs\" = " +
                               std::to_string(extra) + "); byte " + std::to_string(f.column) + " is never read");
    checkFolders(job);
}

// The programmer reads one socket at a time: each active socket alone, into a
// file of its own. Answers true when the operator asked to stop.
bool readEachSocket(Session& s, FlashAlg64& flash, const Job& job, JobOutcome& out,
                    const std::vector<std::uint8_t>& image) {
    sim::SimHost& host = s.host();
    const std::uint8_t active = host.activeMask();
    std::vector<std::uint8_t> data(image.empty() ? std::size_t(kDeviceBlocks) * kDevicePages * kDevicePageBytes
                                                 : image.size(),
                                   0xFF);
    bool first = true;
    for (unsigned i = 0; i < 4; ++i) {
        if (!((active >> i) & 1)) continue;
        std::fill(data.begin(), data.end(), 0xFF);
        host.setActiveMask(static_cast<std::uint8_t>(1u << i));
        s.call("read", [&] {
            ImagePageInfo w = s.window(data);
            return flash.Read(w);
        });
        if (!job.dumpDir.empty() && out.sockets[i].pass)
            if (std::string problem = writeRead(data, job.dumpDir, i, first); !problem.empty()) out.dumpError = problem;
        first = false;
        std::uint8_t back = 0;
        for (unsigned k = 0; k < 4; ++k)
            if (((active >> k) & 1) && out.sockets[k].pass) back |= std::uint8_t(1u << k);
        host.setActiveMask(back);
        if (s.stopRequested()) return true;
    }
    return false;
}

// The host's sequence after a good initialisation: power up, the job's device
// operations in their order, power down. The job stops when every socket has
// failed or the operator asked to stop; the devices are powered down in any case.
void runDeviceOperations(Session& s, FlashAlg64& flash, const Job& job, JobOutcome& out,
                         const std::vector<std::uint8_t>& image) {
    const bool verifyAfter = s.setting("Verify After Programming") == 1;
    // A real host's window covers the device: the blocks past the image's end
    // that the scheme selected (its tables) are in it, as erased bytes, in a
    // second window after the image's; the blocks between are not selected and
    // stay erased.
    std::vector<std::uint8_t> tail;
    const std::uint32_t imageEnd = s.imageBlocks();
    const auto overWindows = [&](const std::function<int(ImagePageInfo&)>& op) {
        ImagePageInfo w = s.imageWindow();
        const int rc = op(w);
        std::uint32_t end = imageEnd;
        for (std::uint32_t b = imageEnd; b < kDeviceBlocks; ++b)
            if (s.host().selected(1, b)) end = b + 1;
        if (rc != 0 || end == imageEnd || image.empty()) return rc;
        tail.assign(std::size_t(end - imageEnd) * kDevicePages * kDevicePageBytes, 0xFF);
        ImagePageInfo t = s.window(tail);
        t.setBegAddr(std::uint64_t(imageEnd) * kDevicePages * kDevicePageBytes);
        t.beg_sector = imageEnd;
        return op(t);
    };
    const auto program = [&] { return overWindows([&](ImagePageInfo& w) { return flash.Program(w); }); };
    const auto verify = [&] { return overWindows([&](ImagePageInfo& w) { return flash.Verify(w); }); };
    s.call("powerup", [&] {
        flash.PowerUp();
        return 0;
    });
    s.takeFoundBadBlocks(flash);
    bool stop = s.stopNow("powerup");
    for (Op op : job.ops) {
        if (stop) break;
        switch (op) {
            case Op::PowerUp:
            case Op::PowerDown: continue;  // the host runs them in any case
            case Op::IdCheck: s.call("idcheck", [&] { return flash.IDCheck() ? 0 : 1; }); break;
            case Op::Erase: s.call("erase", [&] { return flash.Erase(); }); break;
            case Op::BlankCheck: s.call("blankcheck", [&] { return flash.BlankCheck(); }); break;
            case Op::Program:
                s.call("program", program);
                s.countPlacedImagePages();
                // The firmware verifies after the program when the setting asks and the job does not.
                if (verifyAfter && !hasOp(job, Op::Verify) && !s.stopNow("program")) s.call("verify", verify);
                break;
            case Op::Verify: s.call("verify", verify); break;
            case Op::Read: stop = readEachSocket(s, flash, job, out, image); break;
        }
        stop = stop || s.stopNow(opName(op));
    }
    s.call("powerdown", [&] {
        flash.PowerDown();
        return 0;
    });
}

}  // namespace

JobOutcome runJob(const Job& job, std::ostream& log) {
    const std::shared_ptr<std::vector<std::uint8_t>> image = loadImage(job);
    checkJob(job, *image);
    JobOutcome out;
    Session session(job, image, log, out);
    // The adapter fitted: the module reads it from its device record.
    struct RecordsBack {
        ~RecordsBack() { SPA_34MS01G200_FBGA63::ResetRecords(); }
    } recordsBack;
    if (job.adapter) SPA_34MS01G200_FBGA63::DevParms.AdapterNum = *job.adapter;
    bool initialized = false;
    {
        // Load the module and link it to the host services (signal 3).
        tools::ModuleLoader loader(session.host());
        loader.load();
        KTAlgorithm* alg = loader.link();
        if (alg == nullptr) throw std::runtime_error("the module answered signal 3 without an algorithm object");
        FlashAlg64& flash = *FlashAlg64::FromFace(alg);
        session.attach(&flash);
        const std::string initProblem = session.call("initialize", [&] {
            alg->Initialize();
            return 0;
        });
        initialized = initProblem.empty();
        // A setting given in a form close to one the engine or the scheme reads
        // is said before any device operation runs.
        if (initialized) session.warnMisspelledSettings();
        if (initialized)
            runDeviceOperations(session, flash, job, out, *image);
        else
            session.noneRan("the initialisation failed (" + initProblem + ")");
        // Unlink the module (signal 4).
        if (!loader.unlink()) out.errors.push_back("the module did not answer signal 4");
        session.flushLog();
    }
    session.finish(initialized);
    return out;
}

}  // namespace nandprog
