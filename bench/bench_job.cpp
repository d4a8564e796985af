// Host cost of whole jobs on the simulated programmer, as nandprog runs them:
// the full device (erase, blank check, program and verify of all 1024 blocks)
// on four sockets beside the same job on one socket, and the built-in demo. The
// simulation should never be what a job waits for: a full-device job on four
// sockets is meant to take under a second of host time, and its peak memory to
// stay under 1.5 times the image's size (the image is held once, and the four
// devices share the pages they hold alike with it and with each other).
#include <benchmark/benchmark.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "Fpga.h"
#include "Job.h"
#include "NandDevice.h"
#include "Report.h"
#include "Runner.h"

namespace {

// The process's resident memory now and its peak since the last reset, in bytes
// (Linux: /proc/self/status; writing 5 to clear_refs resets the peak).
std::uint64_t statusBytes(const char* key) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0) return std::stoull(line.substr(std::string(key).size())) * 1024;
    return 0;
}
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

/// `take` (when given) sees each job's outcome.
void runJobs(benchmark::State& state, const nandprog::Job& job, std::uint64_t imageBytes,
             const std::function<void(const nandprog::JobOutcome&)>& take = {}) {
    double host = 0, device = 0, peak = 0;
    for (auto _ : state) {
        std::ostringstream log;
        resetPeak();
        const std::uint64_t before = statusBytes("VmRSS:");
        const nandprog::JobOutcome out = nandprog::runJob(job, log);
        const std::uint64_t high = statusBytes("VmHWM:");
        if (nandprog::exitCode(out) != 0) {
            state.SkipWithError("the job failed");
            break;
        }
        host += out.hostSeconds;
        device += static_cast<double>(out.deviceNs) * 1e-9;
        peak = std::max(peak, double(high > before ? high - before : 0));
        if (take) take(out);
    }
    // Seconds per job: the host's (the job itself, without building its image)
    // and the modelled device time; the job's peak memory (image included) in
    // MB and as a multiple of the image's size.
    state.counters["host_s"] = benchmark::Counter(host, benchmark::Counter::kAvgIterations);
    state.counters["device_s"] = benchmark::Counter(device, benchmark::Counter::kAvgIterations);
    state.counters["peak_MB"] = peak / 1e6;
    if (imageBytes != 0) state.counters["peak_per_image"] = peak / double(imageBytes);
}

// Erase, blank check, program and verify every block of four devices (range 0:
// the sockets, 4 or 1).
void BM_FullDeviceJob(benchmark::State& state) {
    nandprog::Job job;
    job.generateBlocks = 1024;
    job.seed = 7;
    job.ops = nandprog::parseOps("idcheck,erase,blankcheck,program,verify");
    job.sockets = state.range(0) == 1 ? 0x1 : 0xF;
    job.set("Bad block handling type", "0");
    job.quiet = true;
    runJobs(state, job, std::uint64_t(1024) * 64 * 2112);
    state.SetItemsProcessed(state.iterations() * 1024 * 64 * state.range(0));  // pages programmed and verified
}
BENCHMARK(BM_FullDeviceJob)->Arg(4)->Arg(1)->ArgName("sockets")->Unit(benchmark::kSecond)->Iterations(2);

// nandprog's built-in demo (what runs without a job file).
void BM_DemoJob(benchmark::State& state) {
    nandprog::Job job = nandprog::demoJob();
    job.quiet = true;
    runJobs(state, job, std::uint64_t(64) * 64 * 2112);
}
BENCHMARK(BM_DemoJob)->Unit(benchmark::kMillisecond);

// The data paths on a full device: erase, blank check, program and verify of all
// 1024 blocks on one and on four sockets, on the standard FPGA (processor-driven
// cycles), the accelerated FPGA (the page sequencer) and the Quick-Lance FPGA
// (the sequencer fed by the image stream). Each operation's modelled device time
// against its floor, what the devices and the bus cannot go below:
//   erase:               tBERS per block;
//   program:             tPROG plus the transfer of a page (2112 bytes at the
//                        sequencer's bus cycle) per page;
//   verify, blank check: tR plus the transfer per page;
// as `<op>_s` (seconds) and `<op>_x` (device time / floor), beside the job's host
// time. The sequencer and streaming paths should stay within 1.10x of the floor,
// and four sockets within 1.05x of one socket's time; the processor path is
// reported as it is (its compare costs a write and a read of the FPGA per unit).
void BM_PathFullDevice(benchmark::State& state, nandprog::FpgaKind fpga, std::uint8_t sockets) {
    nandprog::Job job;
    job.generateBlocks = 1024;
    job.seed = 7;
    job.ops = nandprog::parseOps("erase,blankcheck,program,verify");
    job.sockets = sockets;
    job.fpga = fpga;
    job.set("Bad block handling type", "0");
    job.quiet = true;

    const sim::NandTiming t;
    const sim::FpgaConfig f;
    const double pages = 1024.0 * 64;
    const double transfer = 2112.0 * f.seqCycleNs * 1e-9;
    const std::map<std::string, double> floors{{"erase", 1024 * double(t.tBERS) * 1e-9},
                                               {"blankcheck", pages * (double(t.tR) * 1e-9 + transfer)},
                                               {"program", pages * (double(t.tPROG) * 1e-9 + transfer)},
                                               {"verify", pages * (double(t.tR) * 1e-9 + transfer)}};
    std::map<std::string, double> device;
    runJobs(state, job, std::uint64_t(1024) * 64 * 2112, [&](const nandprog::JobOutcome& out) {
        for (const auto& op : out.ops) device[op.name] += double(op.deviceNs) * 1e-9;
    });
    const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    for (const auto& [name, floor] : floors) {
        state.counters[name + "_s"] = device[name] / n;
        state.counters[name + "_x"] = device[name] / n / floor;
    }
}

const nandprog::FpgaKind kStandard{0x000C, 0}, kAccelerated{0xF116, 4}, kQuickLance{0xF117, 2};
BENCHMARK_CAPTURE(BM_PathFullDevice, standard_1_socket, kStandard, 0x1)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_PathFullDevice, standard_4_sockets, kStandard, 0xF)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_PathFullDevice, accelerated_1_socket, kAccelerated, 0x1)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_PathFullDevice, accelerated_4_sockets, kAccelerated, 0xF)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_PathFullDevice, quick_lance_1_socket, kQuickLance, 0x1)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_PathFullDevice, quick_lance_4_sockets, kQuickLance, 0xF)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace
